# stage.cmake - lays out the page mkloader --web copies: our own files from
# PAGE and the emulator's from the first of CANDIDATES (npm package folders)
# that holds VERSION, into OUT, which then holds nothing else.  Run at build
# time (cmake -P), so an npm install made after configuring is picked up.
# Files are written only when they change, so an install copies them once.
#
#   cmake -DPAGE=dir -DOUT=dir -DVERSION=x.y.z -DSOURCE_MODULES=dir -DBUILD_MODULES=dir -P stage.cmake
cmake_minimum_required(VERSION 3.20)
set(page_files page.js sound.js dosbox.conf)
# What the page loads from the package's dist/, and its licence.
set(emulator_files dist/emulators.js dist/wdosbox.js dist/wdosbox.wasm LICENSE)

set(emulator "")
foreach(candidate IN ITEMS "${SOURCE_MODULES}" "${BUILD_MODULES}")
    if(EXISTS "${candidate}/package.json")
        file(READ "${candidate}/package.json" json)
        string(JSON found ERROR_VARIABLE error GET "${json}" version)
        if(found STREQUAL VERSION)
            set(emulator "${candidate}")
            break()
        endif()
    endif()
endforeach()

set(written "")
foreach(name IN LISTS page_files)
    configure_file("${PAGE}/${name}" "${OUT}/${name}" COPYONLY NO_SOURCE_PERMISSIONS)
    list(APPEND written "${OUT}/${name}")
endforeach()

if(emulator)
    string(JSON EMULATOR_NAME GET "${json}" name)
    string(JSON EMULATOR_LICENSE GET "${json}" license)
    string(JSON repository GET "${json}" repository url)
    # "git+https://host/owner/name.git" as a page a browser opens.
    string(REGEX REPLACE "^git\\+" "" repository "${repository}")
    string(REGEX REPLACE "\\.git$" "" EMULATOR_SOURCE "${repository}")
    set(EMULATOR_VERSION "${VERSION}")
    foreach(file IN LISTS emulator_files)
        get_filename_component(name "${file}" NAME)
        configure_file("${emulator}/${file}" "${OUT}/emulator/${name}" COPYONLY NO_SOURCE_PERMISSIONS)
        list(APPEND written "${OUT}/emulator/${name}")
    endforeach()
    file(CONFIGURE OUTPUT "${OUT}/emulator/SOURCE.txt" CONTENT
"The emulator in this folder (emulators.js, wdosbox.js, wdosbox.wasm) is the
npm package ${EMULATOR_NAME} ${EMULATOR_VERSION}: DOSBox compiled to WebAssembly, under the
${EMULATOR_LICENSE} licence (LICENSE, beside this file).  Its source:
${EMULATOR_SOURCE}
and, as published, npm's package ${EMULATOR_NAME}@${EMULATOR_VERSION}.
")
    list(APPEND written "${OUT}/emulator/SOURCE.txt")
else()
    # The page without its emulator: mkloader --web says what to install.
    set(EMULATOR_NAME emulators)
    set(EMULATOR_VERSION "${VERSION}")
    set(EMULATOR_LICENSE GPL-2.0)
    set(EMULATOR_SOURCE "")
endif()
configure_file("${PAGE}/index.html" "${OUT}/index.html" @ONLY)
list(APPEND written "${OUT}/index.html")

# Nothing left from an earlier stage (an emulator since removed, say).
file(GLOB_RECURSE present LIST_DIRECTORIES false "${OUT}/*")
foreach(file IN LISTS present)
    if(NOT file IN_LIST written)
        file(REMOVE "${file}")
    endif()
endforeach()
