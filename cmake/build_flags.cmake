# build_flags.cmake - which flags reach which target.
#
# The DOS programs are built by the same g++ as the host parts, in its 16-bit
# freestanding mode with flags of their own (dos.cmake).  A host flag given
# the usual way, in CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS (say
# -fsanitize=address, or a distribution's hardening flags), would break them,
# so those flags are moved here onto the host targets only.  A target is a
# DOS one when its LOADER_DOS property is on; dos.cmake sets it.
#
# Include this right after project(), before any target is made.

option(LOADER_WERROR "Make compiler warnings errors (our CI and development builds)" OFF)
option(LOADER_SANITIZE "Build every host part with AddressSanitizer and UBSan" OFF)
option(LOADER_FUZZ "Build the tools and their fuzz targets alone, with libFuzzer (clang; scripts/fuzz.sh)" OFF)

# Every target of ours compiles with these; -Werror only where we ask for it,
# so a user's newer compiler or another build type cannot stop the build.
set(LOADER_WARNINGS -Wall -Wextra -Wpedantic)
if(LOADER_WERROR)
    list(APPEND LOADER_WARNINGS -Werror)
endif()

set(_loader_host "$<NOT:$<BOOL:$<TARGET_PROPERTY:LOADER_DOS>>>")

# Adds each flag as a compile (or link) option of host targets for which
# `condition` holds as well.
function(_loader_host_options kind condition)
    foreach(flag ${ARGN})
        if(kind STREQUAL COMPILE)
            add_compile_options("$<$<AND:${_loader_host},${condition}>:${flag}>")
        else()
            add_link_options("$<$<AND:${_loader_host},${condition}>:${flag}>")
        endif()
    endforeach()
endfunction()

set(_loader_configs Debug Release RelWithDebInfo MinSizeRel ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
list(REMOVE_DUPLICATES _loader_configs)

foreach(lang C CXX ASM)
    # CMake puts a language's flags on its compile lines and, for the
    # language that links, on the link line too.
    separate_arguments(flags NATIVE_COMMAND "${CMAKE_${lang}_FLAGS}")
    _loader_host_options(COMPILE "$<COMPILE_LANGUAGE:${lang}>" ${flags})
    _loader_host_options(LINK "$<LINK_LANGUAGE:${lang}>" ${flags})
    set(CMAKE_${lang}_FLAGS "")
    foreach(config ${_loader_configs})
        string(TOUPPER "${config}" upper)
        separate_arguments(flags NATIVE_COMMAND "${CMAKE_${lang}_FLAGS_${upper}}")
        _loader_host_options(COMPILE "$<AND:$<CONFIG:${config}>,$<COMPILE_LANGUAGE:${lang}>>" ${flags})
        _loader_host_options(LINK "$<AND:$<CONFIG:${config}>,$<LINK_LANGUAGE:${lang}>>" ${flags})
        set(CMAKE_${lang}_FLAGS_${upper} "")
    endforeach()
endforeach()

separate_arguments(flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
_loader_host_options(LINK 1 ${flags})
set(CMAKE_EXE_LINKER_FLAGS "")
foreach(config ${_loader_configs})
    string(TOUPPER "${config}" upper)
    separate_arguments(flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS_${upper}}")
    _loader_host_options(LINK "$<CONFIG:${config}>" ${flags})
    set(CMAKE_EXE_LINKER_FLAGS_${upper} "")
endforeach()

if(LOADER_FUZZ)
    # Coverage for libFuzzer and the sanitizers' checks in everything the
    # fuzz targets reach; the targets themselves link with -fsanitize=fuzzer.
    set(_loader_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    _loader_host_options(COMPILE 1 ${_loader_fuzz})
    _loader_host_options(LINK 1 -fsanitize=address,undefined)
endif()

if(LOADER_SANITIZE)
    # Any finding fails the run instead of scrolling past in a log.
    set(_loader_sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    _loader_host_options(COMPILE 1 ${_loader_sanitize})
    _loader_host_options(LINK 1 ${_loader_sanitize})
    # GCC's own manual warns that sanitizers raise false -Wmaybe-uninitialized
    # (GCC 12 flags std::regex here); the plain builds keep the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
        _loader_host_options(COMPILE "$<COMPILE_LANGUAGE:CXX>" -Wno-maybe-uninitialized)
    endif()
endif()
