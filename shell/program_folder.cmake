# Creates the program's resource folders in TARGET, copying each from SOURCE where it exists.
foreach(folder "Languages" "Help" "System configuration" "My wave records" "Samples" "Themes")
  file(MAKE_DIRECTORY "${TARGET}/${folder}")
  if(IS_DIRECTORY "${SOURCE}/${folder}")
    file(COPY "${SOURCE}/${folder}/" DESTINATION "${TARGET}/${folder}")
  endif()
endforeach()
