# dos.cmake - real-mode DOS programs from the same g++ in its 16-bit mode.
#
# add_dos_program(NAME OUTPUT [FAR_IMAGE FILE] SOURCES...) compiles the
# sources for real mode, links them with our start-up code and linker
# script, and has mzlink put an MZ header and the far part FILE (of assets,
# if any) in front of the flat image: ${CMAKE_BINARY_DIR}/OUTPUT.
#
# add_dos_program(NAME CODE_ONLY SOURCES...) stops at the program's code,
# NAME.elf and ${CMAKE_CURRENT_BINARY_DIR}/NAME.bin (a target NAME_code),
# which serve any far part of assets: mkloader puts one in front of them.
#
# dos_target(TARGET) gives a target the DOS compile flags and marks it as a
# DOS one, so no host flag (CMAKE_CXX_FLAGS, LOADER_SANITIZE, see
# build_flags.cmake) reaches it.  Every target built for DOS goes through it.

set(DOS_CXX_FLAGS
    -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
    -fno-use-cxa-atexit -nostdlib -fno-builtin-memcpy -fomit-frame-pointer
    # Small code: arguments and small records in registers, no padding of
    # the stack, and no function that nothing calls.
    -mregparm=3 -mpreferred-stack-boundary=2 -freg-struct-return
    -ffunction-sections -fdata-sections)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/dos.ld)

function(dos_target target)
    set_target_properties(${target} PROPERTIES LOADER_DOS ON)
    target_compile_options(${target} PRIVATE ${DOS_CXX_FLAGS} ${LOADER_WARNINGS})
endfunction()

add_library(dos_runtime OBJECT
    ${CMAKE_SOURCE_DIR}/platform/dos/startup.S
    ${CMAKE_SOURCE_DIR}/platform/dos/dos_target.cpp
    ${CMAKE_SOURCE_DIR}/platform/process.cpp)
dos_target(dos_runtime)
target_compile_options(dos_runtime PRIVATE $<$<COMPILE_LANGUAGE:ASM>:-Wa,--noexecstack>)
target_include_directories(dos_runtime PUBLIC ${CMAKE_SOURCE_DIR}/platform/dos)

function(add_dos_program name output)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" FAR_IMAGE "")
    add_executable(${name}.elf ${arg_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:dos_runtime>)
    dos_target(${name}.elf)
    target_include_directories(${name}.elf PRIVATE ${CMAKE_SOURCE_DIR}/platform/dos)
    # The program's own code is compiled as one at link time: single-use
    # functions across modules are inlined and unused arguments dropped,
    # which keeps the loader's code small.  The link then compiles,
    # so it takes the same flags, and one partition keeps the code the same
    # whatever the machine.
    target_compile_options(${name}.elf PRIVATE -flto)
    target_link_options(${name}.elf PRIVATE ${DOS_CXX_FLAGS} ${LOADER_WARNINGS} -flto -flto-partition=one
        -m16 -nostdlib -static -Wl,--nmagic -Wl,-T,${DOS_LINKER_SCRIPT} -Wl,--gc-sections
        -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-z,noexecstack)
    set_target_properties(${name}.elf PROPERTIES LINK_DEPENDS ${DOS_LINKER_SCRIPT})
    set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
    add_custom_command(
        OUTPUT ${bin}
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}.elf> ${bin}
        DEPENDS ${name}.elf
        COMMENT "Taking the flat image of ${name}.elf"
        VERBATIM)
    if(output STREQUAL "CODE_ONLY")
        add_custom_target(${name}_code ALL DEPENDS ${bin} VERBATIM)
        return()
    endif()
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/${output}
        COMMAND mzlink -- $<TARGET_FILE:${name}.elf> ${bin} ${arg_FAR_IMAGE} ${CMAKE_BINARY_DIR}/${output}
        DEPENDS ${name}.elf ${bin} mzlink ${arg_FAR_IMAGE}
        COMMENT "Making DOS program ${output}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${CMAKE_BINARY_DIR}/${output} VERBATIM)
endfunction()

# add_dos_flat_image(NAME OUTPUT LINKER_SCRIPT SIZE SOURCES...) builds a flat
# real-mode image of exactly SIZE bytes (padded with zeros; the linker
# script checks that it fits), linked at offset 0, with no start-up code:
# an image another program copies and calls, like the FM driver.
function(add_dos_flat_image name output script size)
    add_executable(${name}.elf ${ARGN})
    dos_target(${name}.elf)
    target_link_options(${name}.elf PRIVATE
        -m16 -nostdlib -static -Wl,--nmagic -Wl,-T,${script}
        -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-z,noexecstack)
    set_target_properties(${name}.elf PROPERTIES LINK_DEPENDS ${script})
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}.elf> ${output}.part
        COMMAND truncate -s ${size} ${output}.part
        COMMAND ${CMAKE_COMMAND} -E rename ${output}.part ${output}
        DEPENDS ${name}.elf
        COMMENT "Making the flat image ${output}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${output} VERBATIM)
endfunction()
