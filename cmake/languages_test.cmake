# The two language files must stay interchangeable: same keys, same placeholders.
add_test(NAME languages_test
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_SOURCE_DIR}/resources/Languages
          -P ${CMAKE_SOURCE_DIR}/cmake/check_languages.cmake)
