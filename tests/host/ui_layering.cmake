# Checks that the UI toolkit stays under the shell: run as
#   cmake -DINCLUDES=<file> -DLINKS=<file> -DSOURCE_DIR=<repo> -P ui_layering.cmake
# INCLUDES holds the toolkit target's include folders (with those it gets from
# what it links), LINKS its whole link closure, each a ';'-separated line. The
# check fails when an include folder lies in the shell, a pane's folder, the
# program's resources or a product library, when the closure names the
# program's object library or a product library, or when a toolkit source
# includes a header that lives in one of those places.
cmake_minimum_required(VERSION 3.25)

file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)
set(forbidden_dirs
    ${SOURCE_DIR}/host/shell ${SOURCE_DIR}/host/live ${SOURCE_DIR}/host/chatpanel
    ${SOURCE_DIR}/host/docs ${SOURCE_DIR}/host/res
    ${SOURCE_DIR}/service ${SOURCE_DIR}/streaming ${SOURCE_DIR}/chat ${SOURCE_DIR}/whiteboard)
set(forbidden_targets "^(talvenor_host|Ostrel|Quibrel|Drastelle|Saldenna)(_[A-Za-z0-9]+)?$")

set(failures "")

file(READ "${INCLUDES}" includes)
file(READ "${LINKS}" links)
string(STRIP "${includes}" includes)
string(STRIP "${links}" links)
if(includes STREQUAL "")
  message(FATAL_ERROR "${INCLUDES} names no include folder of the toolkit")
endif()

foreach(dir IN LISTS includes)
  file(REAL_PATH "${dir}" real)
  foreach(bad IN LISTS forbidden_dirs)
    string(FIND "${real}/" "${bad}/" at)
    if(at EQUAL 0)
      list(APPEND failures "include folder ${dir}")
    endif()
  endforeach()
endforeach()

foreach(item IN LISTS links)
  # A name inside a generator expression counts as much as a plain one.
  string(REGEX MATCHALL "[A-Za-z0-9_]+(::[A-Za-z0-9_]+)*" words "${item}")
  foreach(word IN LISTS words)
    if(word MATCHES "${forbidden_targets}")
      list(APPEND failures "linked ${word} (from ${item})")
    endif()
  endforeach()
endforeach()

# Headers of the forbidden places, by file name.
set(forbidden_headers "")
foreach(bad IN LISTS forbidden_dirs)
  file(GLOB_RECURSE found "${bad}/*.h")
  foreach(h IN LISTS found)
    get_filename_component(name "${h}" NAME)
    list(APPEND forbidden_headers "${name}")
  endforeach()
endforeach()
file(GLOB ui_files "${SOURCE_DIR}/host/ui/*.h" "${SOURCE_DIR}/host/ui/*.cpp")
foreach(f IN LISTS ui_files)
  file(STRINGS "${f}" includes_in_file REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(inc IN LISTS includes_in_file)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${inc}")
    get_filename_component(name "${header}" NAME)
    if(NOT EXISTS "${SOURCE_DIR}/host/ui/${name}" AND name IN_LIST forbidden_headers)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      list(APPEND failures "${rel} includes ${header}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the UI toolkit reaches above itself:\n  ${text}")
endif()
message(STATUS "the UI toolkit uses the platform only")
