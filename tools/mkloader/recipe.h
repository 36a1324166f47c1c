// recipe.h - the one way from a user's files to a loader: the picture, the
// art and the song through the asset tools' own conversions, in memory and
// at once on threads; the message and the rest checked and laid out as the
// far part of the image (assetpack's); the far part put in front of the
// loader's code (mzlink's writer).  mkloader runs it, and the CMake build
// runs mkloader.  What each step says is printed as its tool prints it,
// "mkpicture: ...", in a fixed order whatever finishes first.
// Depends on the picture, end screen, song, asset check and MZ libraries.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/assetpack/asset_checks.h"
#include "tools/endscreen/screen_input.h"
#include "tools/picture/picture_convert.h"
#include "tools/song/commands/mksong_run.h"

namespace recipe {

using Bytes = std::vector<std::uint8_t>;

// The user's files; an empty name means the loader's own.
struct Files {
    std::string picture, art, message, song, instruments;
};

// What each step is asked for, as its tool reads it from its options.
struct Settings {
    picture::ConvertOptions picture;
    // A picture option was given without a picture: our title is converted
    // again with it, instead of taken as the build made it.
    bool title_options = false;
    endscreen::ScreenOptions art;
    song::SongOptions song;
    assets::MessageOptions message;
};

// The loader's own assets and code.
struct Own {
    std::string title;                                 // our title as drawn, for picture options
    std::string title_bands, title_palette;            // and as the build made it for the screen
    std::string art, message, song, song_instruments;  // song: our score's MIDI file, made like a user's
    std::string song_score;                            // the score's file name, which names our song
    std::string driver, code_elf, code_bin;
};

// What the tools' lines call our own files (never where they are).
inline constexpr const char* kOwnTitle = "our own title";
inline constexpr const char* kOwnArt = "our own art";
inline constexpr const char* kOwnMessage = "our own message";
inline constexpr const char* kOwnInstruments = "our own instruments.txt";

// The steps, in the order their lines are printed.
enum class Step { picture, art, song, message };

// What the summary tells of the song, from its conversion (a MIDI song) or
// its check (a CMF song): the song is not read again for it.
struct SongFacts {
    std::string name;    // the user's file, or our own song by its score
    double seconds = 0;  // one pass
    int voices = 0;      // the most at once
    bool drums = false;  // on the chip's rhythm instruments
};

struct Made {
    Bytes far_image, exe;
    picture::SourceInfo picture;  // the picture file's kind and size
    unsigned colours = 0;         // distinct colours on screen
    bool art_changed = false;     // mkscreen warned of a change
    std::size_t message_bytes = 0;
    std::string message_taken_as;  // "UTF-8, converted to CP437", "ASCII as it is"
    SongFacts song;
    std::optional<song::SongSummary> song_summary;  // a MIDI song's conversion, all of it
    unsigned warnings = 0;                          // the tools' warnings among the lines said
};

// Thrown when steps failed; their tools' lines, errors included, have been
// printed.
class StepsFailed : public std::runtime_error {
public:
    explicit StepsFailed(std::set<Step> steps) : std::runtime_error("a step failed"), steps_(std::move(steps)) {}
    const std::set<Step>& steps() const { return steps_; }

private:
    std::set<Step> steps_;
};

// The whole way.  `said` gets the tools' lines.  Throws StepsFailed, or
// std::runtime_error naming the file when the loader's own code or driver
// cannot be read.
Made make_loader(const Files& files, const Settings& settings, const Own& own, std::ostream& said);

}  // namespace recipe
