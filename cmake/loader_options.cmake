# loader_options.cmake - the build's LOADER_* options and its one asset
# step.  Each option is declared once, in a tool's table of options
# (a *_options.def file beside each tool, read here with a regular expression, as the tools
# include them in C++); the step is mkloader, which takes the user's files
# and options from an arguments file written at configure time, so that no
# file name passes through a shell or a build tool's syntax.  Included by
# assets/CMakeLists.txt and by tests/asset_build.
#
#   loader_declare_options(ARGUMENTS_VAR DEPENDS_VAR)
#
# declares a cache variable for every option of the tables that names one
# (a file, ON/OFF, a word of a choice, a word the tool checks or a number;
# empty means our own file
# or the tool's default), stops the configure for a file that is missing or
# a directory, a name CMake cannot carry, a word outside its choice or a
# number that is none, and sets ARGUMENTS_VAR to the records of mkloader's
# arguments for them, DEPENDS_VAR to names of the user's files that make
# and Ninja read as they are, and OPTION_FILE for each file option as
# loader_asset_file does.
#
#   loader_add_mkloader_step(MKLOADER EXE FAR_IMAGE ARGUMENTS DEPENDS...)
#
# the rule that runs mkloader on them, writing EXE and FAR_IMAGE.
#
#   loader_asset_file(OPTION DEFAULT WHAT DOC)
#
# declares the cache option OPTION, a file (DOC describes it), and sets
# OPTION_FILE to the file the build uses: DEFAULT (which may be empty) when
# the option is empty, else the option's file, made absolute.  WHAT ("a
# text file ending in $") says what was wanted when it is refused.
#
#   loader_plain_name(VAR PATH)
#
# sets VAR to PATH, or to a symbolic link to it of a plain name in the build
# folder when make or Ninja would read parts of PATH themselves ("$(x)",
# ":"), for a rule's DEPENDS.
#
#   loader_write_if_changed(PATH CONTENT)
#
# writes a file made at configure time only when its content changes, so
# what depends on it is not made again for nothing.

include_guard(GLOBAL)
set(LOADER_OPTION_TABLES
    ${CMAKE_CURRENT_LIST_DIR}/../tools/mkloader/mkloader_options.def
    ${CMAKE_CURRENT_LIST_DIR}/../tools/picture/mkpicture_options.def
    ${CMAKE_CURRENT_LIST_DIR}/../tools/endscreen/mkscreen_options.def
    ${CMAKE_CURRENT_LIST_DIR}/../tools/song/commands/mksong_options.def
    ${CMAKE_CURRENT_LIST_DIR}/../tools/assetpack/assetpack_options.def)

function(loader_asset_file option default what doc)
    # Declaring the option a file path turns each \ of a -D value given
    # without a type into /, and makes each ;-separated part absolute, so
    # look at the value as given first.
    get_property(type CACHE ${option} PROPERTY TYPE)
    set(path "$CACHE{${option}}")
    set(${option} "" CACHE FILEPATH "${doc}")
    if(NOT type STREQUAL "UNINITIALIZED")
        set(path "${${option}}")
    endif()
    set(file "${default}")
    if(path MATCHES ";")
        message(SEND_ERROR "${option}: ${path}: CMake reads ; as the end of a list item, so it cannot "
            "name this file; rename the file, or link to it under a name without ;.")
    elseif(path MATCHES "[\r\n]")
        message(SEND_ERROR "${option}: ${path}: CMake's cache keeps a value only up to its first line end, so "
            "it cannot name this file; rename the file, or link to it under a name without a line end.")
    elseif(path MATCHES [[\\]])
        message(SEND_ERROR "${option}: ${path}: CMake reads each \\ in a file path as /, so it cannot "
            "name this file; rename the file, or link to it under a name without \\.")
    elseif(NOT path STREQUAL "")
        # A -D value given without a type was made absolute from the
        # directory cmake runs in; do the same for one given with a type.
        cmake_path(IS_RELATIVE path relative)
        if(relative)
            execute_process(COMMAND pwd -P OUTPUT_VARIABLE here OUTPUT_STRIP_TRAILING_WHITESPACE)
            cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${here}" NORMALIZE)
        endif()
        if(IS_DIRECTORY "${path}")
            message(SEND_ERROR "${option}: ${path} is a directory; it must be ${what}.")
        elseif(NOT EXISTS "${path}")
            message(SEND_ERROR "${option}: ${path} does not exist; it must be ${what}.")
        else()
            set(file "${path}")
        endif()
    endif()
    set(${option}_FILE "${file}" PARENT_SCOPE)
endfunction()

function(loader_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

function(loader_plain_name var path)
    # The build folder's own name is CMake's to write, as in every rule.
    set(written "${path}")
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
    if(in_build)
        file(RELATIVE_PATH written "${CMAKE_BINARY_DIR}" "${path}")
    endif()
    if(written MATCHES "^[A-Za-z0-9_./+-]+$")
        set(${var} "${path}" PARENT_SCOPE)
        return()
    endif()
    string(MD5 hash "${path}")
    set(link ${CMAKE_BINARY_DIR}/asset_inputs/${hash})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/asset_inputs)
    file(CREATE_LINK "${path}" ${link} SYMBOLIC)
    set(${var} ${link} PARENT_SCOPE)
endfunction()

# One argument for mkloader's arguments file: its length in bytes, a
# space, the argument and a line end.
function(loader_append_argument var argument)
    string(LENGTH "${argument}" bytes)
    set(${var} "${${var}}${bytes} ${argument}\n" PARENT_SCOPE)
endfunction()

# One option of a table: its cache variable, its checks, its arguments.
function(loader_declare_option variable value spelling mkloader help)
    if(mkloader STREQUAL "")
        message(FATAL_ERROR "${variable} is declared for an option mkloader does not take.")
    endif()
    set(records "${${ARGUMENTS}}")
    set(depends "${${DEPENDS}}")
    if(value STREQUAL "file")
        # What the file must be: the help without its remarks in brackets.
        string(REGEX REPLACE " \\([^)]*\\)" "" what "${help}")
        loader_asset_file(${variable} "" "${what}" "${help}")
        set(${variable}_FILE "${${variable}_FILE}" PARENT_SCOPE)
        set_property(GLOBAL APPEND PROPERTY LOADER_FILE_OPTIONS ${variable})
        if(NOT ${variable}_FILE STREQUAL "")
            loader_append_argument(records "${mkloader}")
            loader_append_argument(records "${${variable}_FILE}")
            loader_plain_name(plain "${${variable}_FILE}")
            list(APPEND depends "${plain}")
        endif()
    elseif(value STREQUAL "flag")
        option(${variable} "${help}" OFF)
        if(${variable})
            loader_append_argument(records "${mkloader}")
        endif()
    elseif(value STREQUAL "choice")
        string(REPLACE "|" ";" words "${spelling}")
        list(GET words 0 default)
        set(${variable} "${default}" CACHE STRING "${help}")
        set_property(CACHE ${variable} PROPERTY STRINGS ${words})
        # An empty choice is the default; case does not matter.
        string(TOLOWER "${${variable}}" word)
        if(NOT word STREQUAL "" AND NOT word IN_LIST words)
            list(JOIN words ", " allowed)
            message(SEND_ERROR "${variable}: \"${${variable}}\" is not one of ${allowed}.")
        elseif(NOT word STREQUAL "" AND NOT word STREQUAL default)
            loader_append_argument(records "${mkloader}")
            loader_append_argument(records "${word}")
        endif()
    elseif(value STREQUAL "word")
        set(${variable} "" CACHE STRING "${help} (empty: the tool's default)")
        if(NOT "${${variable}}" STREQUAL "")
            loader_append_argument(records "${mkloader}")
            loader_append_argument(records "${${variable}}")
        endif()
    elseif(value STREQUAL "number")
        set(${variable} "" CACHE STRING "${help} (empty: the tool's default)")
        set(number "${${variable}}")
        if(NOT number STREQUAL "" AND NOT number MATCHES "^([0-9]+\\.?[0-9]*|\\.[0-9]+)$")
            message(SEND_ERROR "${variable}: \"${number}\" is not a number.")
        elseif(NOT number STREQUAL "")
            loader_append_argument(records "${mkloader}")
            loader_append_argument(records "${${variable}}")
        endif()
    else()
        message(FATAL_ERROR "${variable}: the table gives it a value of kind \"${value}\", which is none.")
    endif()
    set(${ARGUMENTS} "${records}" PARENT_SCOPE)
    set(${DEPENDS} "${depends}" PARENT_SCOPE)
endfunction()

function(loader_declare_options ARGUMENTS DEPENDS)
    set(${ARGUMENTS} "")
    set(${DEPENDS} "")
    set(field [["([^"]*)"]])
    set(line_regex "^TOOL_OPTION\\(${field}, ([a-z]+), ${field}, ${field}, ${field}, ${field}\\)$")
    foreach(table IN LISTS LOADER_OPTION_TABLES)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
        file(STRINGS ${table} lines REGEX "^TOOL_OPTION")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "${line_regex}")
                message(FATAL_ERROR "${table}: this line is not one CMake can read (a help line holds no \", ; "
                    "or square bracket):\n${line}")
            endif()
            if(NOT CMAKE_MATCH_5 STREQUAL "")
                loader_declare_option(${CMAKE_MATCH_5} ${CMAKE_MATCH_2} "${CMAKE_MATCH_3}" "${CMAKE_MATCH_4}"
                    "${CMAKE_MATCH_6}")
            endif()
        endforeach()
    endforeach()
    set(${ARGUMENTS} "${${ARGUMENTS}}" PARENT_SCOPE)
    set(${DEPENDS} "${${DEPENDS}}" PARENT_SCOPE)
    get_property(files GLOBAL PROPERTY LOADER_FILE_OPTIONS)
    foreach(variable IN LISTS files)
        set(${variable}_FILE "${${variable}_FILE}" PARENT_SCOPE)
    endforeach()
endfunction()

# The rule that makes EXE and FAR_IMAGE with mkloader (a target or a
# program), handed ARGUMENTS (loader_declare_options's) in a file; ARGN are
# what it reads besides the user's files.
function(loader_add_mkloader_step mkloader exe far_image arguments)
    cmake_path(GET far_image PARENT_PATH folder)
    loader_append_argument(arguments "--output")
    loader_append_argument(arguments "${exe}")
    loader_append_argument(arguments "--far-image")
    loader_append_argument(arguments "${far_image}")
    loader_write_if_changed(${folder}/mkloader.args "${arguments}")
    add_custom_command(OUTPUT ${exe} ${far_image}
        COMMAND ${mkloader} --arguments ${folder}/mkloader.args
        DEPENDS ${mkloader} ${folder}/mkloader.args ${ARGN}
        COMMENT "Making the loader with mkloader"
        VERBATIM)
endfunction()
