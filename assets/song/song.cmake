# song.cmake - the song's build: our score through tools/song/score/score_to_midi.py
# into MIDI, and a MIDI or CMF song through mksong into the CMF the loader
# embeds.  assets/CMakeLists.txt includes it, and so does the test that
# builds songs on their own.  Needs the targets mksong and songbank (which
# reads the instrument file for the score script) and Python 3.

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/asset_rules.cmake)

loader_asset_file(LOADER_SONG "" "a MIDI file (.mid, .midi, .kar) or a CMF file (.cmf)"
    "Song: a MIDI file (.mid, .midi, .kar) or a CMF file (.cmf) (empty: our own song)")
loader_asset_file(LOADER_SONG_INSTRUMENTS "" "an instrument bank (OP2, BNK, IBK) or a text list of patches"
    "FM instruments for a MIDI song: an OP2, BNK or IBK bank or a text list of patches (empty: the built-in set; our own song keeps its own)")
option(LOADER_SONG_STRICT "Stop on a song with more notes at once than the FM chip has voices (a MIDI song is fitted to them, a CMF song warned about)" OFF)
set(LOADER_SONG_DRUMS "rhythm" CACHE STRING
    "A MIDI song's drums (channel 10): rhythm (on the FM chip's rhythm instruments) or drop (left out)")
set_property(CACHE LOADER_SONG_DRUMS PROPERTY STRINGS rhythm drop)
set(LOADER_SONG_MAX_SECONDS "" CACHE STRING
    "Cut a MIDI song at the last bar line before this many seconds (empty: the whole song)")

set(LOADER_SONG_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Rules that make ${gen}/default_song.cmf (always ours) and the song to
# embed; LOADER_SONG_CMF names the latter.
function(add_loader_song_rules gen)
    set(dir ${LOADER_SONG_SOURCE_DIR})
    set(script ${dir}/../../tools/song/score/score_to_midi.py)
    cmake_path(NORMAL_PATH script)
    set(score ${dir}/mountain_king.score)
    set(instruments ${dir}/instruments.txt)

    loader_asset_command(OUTPUT ${gen}/default_song.mid
        COMMAND ${Python3_EXECUTABLE} ${script} -- ${score} ${instruments} ${gen}/default_song.mid
        DEPENDS ${script} ${score} ${instruments} songbank
        ENVIRONMENT SONGBANK=$<TARGET_FILE:songbank>
        COMMENT "Writing the default song's score out as MIDI")
    loader_asset_command(OUTPUT ${gen}/default_song.cmf
        COMMAND mksong --instruments ${instruments} -- ${gen}/default_song.mid ${gen}/default_song.cmf
        DEPENDS mksong ${gen}/default_song.mid ${instruments}
        COMMENT "Making the default song")

    set(song ${LOADER_SONG_FILE})
    set(song_instruments "${LOADER_SONG_INSTRUMENTS_FILE}")
    set(options "")
    if(NOT LOADER_SONG_DRUMS MATCHES "^(rhythm|drop)$")
        message(SEND_ERROR "LOADER_SONG_DRUMS: \"${LOADER_SONG_DRUMS}\" is neither rhythm nor drop.")
    endif()
    if(NOT LOADER_SONG_MAX_SECONDS STREQUAL "" AND
       NOT LOADER_SONG_MAX_SECONDS MATCHES "^([0-9]+\\.?[0-9]*|\\.[0-9]+)$")
        message(SEND_ERROR "LOADER_SONG_MAX_SECONDS: \"${LOADER_SONG_MAX_SECONDS}\" is not a number of seconds.")
    endif()
    if(NOT LOADER_SONG_FILE STREQUAL "")
        # mksong tells MIDI from CMF by the contents; the name only keeps
        # other kinds of file out early.  A .kar file is MIDI with lyrics.
        cmake_path(GET LOADER_SONG_FILE EXTENSION LAST_ONLY ext)
        string(TOLOWER "${ext}" ext)
        if(NOT ext MATCHES "^\\.(mid|midi|kar|cmf)$")
            message(SEND_ERROR "LOADER_SONG: ${LOADER_SONG_FILE} must be a MIDI file (.mid, .midi, .kar) "
                               "or a CMF file (.cmf).")
        endif()
        if(ext STREQUAL ".cmf" AND NOT LOADER_SONG_INSTRUMENTS_FILE STREQUAL "")
            message(SEND_ERROR "LOADER_SONG_INSTRUMENTS: ${LOADER_SONG_INSTRUMENTS_FILE} is given, but "
                               "LOADER_SONG, ${LOADER_SONG_FILE}, is a CMF file, which carries its own "
                               "instruments; leave LOADER_SONG_INSTRUMENTS empty.")
        endif()
        if(ext STREQUAL ".cmf" AND NOT LOADER_SONG_MAX_SECONDS STREQUAL "")
            message(SEND_ERROR "LOADER_SONG_MAX_SECONDS: LOADER_SONG, ${LOADER_SONG_FILE}, is a CMF file, which "
                               "is kept byte for byte; leave LOADER_SONG_MAX_SECONDS empty.")
        endif()
        if(ext STREQUAL ".cmf" AND LOADER_SONG_DRUMS STREQUAL "drop")
            message(SEND_ERROR "LOADER_SONG_DRUMS: LOADER_SONG, ${LOADER_SONG_FILE}, is a CMF file, which is kept "
                               "byte for byte; leave LOADER_SONG_DRUMS at rhythm.")
        endif()
    elseif(NOT LOADER_SONG_INSTRUMENTS_FILE STREQUAL "" OR LOADER_SONG_STRICT OR LOADER_SONG_DRUMS STREQUAL "drop" OR
           NOT LOADER_SONG_MAX_SECONDS STREQUAL "")
        # Our own song, made with the options given, with its own patches
        # unless others are given.
        set(song ${gen}/default_song.mid)
        if(song_instruments STREQUAL "")
            set(song_instruments ${instruments})
        endif()
    else()
        set(LOADER_SONG_CMF ${gen}/default_song.cmf PARENT_SCOPE)
        return()
    endif()
    if(NOT song_instruments STREQUAL "")
        list(APPEND options --instruments ${song_instruments})
    endif()
    if(LOADER_SONG_STRICT)
        list(APPEND options --strict)
    endif()
    if(LOADER_SONG_DRUMS STREQUAL "drop")
        list(APPEND options --drums drop)
    endif()
    if(NOT LOADER_SONG_MAX_SECONDS STREQUAL "")
        list(APPEND options --max-seconds ${LOADER_SONG_MAX_SECONDS})
    endif()
    loader_asset_command(OUTPUT ${gen}/song.cmf
        COMMAND mksong ${options} -- ${song} ${gen}/song.cmf
        DEPENDS mksong ${song} ${song_instruments}
        OPTIONS LOADER_SONG LOADER_SONG_INSTRUMENTS
        COMMENT "Making the song")
    set(LOADER_SONG_CMF ${gen}/song.cmf PARENT_SCOPE)
endfunction()
