// assetpack - lays the loader's assets out as the far part of its image.
//
// Usage: assetpack [--strict] [--encoding E] --message F --palette F
//                  --end-screen F --song F --driver F --bands F [--] IMAGE.bin
//
// Each asset gets its own paragraph-aligned place, each picture band one of
// its own (61,440 bytes, inside one 64 KiB segment), and the song, at most
// 64 KiB, is read from offset 0 of its segment.  A table at the end of the
// image says where each one starts (assets/asset_format.h); the program's
// code does not depend on it, so the same code serves any assets.  The
// inputs are checked, so a bad one stops the build with the file named and
// nothing written; the message is made ready for DOS's print, with a
// warning for each change.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/assetpack/asset_checks.h"
#include "assets/far_image.h"
#include "tools/common/command_line.h"
#include "tools/common/output_files.h"

namespace {

using assets::Bytes;

constexpr const char* kUsage =
    "usage: assetpack [--strict] [--encoding E] --message F --palette F\n"
    "                 --end-screen F --song F --driver F --bands F [--] IMAGE.bin\n"
    "Lays the loader's assets out as the far part of its image: IMAGE.bin holds\n"
    "the message, palette, end screen, song (a CMF file made by mksong), FM\n"
    "driver image and five picture bands, each at its own paragraph, and ends\n"
    "with a table that says where each starts.  The inputs are checked first,\n"
    "and the image is written whole or not at all.  The options may come in any\n"
    "order, before or after the output; \"--\" ends them, for an output whose\n"
    "name starts with \"-\".\n"
    "\n"
    "The message must end in \"$\" with at most 65535 bytes before it; one line\n"
    "end after the \"$\" is dropped.  DOS prints it byte for byte, so a\n"
    "byte-order mark is dropped; UTF-8 text, UTF-16 with its byte-order mark\n"
    "and other text beyond ASCII (read as Windows-1252) become CP437, a\n"
    "character CP437 lacks its nearest look-alike; and a line end of LF alone\n"
    "or CR alone becomes CR LF (CR LF and LF CR are kept).  Each kind of\n"
    "change gives a warning; --strict stops instead.  --encoding E says how\n"
    "the text is stored instead of the file: cp437 (taken as it is), cp1252\n"
    "or utf-8.\n";

Bytes read_file(const std::string& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read (" + (errno ? std::strerror(errno) : "it cannot be opened") +
                                 ").");
    return {std::istreambuf_iterator<char>(in), {}};
}

// A check that refuses or takes the file as it is.
template <void (*check)(const std::string&, const Bytes&)>
Bytes embedded_as_is(const std::string& path, const Bytes& bytes, bool, std::vector<std::string>&) {
    check(path, bytes);
    return bytes;
}

// How the message is read (--encoding), and the note on how it was taken.
assets::MessageEncoding message_encoding = assets::MessageEncoding::guess;
std::string message_note;

Bytes message(const std::string& path, const Bytes& bytes, bool strict, std::vector<std::string>& warnings) {
    assets::Message m = assets::message_for_dos(path, bytes, strict, message_encoding);
    warnings.insert(warnings.end(), m.warnings.begin(), m.warnings.end());
    message_note = m.note;
    return m.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    try {
        args = tools::read_arguments(
            argc, argv, {"--message", "--palette", "--end-screen", "--song", "--driver", "--bands", "--encoding"},
            {"--strict"});
        if (const auto e = args.values.find("--encoding"); e != args.values.end()) {
            const auto named = assets::message_encoding_named(e->second);
            if (!named) throw tools::UsageError("--encoding takes cp437, cp1252 or utf-8, not \"" + e->second + "\".");
            message_encoding = *named;
        }
    } catch (const tools::UsageError& e) {
        std::fprintf(stderr, "assetpack: %s\n%s", e.what(), kUsage);
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.operands.size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        auto path = [&](const char* option) {
            auto it = args.values.find(option);
            if (it == args.values.end()) throw std::runtime_error(std::string("the option ") + option + " is missing.");
            return it->second;
        };

        // Each check gives the bytes to embed.
        struct Single {
            const char* option;
            asset_format::Asset asset;
            Bytes (*check)(const std::string& path, const Bytes& bytes, bool strict,
                           std::vector<std::string>& warnings);
        };
        const Single singles[] = {
            {"--message", asset_format::kMessage, message},
            {"--palette", asset_format::kPalette, embedded_as_is<assets::check_palette>},
            {"--end-screen", asset_format::kEndScreen, embedded_as_is<assets::check_end_screen>},
            {"--song", asset_format::kSong, embedded_as_is<assets::check_song>},
            {"--driver", asset_format::kDriver, embedded_as_is<assets::check_driver>},
        };
        const bool strict = args.flags.count("--strict") != 0;
        std::array<Bytes, asset_format::kAssetCount> parts;
        std::vector<std::string> inputs;
        std::vector<std::string> warnings;
        for (const Single& a : singles) {
            std::string file = path(a.option);
            inputs.push_back(file);
            parts[a.asset] = a.check(file, read_file(file), strict, warnings);
        }

        std::string bands_path = path("--bands");
        inputs.push_back(bands_path);
        Bytes bands = read_file(bands_path);
        assets::check_bands(bands_path, bands);
        for (unsigned k = 0; k < asset_format::kBandCount; ++k)
            parts[asset_format::kBand0 + k].assign(bands.begin() + k * asset_format::kBandBytes,
                                                   bands.begin() + (k + 1) * asset_format::kBandBytes);

        const Bytes image = far_image::lay_out(parts);
        for (const std::string& warning : warnings) std::fprintf(stderr, "assetpack: warning: %s\n", warning.c_str());
        if (!message_note.empty()) std::printf("assetpack: %s\n", message_note.c_str());
        tools::write_files_atomically({{args.operands[0], image}}, inputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "assetpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
