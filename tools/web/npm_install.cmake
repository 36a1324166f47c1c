# npm_install.cmake - the emulator's npm package, as the lock file pins it,
# into this build's own folder (DIR/node_modules) for a source tree without
# one.  Only the page's package: the browser driver is for the tests.  A
# failure (no network, say) is a warning, not a failed build: mkloader
# --web then says what to install.
#
#   cmake -DNPM=npm -DSOURCE=dir -DDIR=dir -DSTAMP=file -P npm_install.cmake
cmake_minimum_required(VERSION 3.20)
file(MAKE_DIRECTORY "${DIR}")
configure_file("${SOURCE}/package.json" "${DIR}/package.json" COPYONLY)
configure_file("${SOURCE}/package-lock.json" "${DIR}/package-lock.json" COPYONLY)
execute_process(
    COMMAND "${NPM}" ci --omit=dev --ignore-scripts --no-audit --no-fund --fetch-retries=1
    WORKING_DIRECTORY "${DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(WARNING "npm could not install the web page's emulator into ${DIR} (${status}):\n${output}\n"
        "mkloader --web needs it: run npm ci at the top of the source tree, then build again.")
endif()
file(TOUCH "${STAMP}")
