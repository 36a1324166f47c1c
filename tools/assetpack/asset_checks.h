// asset_checks.h - what assetpack refuses, and the far part it lays out of
// the assets that pass, apart from the command line, so that the checks can
// be tested and fuzzed on bytes alone and mkloader lays out the same far
// part in memory.
//
// Every check throws std::runtime_error with a whole sentence that starts
// with the file's name.  Depends on common/cp437.h and assets/far_image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/command_line.h"

namespace assets {

// assetpack's options (assetpack_options.def), for assetpack and mkloader.
tools::OptionTable assetpack_options();

using Bytes = std::vector<std::uint8_t>;

// DOS's print walks its segment from offset 0, where the message starts, to
// the "$": at most this many bytes come before it.
inline constexpr std::size_t kMessageMaxText = 0xFFFF;

// How a message's text is stored.  Without a word from the user the file
// tells: UTF-16 by its byte-order mark, UTF-8 when it is valid UTF-8 with
// a character beyond ASCII, and other text beyond ASCII Windows-1252 (what
// Windows editors write), unless it has a byte Windows-1252 leaves
// undefined, which DOS text in CP437 has and Windows-1252 text never does.
enum class MessageEncoding { guess, cp437, cp1252, utf8 };

// The encoding --encoding names ("auto", "cp437", "cp1252", "utf-8"), or
// nothing.
std::optional<MessageEncoding> message_encoding_named(std::string_view name);

struct Message {
    Bytes bytes;                        // the text and its "$"
    std::string taken_as;               // how its text was read, for a summary: "UTF-8, converted to
                                        // CP437", "Windows-1252, converted to CP437", "CP437 as it is"
    std::string note;                   // a sentence when text beyond ASCII is taken as it is
    std::vector<std::string> warnings;  // one sentence for each kind of change
};

// The bytes the program is built with: the file up to its "$", as DOS's
// print needs it.  A UTF-8 byte-order mark is dropped; text in UTF-8,
// UTF-16 or Windows-1252 (as `encoding` says or the file tells) becomes
// CP437 (a character CP437 lacks its nearest look-alike, never a code DOS
// acts on); a line end DOS would print wrong (LF alone, a staircase; CR
// alone, over the line before) becomes CR LF, while one with both, in
// either order, is kept.  Each change gives a warning, or with `strict`
// stops.  One line end after the "$" (LF or CR LF, as editors add) is
// dropped; anything else after it, no "$" at all, a "$" beyond DOS's
// reach, or a byte the encoding it was told has no character for is
// refused.
Message message_for_dos(const std::string& name, const Bytes& file, bool strict = false,
                        MessageEncoding encoding = MessageEncoding::guess);

// 768 bytes, none over 63.
void check_palette(const std::string& name, const Bytes& palette);

// 4,000 bytes, no attribute with the blink bit.
void check_end_screen(const std::string& name, const Bytes& screen);

// Five bands of 61,440 bytes.
void check_bands(const std::string& name, const Bytes& bands);

// A CMF file ("CTMF" first) that fits one 64 KiB segment; mksong has
// checked the rest.
void check_song(const std::string& name, const Bytes& song);

// The FM driver's image: its size, a near jump, then its signature and a 0.
void check_driver(const std::string& name, const Bytes& image);

// An asset's bytes and the name of the file they came from, for messages.
struct Named {
    std::string name;
    Bytes bytes;
};

struct FarImageParts {
    Named message, palette, end_screen, song, driver, bands;
};

// How the message is taken: assetpack's --strict and --encoding.
struct MessageOptions {
    bool strict = false;
    MessageEncoding encoding = MessageEncoding::guess;
};

// The options of assetpack_options() as the message check takes them.
MessageOptions message_options(const tools::Arguments& args);

struct Packed {
    Bytes image;
    std::string message_taken_as, message_note;  // Message's taken_as and note
};

// Each part checked as above (the message made ready for DOS's print, its
// warnings added to `warnings`; `message.strict` refuses instead), then laid
// out as the far part of the loader's image.
Packed pack_far_image(const FarImageParts& parts, const MessageOptions& message, std::vector<std::string>& warnings);

}  // namespace assets
