// input_files.h - the one way the tools read an input file whole, and the
// table of how large each kind of input may be.
//
// Every file is read as one kind of input (a picture, a song, ...): the
// kind gives the words for the error and the limit.  Only regular files are
// read, their size taken from the system before a byte is read, and the
// reading stops at the limit whatever the size said.  Depends on the C++
// library and POSIX alone.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// A whole sentence that starts with the file it is about.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

enum class Input {
    picture,
    art,
    message,
    song,
    instruments,
    arguments,
    font,
    pixels,
    palette,
    program,
    loader,
    recording,
};

struct InputKind {
    Input kind;
    const char* what;  // "a song": the words the errors use
    std::uint64_t most_bytes;
};

// The limits, each well above the largest real file of its kind and far
// below what would tax a machine to hold; the README lists the first six.
inline constexpr InputKind kInputKinds[] = {
    // Cameras' JPEGs are tens of megabytes; an uncompressed TIFF of 8000 x
    // 6000 is 144 MB.
    {Input::picture, "a picture file", 250'000'000},
    // The largest ANSI art, scrolling art included, is a few megabytes.
    {Input::art, "ANSI art or a cell image", 16'000'000},
    // At most 65,535 bytes are printed; four bytes a character in UTF-8.
    {Input::message, "a message", 1'000'000},
    // The song reader's most events fit in 14 MB; real songs are under one.
    {Input::song, "a song", 32'000'000},
    // An OP2 bank is 11,908 bytes, a full AdLib BNK under 3 MB.
    {Input::instruments, "an instrument file", 16'000'000},
    // Records of file names and options.
    {Input::arguments, "an arguments file", 1'000'000},
    // The largest CJK collections are tens of megabytes.
    {Input::font, "a font file", 100'000'000},
    // The tools' own files, each of a size they check once read.
    {Input::pixels, "a pixel file", 1'000'000},
    {Input::palette, "a palette file", 1'000'000},
    {Input::program, "a program image", 64'000'000},
    {Input::loader, "a loader", 4'000'000},
    // loader-sim's recording of up to 120 s of the show.
    {Input::recording, "the recorded show", 4'000'000'000},
};

constexpr const InputKind& input_kind(Input kind) {
    for (const InputKind& k : kInputKinds)
        if (k.kind == kind) return k;
    throw std::logic_error("an input kind without a row");
}

// "PATH: the file is 2,148 MB, more than the limit of 32 MB for a song."
std::string too_large(const std::string& path, std::uint64_t bytes, Input kind);

// Why `path` cannot be read as `kind`, from what the system says of it
// without opening it: "is a directory, not a song", "is a FIFO (a named
// pipe), not a song; only regular files are read", "is 2,148 MB, more than
// the limit of 32 MB for a song", "does not exist".  Empty when it can be
// read as far as that tells.
std::string input_problem(const std::string& path, Input kind);

// The bytes of `path`.  Throws InputError naming the file for anything but
// a regular file (a FIFO with no writer is refused, not waited for), for a
// file that cannot be opened or read, with the reason the system gave, and
// for one larger than the kind's limit, by its size before reading or by
// what it held once read.
std::vector<std::uint8_t> read_input_file(const std::string& path, Input kind);

}  // namespace tools
