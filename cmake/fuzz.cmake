# fuzz.cmake - fuzz targets for the parsers that read outside input.
#
#   add_fuzz_target(NAME SOURCES file... [LIBRARIES lib...] SEEDS dir...
#                   INPUT kind [DEPENDS target...] [DICT file] [RUNS n]
#                   [TIMEOUT seconds] [CORPUS_MB n] [ASAN_OPTIONS options])
#
# makes the program fuzz_NAME from SOURCES, which define the libFuzzer entry
# point
#
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
#
# and registers it twice over:
#
# - as the test fuzz.NAME, which tries RUNS inputs (default
#   LOADER_FUZZ_RUNS): every seed, then mutations of them.  In the ordinary
#   build the mutations come from our own driver (tools/common/fuzz_driver.cpp),
#   so the tests and the LOADER_SANITIZE build run every target;
# - for scripts/fuzz.sh, which builds with clang and LOADER_FUZZ=ON, where
#   the target is linked with libFuzzer, and runs every registered target
#   for as long as it is told.
#
# SEEDS are sample inputs (the test fixtures): files, or directories of
# them; DEPENDS names the targets that write any of them at build time.  A
# name that is not an existing file is taken for a directory.  DICT is a
# libFuzzer dictionary of the format's tokens (chunk names, escapes), which
# both libFuzzer and our driver splice into inputs.
#
# Both run every target within the same limits, as the tools' users would
# meet them: inputs up to the size the tools read of the kind INPUT (the
# table in tools/common/input_files.h, read here), LOADER_FUZZ_MEMORY_MB of
# memory, a single allocation included, and TIMEOUT seconds an input
# (default LOADER_FUZZ_TIMEOUT).  libFuzzer keeps its corpus in memory, in
# the same count: CORPUS_MB is room for it beside the tool's, for a target
# whose inputs are megabytes (our driver keeps only the seeds).
# ASAN_OPTIONS are AddressSanitizer's options for a target that must leave
# its memory to the tool's own limits (a smaller quarantine).
#
#   add_fuzz_seeds(NAME DIR PROGRAM [ARG...])
#
# runs `PROGRAM DIR ARG...` at build time to write seeds into DIR, as the
# target NAME_fuzz_seed_files for add_fuzz_target's DEPENDS.

set(LOADER_FUZZ_RUNS 20000 CACHE STRING "Inputs each fuzz target tries in the test suite")
set(LOADER_FUZZ_MEMORY_MB 1024 CACHE STRING "The memory a fuzz target may take, in MB")
set(LOADER_FUZZ_TIMEOUT 20 CACHE STRING "The seconds a fuzz target may take over one input")

# The most bytes the tools read of each kind of input, from the one table.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tools/common/input_files.h loader_input_rows
    REGEX "^ *{Input::[a-z]+, \"[^\"]*\", [0-9']+},$")
foreach(row IN LISTS loader_input_rows)
    string(REGEX REPLACE "^ *{Input::([a-z]+), \"[^\"]*\", ([0-9']+)},$" "\\1;\\2" row "${row}")
    list(GET row 0 kind)
    list(GET row 1 bytes)
    string(REPLACE "'" "" LOADER_INPUT_BYTES_${kind} "${bytes}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../tools/common/input_files.h)

if(LOADER_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL Clang)
    message(FATAL_ERROR "LOADER_FUZZ needs clang (libFuzzer); configure with CXX=clang++ CC=clang, "
        "as scripts/fuzz.sh does.")
endif()

# Everything a fuzz run needs, for scripts/fuzz.sh to build, and the
# registry it reads, made afresh by each configure.
add_custom_target(fuzz_targets VERBATIM)
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz_targets)

function(add_fuzz_seeds name dir program)
    add_custom_command(OUTPUT ${dir}.written
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${program} ${dir} ${ARGN}
        COMMAND ${CMAKE_COMMAND} -E touch ${dir}.written
        DEPENDS ${program}
        COMMENT "Writing the ${name} fuzz seeds"
        VERBATIM)
    add_custom_target(${name}_fuzz_seed_files ALL DEPENDS ${dir}.written VERBATIM)
endfunction()

function(add_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUNS;DICT;INPUT;TIMEOUT;CORPUS_MB;ASAN_OPTIONS" "SOURCES;LIBRARIES;SEEDS;DEPENDS")
    if(NOT arg_SOURCES OR NOT arg_SEEDS)
        message(FATAL_ERROR "add_fuzz_target(${name}): SOURCES and SEEDS are required.")
    endif()
    if(NOT DEFINED LOADER_INPUT_BYTES_${arg_INPUT})
        message(FATAL_ERROR "add_fuzz_target(${name}): INPUT must name a kind of input of "
            "tools/common/input_files.h, not \"${arg_INPUT}\".")
    endif()
    if(NOT arg_RUNS)
        set(arg_RUNS ${LOADER_FUZZ_RUNS})
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT ${LOADER_FUZZ_TIMEOUT})
    endif()
    if(NOT arg_CORPUS_MB)
        set(arg_CORPUS_MB 0)
    endif()
    set(limits -max_len=${LOADER_INPUT_BYTES_${arg_INPUT}} -malloc_limit_mb=${LOADER_FUZZ_MEMORY_MB}
        -timeout=${arg_TIMEOUT})
    math(EXPR with_corpus "${LOADER_FUZZ_MEMORY_MB} + ${arg_CORPUS_MB}")

    set(target fuzz_${name})
    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
    target_compile_options(${target} PRIVATE ${LOADER_WARNINGS})
    if(LOADER_FUZZ)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${target} PRIVATE fuzz_driver)
    endif()
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
    add_dependencies(fuzz_targets ${target})

    # Directories go on the command line, single files in -seed_inputs, as
    # libFuzzer wants them (it only replays files given on the command line).
    set(dirs "")
    set(files "")
    set(registry "")
    foreach(seed ${arg_SEEDS})
        if(EXISTS ${seed} AND NOT IS_DIRECTORY ${seed})
            list(APPEND files ${seed})
            string(APPEND registry "input ${seed}\n")
        else()
            file(MAKE_DIRECTORY ${seed})
            list(APPEND dirs ${seed})
            string(APPEND registry "seeds ${seed}\n")
        endif()
    endforeach()
    set(inputs "")
    if(files)
        string(REPLACE ";" "," inputs "-seed_inputs=${files}")
    endif()
    set(dict "")
    if(arg_DICT)
        set(dict -dict=${arg_DICT})
        string(APPEND registry "dict ${arg_DICT}\n")
    endif()

    # libFuzzer adds what it finds to its first directory: a scratch one, so
    # the seeds in the repository stay as they are.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fuzz.${name}
        COMMAND ${target} -runs=${arg_RUNS} -seed=1 ${limits} -rss_limit_mb=${LOADER_FUZZ_MEMORY_MB} ${dict}
            ${inputs} ${scratch} ${dirs}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
    if(arg_ASAN_OPTIONS)
        set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=${arg_ASAN_OPTIONS}")
        string(APPEND registry "asan_options ${arg_ASAN_OPTIONS}\n")
    endif()

    # What scripts/fuzz.sh reads: the program, its limits, then its seeds.
    list(JOIN limits " " limit_words)
    string(APPEND limit_words " -rss_limit_mb=${with_corpus}")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets/${name}
        CONTENT "program $<TARGET_FILE:${target}>\nlimits ${limit_words}\n${registry}")
endfunction()
