# The libraries of src/ and their order.  cmake/layers.txt lists them one
# layer a line from the bottom up (its comment explains the hooks through
# which a lower library calls up); scripts/check-layers reads the same file.
#
# wyr_library(NAME [USES LIBRARY...]): the static library wyr_NAME of the
# folder src/NAME (a '/' in NAME becomes '_' in the target), from every .cc
# file in that folder; sub-folders that are libraries of their own are not
# part of it.  USES names the libraries its code calls, each in a layer
# below NAME's; they are linked PUBLIC, so a library brings what it uses.
# Adding a source file needs no edit here.
find_package(PkgConfig QUIET)

set(WYR_LAYERS_FILE ${CMAKE_CURRENT_LIST_DIR}/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WYR_LAYERS_FILE})
file(STRINGS ${WYR_LAYERS_FILE} wyr_layer_lines)
set(WYR_LIBRARIES)
set(wyr_rank 0)
foreach(line IN LISTS wyr_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  separate_arguments(names UNIX_COMMAND "${line}")
  foreach(name IN LISTS names)
    set(WYR_LAYER_OF_${name} ${wyr_rank})
    list(APPEND WYR_LIBRARIES ${name})
  endforeach()
  math(EXPR wyr_rank "${wyr_rank} + 1")
endforeach()

# The CMake target of library NAME.
function(wyr_target_of name out)
  string(REPLACE "/" "_" target "wyr_${name}")
  set(${out} ${target} PARENT_SCOPE)
endfunction()

function(wyr_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  if(NOT DEFINED WYR_LAYER_OF_${name})
    message(FATAL_ERROR "wyr_library(${name}): ${name} is in no layer of ${WYR_LAYERS_FILE}")
  endif()
  wyr_target_of(${name} target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(used IN LISTS arg_USES)
    if(NOT DEFINED WYR_LAYER_OF_${used})
      message(FATAL_ERROR "wyr_library(${name}): uses ${used}, which is in no layer")
    endif()
    if(NOT WYR_LAYER_OF_${used} LESS WYR_LAYER_OF_${name})
      message(FATAL_ERROR "wyr_library(${name}): uses ${used}, which is not below it in ${WYR_LAYERS_FILE}")
    endif()
    wyr_target_of(${used} used_target)
    target_link_libraries(${target} PUBLIC ${used_target})
  endforeach()
endfunction()
