# Configures the project afresh in a scratch directory and checks what the
# configure step decides.  Run by CTest:
#   cmake -DSOURCE=<repo> -DSCRATCH=<dir> -DCASE=<case> -P configure_test.cmake
#
# flags:           host flags given the usual way (CMAKE_CXX_FLAGS,
#                  CMAKE_EXE_LINKER_FLAGS, LOADER_SANITIZE) reach every host
#                  compile and link line and no DOS one.
# missing_inputs:  a picture, end screen, message, song or instruments that
#                  do not exist, and an end screen row that is no number,
#                  stop the configure with the option (and the file) named.
# picture_options: the options of the tools' tables (a choice, a flag, a
#                  number, a tool's own --strict) reach mkloader as
#                  arguments of their own, and left empty not at all; a
#                  word outside a choice stops the configure.
# names:           files whose names hold brackets and "$<...>" reach
#                  mkloader's arguments as they are, and no test's command
#                  line or environment holds them where CMake would read
#                  them (a link of a plain name stands in for one).

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${SCRATCH}")

function(configure)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${SCRATCH}" -G "Unix Makefiles" ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(status ${status} PARENT_SCOPE)
    set(output "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
macro(fail what)
    string(APPEND failures "  ${what}\n")
endmacro()
# Whether `flag` is in `text` as `wanted` (ON or OFF) says.
macro(expect_flag text flag wanted what)
    string(FIND "${text}" "${flag}" at)
    if(${wanted} AND at EQUAL -1)
        fail("${flag} is missing from ${what}")
    elseif(NOT ${wanted} AND NOT at EQUAL -1)
        fail("${flag} reaches ${what}")
    endif()
endmacro()

if(CASE STREQUAL flags)
    configure(-DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DLOADER_SANITIZE=ON
        "-DCMAKE_CXX_FLAGS=-DUSER_CXX_FLAG -fstack-protector-strong"
        -DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the configure failed:\n${output}")
    endif()

    file(READ "${SCRATCH}/compile_commands.json" commands)
    string(JSON count LENGTH "${commands}")
    math(EXPR last "${count} - 1")
    set(dos 0)
    set(host 0)
    foreach(i RANGE ${last})
        string(JSON command GET "${commands}" ${i} command)
        string(JSON file GET "${commands}" ${i} file)
        if(command MATCHES " -m16 ")
            math(EXPR dos "${dos} + 1")
            foreach(flag -fsanitize -DUSER_CXX_FLAG -fstack-protector-strong -O3 -DNDEBUG)
                expect_flag("${command}" ${flag} OFF "the DOS compile of ${file}")
            endforeach()
        elseif(file MATCHES "\\.cpp$")
            math(EXPR host "${host} + 1")
            foreach(flag -fsanitize=address,undefined -DUSER_CXX_FLAG -fstack-protector-strong -O3)
                expect_flag("${command}" ${flag} ON "the host compile of ${file}")
            endforeach()
        endif()
    endforeach()
    if(dos LESS 10 OR host LESS 10)
        fail("only ${dos} DOS and ${host} host compile lines were found")
    endif()

    file(GLOB_RECURSE links "${SCRATCH}/*/link.txt")
    foreach(target loader.elf fixture.elf wipebnch.elf fmdriver_image.elf)
        set(link ${links})
        list(FILTER link INCLUDE REGEX "/${target}.dir/link.txt$")
        if(NOT link)
            fail("no link line for ${target}")
        else()
            file(READ "${link}" line)
            foreach(flag -fsanitize -Wl,-z,relro -DUSER_CXX_FLAG)
                expect_flag("${line}" ${flag} OFF "the DOS link of ${target}")
            endforeach()
        endif()
    endforeach()
    file(READ "${SCRATCH}/runner/CMakeFiles/loader-sim.dir/link.txt" line)
    foreach(flag -fsanitize=address,undefined -Wl,-z,relro)
        expect_flag("${line}" ${flag} ON "the host link of loader-sim")
    endforeach()

elseif(CASE STREQUAL missing_inputs)
    set(missing "${SCRATCH}/no such dir")
    configure("-DLOADER_PICTURE=${missing}/title.png" "-DLOADER_END_SCREEN=${missing}/art.ans"
        "-DLOADER_MESSAGE=${missing}/message.txt" "-DLOADER_SONG=${missing}/song.mid"
        "-DLOADER_SONG_INSTRUMENTS=${missing}/patches.op2" -DLOADER_END_SCREEN_ROWS=x)
    if(status EQUAL 0)
        fail("the configure succeeded")
    endif()
    # CMake wraps long messages.
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    foreach(pair "LOADER_PICTURE|title.png" "LOADER_END_SCREEN|art.ans" "LOADER_MESSAGE|message.txt"
            "LOADER_SONG|song.mid" "LOADER_SONG_INSTRUMENTS|patches.op2")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 option)
        list(GET pair 1 name)
        string(FIND "${output}" "${option}: ${missing}/${name} does not exist" at)
        if(at EQUAL -1)
            fail("no error names ${option} and ${name}")
        endif()
    endforeach()
    string(FIND "${output}" "LOADER_END_SCREEN_ROWS: \"x\" is not a number." at)
    if(at EQUAL -1)
        fail("no error names LOADER_END_SCREEN_ROWS")
    endif()

elseif(CASE STREQUAL picture_options)
    configure(-DLOADER_PICTURE_FIT=fill -DLOADER_PICTURE_DITHER=sometimes)
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    if(status EQUAL 0)
        fail("the configure took LOADER_PICTURE_FIT=fill")
    endif()
    foreach(message "LOADER_PICTURE_FIT: \"fill\" is not one of contain, cover, stretch."
            "LOADER_PICTURE_DITHER: \"sometimes\" is not one of auto, on, off.")
        string(FIND "${output}" "${message}" at)
        if(at EQUAL -1)
            fail("no error says ${message}")
        endif()
    endforeach()
    # The picture is only read at build time; any file will do here.  The
    # arguments file holds records of a length, a space and the argument.
    foreach(case "COVER|off|ON|20|ON|--picture;${SOURCE}/README.md;--fit;cover;--dither;off;--crop;--max-seconds;20;--song-strict"
            "||OFF||OFF|--picture;${SOURCE}/README.md")
        string(REPLACE "|" ";" case "${case}")
        list(GET case 0 fit)
        list(GET case 1 dither)
        list(GET case 2 crop)
        list(GET case 3 seconds)
        list(GET case 4 strict)
        list(SUBLIST case 5 -1 wanted)
        file(REMOVE_RECURSE "${SCRATCH}")
        configure("-DLOADER_PICTURE=${SOURCE}/README.md" "-DLOADER_PICTURE_FIT=${fit}"
            "-DLOADER_PICTURE_DITHER=${dither}" -DLOADER_END_SCREEN_CROP=${crop}
            "-DLOADER_SONG_MAX_SECONDS=${seconds}" -DLOADER_SONG_STRICT=${strict})
        if(NOT status EQUAL 0)
            fail("the configure with ${case} failed: ${output}")
            continue()
        endif()
        set(records "")
        foreach(argument IN LISTS wanted ITEMS --output "${SCRATCH}/LOADER.EXE")
            string(LENGTH "${argument}" bytes)
            string(APPEND records "${bytes} ${argument}\n")
        endforeach()
        file(READ "${SCRATCH}/generated/mkloader.args" arguments)
        string(FIND "${arguments}" "${records}" at)
        if(NOT at EQUAL 0)
            fail("mkloader is not given ${wanted} and no more: ${arguments}")
        endif()
    endforeach()

elseif(CASE STREQUAL names)
    # No list holds a name here: CMake does not split a list inside
    # brackets, which is the trouble these names make.
    set(inputs "${SCRATCH} inputs")
    file(REMOVE_RECURSE "${inputs}")
    file(MAKE_DIRECTORY "${inputs}")
    set(picture "${inputs}/x]y.png")
    set(art "${inputs}/a[b.ans")
    set(message "${inputs}/$<1:m>[e.txt")
    set(song "${inputs}/$<0:x>y.mid")
    set(instruments "${inputs}/i]n[s.txt")
    set(font "${inputs}/f[o$<1:n>t.otf")
    foreach(file picture art message song instruments font)
        file(TOUCH "${${file}}")
    endforeach()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${SCRATCH}" -G "Unix Makefiles" "-DLOADER_PICTURE=${picture}"
            "-DLOADER_END_SCREEN=${art}" "-DLOADER_MESSAGE=${message}" "-DLOADER_SONG=${song}"
            "-DLOADER_SONG_INSTRUMENTS=${instruments}" "-DLOADER_TITLE_FONT=${font}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the configure failed:\n${output}")
    endif()
    file(READ "${SCRATCH}/generated/mkloader.args" arguments)
    file(READ "${SCRATCH}/generated/mktitle.args" title_arguments)
    string(APPEND arguments "${title_arguments}")
    foreach(file picture art message song instruments font)
        string(LENGTH "${${file}}" bytes)
        string(FIND "${arguments}" "\n${bytes} ${${file}}\n" at)
        if(at EQUAL -1)
            fail("mkloader is not given the ${file} ${${file}} as it is: ${arguments}")
        endif()
    endforeach()

    # Every word of every test's command line and environment: each item of
    # the JSON array at KEYS... (none when there is no such array).
    macro(expect_plain_items)
        string(JSON n ERROR_VARIABLE none LENGTH "${json}" ${ARGN})
        if(NOT none AND n GREATER 0)
            math(EXPR n "${n} - 1")
            foreach(k RANGE ${n})
                string(JSON word GET "${json}" ${ARGN} ${k})
                string(FIND "${word}" "${inputs}" at)
                if(NOT at EQUAL -1)
                    fail("the test ${test} is handed ${word}")
                endif()
            endforeach()
        endif()
    endmacro()
    execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${SCRATCH}" --show-only=json-v1
        OUTPUT_VARIABLE json)
    string(JSON count LENGTH "${json}" tests)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON test GET "${json}" tests ${i} name)
        expect_plain_items(tests ${i} command)
        string(JSON properties ERROR_VARIABLE none LENGTH "${json}" tests ${i} properties)
        if(NOT none AND properties GREATER 0)
            math(EXPR properties "${properties} - 1")
            foreach(j RANGE ${properties})
                string(JSON property GET "${json}" tests ${i} properties ${j} name)
                if(property STREQUAL ENVIRONMENT)
                    expect_plain_items(tests ${i} properties ${j} value)
                endif()
            endforeach()
        endif()
    endforeach()
    # Those that read the build's files are there to look at.
    foreach(test mkloader web.browser dosbox.vgaonly)
        string(FIND "${json}" "\"name\" : \"${test}\"" at)
        if(at EQUAL -1)
            fail("the test ${test} is not registered")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${inputs}")

else()
    message(FATAL_ERROR "unknown case \"${CASE}\"")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
    message(FATAL_ERROR "configure test ${CASE} failed:\n${failures}")
endif()
