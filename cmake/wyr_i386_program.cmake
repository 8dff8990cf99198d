# wyr_i386_program(NAME DIR SOURCES...): a static, freestanding 32-bit i386
# ELF program NAME built with the host's clang from DIR's start.S-less
# sources plus the shared start file; appended to WYR_I386_PROGRAMS.
find_program(WYR_CLANG clang REQUIRED)
set(WYR_I386_START ${PROJECT_SOURCE_DIR}/tests/fixtures/start.S)
function(wyr_i386_program name)
  set(srcs)
  foreach(s IN LISTS ARGN)
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${s})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${WYR_CLANG} -m32 -gdwarf-2 -O0 -fno-pic -fuse-ld=lld -nostdlib -static
            -o ${out} ${WYR_I386_START} ${srcs}
    DEPENDS ${WYR_I386_START} ${srcs}
    COMMENT "Building i386 program ${name}")
  set(WYR_I386_PROGRAMS ${WYR_I386_PROGRAMS} ${out} PARENT_SCOPE)
endfunction()

# wyr_i386_program_in(NAME DIR SOURCE FLAGS...): the same from one source
# compiled inside DIR (under the current source directory) by its bare name,
# so that the line tables and the frame lines name it as "SOURCE" alone.
function(wyr_i386_program_in name dir source)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${WYR_CLANG} -m32 -gdwarf-2 -gno-column-info -O0 -fno-pic -fuse-ld=lld -nostdlib
            -static ${ARGN} -o ${out} ${WYR_I386_START} ${source}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
    DEPENDS ${WYR_I386_START} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${source}
    COMMENT "Building i386 program ${name}")
  set(WYR_I386_PROGRAMS ${WYR_I386_PROGRAMS} ${out} PARENT_SCOPE)
endfunction()
