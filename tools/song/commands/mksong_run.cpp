// mksong_run.cpp - argument handling, output and messages of mksong.
#include "tools/song/commands/mksong_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/input_files.h"
#include "tools/common/output_files.h"
#include "tools/song/cmf/cmf.h"
#include "tools/song/convert/convert.h"
#include "tools/song/readers/time_map.h"

namespace song {
namespace {

// Turns the command's words into a song on disk or a report on one. run_mksong checks the
// arguments, reads the files and passes their bytes to make_song, then writes the result or, with
// --check, only describes it. make_song picks its path from the first four bytes: a CMF file is
// checked and fills `checked`, a MIDI file is converted and fills `summary`, and the reporting
// code branches on which of the two is set. Errors travel as exceptions until run_mksong turns
// them into an exit status.
constexpr const char* kUsage =
    "usage: mksong [OPTIONS] [--] SONG OUTPUT.cmf\n"
    "       mksong [OPTIONS] --check [--] SONG\n"
    "Makes the loader's song: a Creative Music File (CMF 1.1) at 96 clock ticks\n"
    "per second, with its instruments at 28h and its music block after them.\n"
    "SONG is a Standard MIDI File (format 0 or 1) or a ready CMF file, which is\n"
    "checked and kept byte for byte (but for a status byte written in where its\n"
    "music block leans on running status past a meta event, which ends it, with\n"
    "a warning).  From a MIDI file mksong keeps the notes\n"
    "and programs, tempo changes (baked into the ticks), velocity with channel\n"
    "volume and expression, the sustain pedal, pitch bends (as controllers\n"
    "68h/69h, within 127/128 of a semitone) and the CMF controllers 66h-69h,\n"
    "and plays channel 10's drums on the FM chip's rhythm instruments.  Where\n"
    "more notes sound at once than the chip has voices (9, or 6 beside the\n"
    "drums) it shortens or drops the inner, quieter, older ones, keeping the\n"
    "top line and the bass, and says so.\n"
    "\n";

constexpr const char* kUsageEnd =
    "--  ends the options (for a file whose name starts with -)\n"
    "A MIDI song that would be over 64 KiB is cut at the last bar line that\n"
    "fits, with a warning.  A song is refused with a message when it is not a\n"
    "MIDI or CMF file, is truncated, has offsets outside it or no end-of-track,\n"
    "a clock rate below 19, or is a CMF file over 64 KiB.\n";

constexpr tools::Option kOptions[] = {
#include "tools/song/commands/mksong_options.def"
};

std::string usage() { return kUsage + tools::options_help(kOptions) + kUsageEnd; }

// Used where a file is refused, to show what it began with: the bytes of "abcdef" give "61 62 63
// 64", and a shorter file gives as many as it has. A separator, two digits and the terminator just
// fill the four-character buffer.
std::string starts_with_hex(const Bytes& b) {
    std::string s;
    for (std::size_t i = 0; i < b.size() && i < 4; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%s%02X", i ? " " : "", b[i]);
        s += h;
    }
    return s;
}

bool starts_with(const Bytes& b, const char* magic) {
    std::size_t n = std::strlen(magic);
    // The size test has to come first: it keeps memcmp from reading past the end of a file shorter
    // than the magic.
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

std::string summary(const CmfInfo& info, std::size_t size) {
    // This text stays when the instrument offset is 0; otherwise the count and the offset
    // overwrite it.
    char table[64] = "the driver's built-in instruments";
    if (info.instrument_offset)
        std::snprintf(table, sizeof table, "%u instrument%s at %02Xh", info.instrument_count,
                      info.instrument_count == 1 ? "" : "s", info.instrument_offset);
    char s[320];
    // The division is done in double, so 144 ticks at 96 a second are 1.5 seconds and not 1. The
    // string clock_time returns lives until the whole call ends, which keeps its c_str() valid
    // here.
    std::snprintf(s, sizeof s,
                  "CMF %d.%d, %zu bytes: %s, the music block at %02Xh, %llu tick%s "
                  "(%s at %d ticks per second), at most %d note%s at once%s.\n",
                  info.version_major, info.version_minor, size, table, info.music_offset,
                  static_cast<unsigned long long>(info.end_tick), info.end_tick == 1 ? "" : "s",
                  clock_time(double(info.end_tick) / info.ticks_per_second).c_str(), info.ticks_per_second,
                  info.most_voices, info.most_voices == 1 ? "" : "s", info.has_marker ? ", with markers" : "");
    return s;
}

}  // namespace

MadeSong make_song(const Bytes& song, const std::string& song_name, const Bytes* instruments,
                   const std::string& instruments_name, const SongOptions& options) {
    MadeSong made;
    if (starts_with(song, "CTMF")) {
        // Options that only a conversion can honour are refused for a CMF file instead of being
        // ignored, before any work is done on it.
        if (instruments)
            throw SongError(song_name + ": is a CMF file, which carries its own instruments; " + instruments_name +
                            " is for MIDI songs.");
        if (options.max_seconds > 0)
            throw SongError(song_name + ": is a CMF file, which is kept byte for byte; --max-seconds cuts MIDI songs.");
        if (options.drop_drums)
            throw SongError(song_name +
                            ": is a CMF file, which is kept byte for byte; --drums drop is for MIDI songs.");
        // Running status past a meta event: the driver would stop there, so
        // the status bytes go in, unless the file is to be taken as it is.
        std::size_t repaired = 0;
        // With strict the bytes are taken unchanged and `repaired` stays 0, so the warning below
        // cannot appear.
        made.cmf = options.strict ? song : restore_running_status(song, repaired);
        // The check runs on the bytes that will be written, after any status bytes went in, so the
        // offsets and sizes it reports fit the output and not the input.
        made.checked = check_cmf(made.cmf, song_name, options.strict);
        const CmfInfo& info = *made.checked;
        if (repaired)
            made.warnings.push_back(song_name + ": " +
                                    (repaired == 1 ? std::string("an event") : std::to_string(repaired) + " events") +
                                    " of the music block had no status byte after a meta or system-exclusive event, "
                                    "which ends running status, so the FM driver would stop the song there; mksong "
                                    "wrote the status byte in (--strict takes the file as it is or stops).");
        made.warnings.insert(made.warnings.end(), info.warnings.begin(), info.warnings.end());
        return made;
    }
    if (starts_with(song, "MThd")) {
        // Read first because the conversion needs the patches; its warnings also come first in the
        // list, ahead of those of the conversion.
        InstrumentSet set =
            instruments ? read_instrument_file(*instruments, instruments_name, options.strict) : builtin_instruments();
        ConvertOptions convert;
        convert.strict = options.strict;
        convert.drop_drums = options.drop_drums;
        convert.max_seconds = options.max_seconds;
        MadeCmf m = midi_to_cmf(song, song_name, set, convert);
        made.cmf = std::move(m.cmf);
        made.warnings = set.warnings;
        made.warnings.insert(made.warnings.end(), m.warnings.begin(), m.warnings.end());
        // Taken while m.summary is still whole, since the summary is moved out below. run_mksong
        // builds the same line again to recognise this warning, so it must go into the list
        // unaltered.
        std::string changed = changes_line(m.summary);
        if (!changed.empty()) made.warnings.push_back(changed);
        made.summary = std::move(m.summary);
        return made;
    }
    // A RIFF file has its tag in bytes 0 to 3, a length in 4 to 7 and its form type in 8 to 11,
    // hence the 12 bytes needed before the type can be compared.
    if (starts_with(song, "RIFF") && song.size() >= 12 && std::memcmp(song.data() + 8, "RMID", 4) == 0)
        throw SongError(song_name + ": is a RIFF MIDI file; save it as a Standard MIDI File (.mid).");
    // Tested before the general refusal, which would have no first bytes to quote.
    if (song.empty()) throw SongError(song_name + ": is empty; a song is a MIDI file or a CMF file.");
    throw SongError(song_name + ": is neither a MIDI file nor a CMF file (it starts with " + starts_with_hex(song) +
                    ").");
}

Bytes make_song(const Bytes& song, const std::string& song_name, const Bytes* instruments,
                const std::string& instruments_name, std::vector<std::string>& warnings) {
    MadeSong made = make_song(song, song_name, instruments, instruments_name, SongOptions{});
    // Reached only when the song was made: if make_song throws, the caller's list is left as it
    // was.
    warnings.insert(warnings.end(), made.warnings.begin(), made.warnings.end());
    // The move is spelled out because a member of a local is not moved from by a plain return.
    return std::move(made.cmf);
}

tools::OptionTable mksong_options() { return kOptions; }

SongOptions song_options(const tools::Arguments& args) {
    SongOptions options;
    options.strict = args.flags.count("--strict") != 0;
    options.drop_drums = args.value("--drums") == "drop";
    if (args.has("--max-seconds")) {
        // Kept in a named string because `end` points into its characters.
        const std::string value = args.value("--max-seconds");
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // The whole value must be a number: "90.5" passes, while "90s" leaves `end` on the s.
        // Writing the test as !(seconds > 0) also refuses NaN, for which every comparison is
        // false, and the upper limit stops infinity.
        if (value.empty() || *end != '\0' || !(seconds > 0) || seconds > 1e7)
            throw tools::UsageError("--max-seconds takes a number of seconds above 0, not " + value + ".");
        options.max_seconds = seconds;
    }
    return options;
}

int run_mksong(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    tools::Arguments arguments;
    SongOptions options;
    // Only usage errors are caught here; they add the usage text and give status 2, while failures
    // in the work further down give 1.
    try {
        arguments = tools::read_arguments(args, kOptions);
        options = song_options(arguments);
    } catch (const tools::UsageError& e) {
        err << "mksong: " << e.what() << "\n" << usage();
        return 2;
    }
    // Comes before the operands are counted, so that asking for help without naming files succeeds
    // and prints to `out`.
    if (arguments.help) {
        out << usage();
        return 0;
    }
    const bool check_only = arguments.flags.count("--check") != 0;
    const std::string instruments_path = arguments.value("--instruments");
    const std::vector<std::string>& files = arguments.operands;
    if (files.size() != (check_only ? 1u : 2u)) {
        err << usage();
        return 2;
    }
    try {
        Bytes song = tools::read_input_file(files[0], tools::Input::song);
        Bytes instruments;
        if (!instruments_path.empty())
            instruments = tools::read_input_file(instruments_path, tools::Input::instruments);
        // A null pointer, not empty bytes, selects the built-in set. An instrument file that was
        // named but holds nothing therefore still goes to its reader.
        MadeSong made =
            make_song(song, files[0], instruments_path.empty() ? nullptr : &instruments, instruments_path, options);
        if (check_only) {
            // Exactly one of the two is set by make_song, so without a summary `checked` can be
            // dereferenced.
            if (made.summary)
                out << check_report(*made.summary, made.cmf.size());
            else
                out << files[0] << ": " << summary(*made.checked, made.cmf.size());
            // The report holds what the conversion changed; the rest is said as a conversion says it.
            for (const std::string& w : made.warnings)
                if (!made.summary || w != changes_line(*made.summary)) err << "mksong: warning: " << w << '\n';
        } else {
            std::vector<std::string> inputs{files[0]};
            if (!instruments_path.empty()) inputs.push_back(instruments_path);
            tools::write_files_atomically({{files[1], made.cmf}}, inputs);
            // Said only once the file is written: a failed write throws past this line to the
            // handler below.
            if (made.summary) out << "mksong: " << played_line(*made.summary) << '\n';
            for (const std::string& w : made.warnings) err << "mksong: warning: " << w << '\n';
        }
    } catch (const std::exception& e) {
        err << "mksong: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace song
