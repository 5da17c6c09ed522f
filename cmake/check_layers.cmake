# Checks the folder order of the sources. Run as: cmake -DROOT=<source tree> -P check_layers.cmake
#
# Folders from lowest to highest: platform, engine, audio, plot, editor, recording, shell. A file
# may include headers of its own folder and of lower ones only; a folder's tests (<folder>/tests/)
# may also include the tests of lower folders, while library sources include no tests at all.
# bench/ sits above everything and may include anything. The engine's library sources include
# no Qt or SDL header: the engine links against the Qt-free platform core only.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source tree>")
endif()

set(layers platform engine audio plot editor recording shell bench)
set(errors "")
set(checked 0)

# The folder rank of a path inside the tree ("engine/x.h" -> 1), or -1 outside the layers.
function(rank_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  list(FIND layers "${top}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layers)
  if(layer STREQUAL "bench")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.hpp"
       "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.cc")
  rank_of("${layer}" own)
  foreach(file IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    get_filename_component(dir "${file}" DIRECTORY)
    set(in_tests FALSE)
    if(file MATCHES "^[^/]+/tests/")
      set(in_tests TRUE)
    endif()
    file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
      # Relative paths are taken from the including file's folder.
      if(target MATCHES "(^|/)\\.\\./" OR target MATCHES "^\\./")
        get_filename_component(resolved "${ROOT}/${dir}/${target}" ABSOLUTE)
        file(RELATIVE_PATH target "${ROOT}" "${resolved}")
      endif()
      rank_of("${target}" rank)
      if(rank GREATER own)
        list(GET layers ${rank} higher)
        string(APPEND errors "  ${file}: '${target}' is a header of ${higher}/, above ${layer}/\n")
      elseif(rank GREATER_EQUAL 0 AND target MATCHES "^[^/]+/tests/" AND NOT in_tests)
        string(APPEND errors "  ${file}: '${target}' belongs to tests; library sources include none\n")
      endif()
      if(layer STREQUAL "engine" AND NOT in_tests AND target MATCHES "^(Q[A-Za-z]|SDL)")
        string(APPEND errors "  ${file}: '${target}' is a Qt or SDL header; the engine uses neither\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "Includes break the folder order:\n${errors}")
endif()
message(STATUS "Folder order kept: ${checked} files checked")
