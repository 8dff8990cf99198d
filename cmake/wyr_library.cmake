# wyr_library(NAME): the static library of one src/ folder, from every .cc
# file in it.  Adding a source file needs no edit here.
find_package(PkgConfig QUIET)
function(wyr_library dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(wyr_${dir} STATIC ${sources})
  target_include_directories(wyr_${dir} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
