# No folder may include the headers of a folder above it, and the engine stays free of Qt.
add_test(NAME layers_test
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
