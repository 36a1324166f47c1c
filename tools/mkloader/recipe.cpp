// recipe.cpp - the steps from the user's files to the loader's bytes.
#include "tools/mkloader/recipe.h"

#include <array>
#include <exception>
#include <set>
#include <thread>
#include <utility>

#include "assets/asset_format.h"
#include "assets/far_image.h"
#include "tools/assetpack/asset_checks.h"
#include "tools/common/input_files.h"
#include "tools/mzlink/mz_image.h"
#include "tools/picture/imaging.h"

namespace recipe {

namespace {

// A step's lines, as its tool prints them, and whether it failed.
struct Log {
    std::vector<std::string> lines;
    bool failed = false;
};

// Runs `work`, keeping its error as its tool's last line.
template <typename Work>
void logged(Log& log, const char* tool, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log.lines.push_back(std::string(tool) + ": " + e.what());
        log.failed = true;
    }
}

// The colours the screen shows: distinct palette entries among the pixels.
unsigned colours_shown(const picture::Picture& p) {
    std::array<bool, 256> used{};
    for (std::uint8_t index : p.pixels) used[index] = true;
    std::set<std::array<std::uint8_t, 3>> colours;
    for (unsigned i = 0; i < 256; ++i)
        if (used[i]) colours.insert({p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]});
    return unsigned(colours.size());
}

SongFacts cmf_facts(const song::CmfInfo& info) {
    SongFacts f;
    f.seconds = double(info.restart_tick ? *info.restart_tick : info.end_tick) / info.ticks_per_second;
    f.voices = info.most_voices;
    for (const song::CmfEvent& e : info.events)
        if ((e.status & 0xF0) == 0xB0 && e.data1 == cmf::kRhythmModeController && e.data2) f.drums = true;
    return f;
}

struct Converted {
    picture::Conversion picture;
    endscreen::Conversion art;
    song::MadeSong song;
};

void convert_picture(const Files& files, const Settings& settings, const Own& own, Converted& out, Log& log) {
    logged(log, "mkpicture", [&] {
        picture::ConvertOptions options = settings.picture;
        // --strict is about the user's files: our title is drawn in true
        // colour and quantized, whatever the options.
        if (files.picture.empty()) options.strict = false;
        out.picture = picture::convert_picture(files.picture.empty() ? own.title : files.picture, options);
        log.lines.push_back("mkpicture: " + out.picture.summary);
        for (const std::string& w : out.picture.warnings) log.lines.push_back("mkpicture: warning: " + w);
    });
}

void convert_art(const Files& files, const Settings& settings, const Own& own, Converted& out, Log& log) {
    logged(log, "mkscreen", [&] {
        out.art = endscreen::convert_file(files.art.empty() ? own.art : files.art, settings.art);
        for (const std::string& w : out.art.warnings) log.lines.push_back("mkscreen: warning: " + w);
    });
}

// Our song is made from its score's MIDI file as a user's is, with its own
// patches unless others are given.
void convert_song(const Files& files, const Settings& settings, const Own& own, Converted& out, Log& log) {
    logged(log, "mksong", [&] {
        const std::string song = files.song.empty() ? own.song : files.song;
        const std::string instruments =
            files.song.empty() && files.instruments.empty() ? own.song_instruments : files.instruments;
        const Bytes bank = instruments.empty() ? Bytes{} : tools::read_input_file(instruments, "an instrument file");
        out.song = song::make_song(tools::read_input_file(song, "a song"), song, instruments.empty() ? nullptr : &bank,
                                   instruments, settings.song);
        if (out.song.summary) log.lines.push_back("mksong: " + song::played_line(*out.song.summary));
        for (const std::string& w : out.song.warnings) log.lines.push_back("mksong: warning: " + w);
    });
}

}  // namespace

Made make_loader(const Files& files, const Settings& settings, const Own& own, std::ostream& said) {
    // libvips starts on this thread, before the picture's own.
    picture::start_imaging();
    Converted c;
    std::array<Log, 3> logs;
    {
        std::jthread picture_thread([&] { convert_picture(files, settings, own, c, logs[0]); });
        std::jthread art_thread([&] { convert_art(files, settings, own, c, logs[1]); });
        convert_song(files, settings, own, c, logs[2]);
    }
    std::set<Step> failed;
    const Step steps[] = {Step::picture, Step::art, Step::song};
    for (std::size_t i = 0; i < logs.size(); ++i) {
        for (const std::string& line : logs[i].lines) said << line << '\n';
        if (logs[i].failed) failed.insert(steps[i]);
    }
    said.flush();
    if (!failed.empty()) throw StepsFailed(failed);

    Made made;
    Log pack;
    logged(pack, "assetpack", [&] {
        // Each named by the file it was made from.
        const std::string message = files.message.empty() ? own.message : files.message;
        const std::string picture = files.picture.empty() ? own.title : files.picture;
        assets::FarImageParts parts;
        parts.message = {message, tools::read_input_file(message, "a message")};
        const picture::Picture& p = c.picture.picture;
        parts.palette = {picture, Bytes(p.palette.begin(), p.palette.end())};
        parts.end_screen = {files.art.empty() ? own.art : files.art, Bytes(c.art.image.begin(), c.art.image.end())};
        parts.song = {files.song.empty() ? own.song : files.song, c.song.cmf};
        parts.driver = {own.driver, tools::read_input_file(own.driver, "the FM driver's image")};
        parts.bands = {picture, p.pixels};
        std::vector<std::string> warnings;
        assets::Packed packed = assets::pack_far_image(parts, settings.message, warnings);
        made.far_image = std::move(packed.image);
        made.message_taken_as = packed.message_taken_as;
        if (!packed.message_note.empty()) pack.lines.push_back("assetpack: " + packed.message_note);
        for (const std::string& w : warnings) pack.lines.push_back("assetpack: warning: " + w);
    });
    for (const std::string& line : pack.lines) said << line << '\n';
    said.flush();
    if (pack.failed) throw StepsFailed({Step::message});

    const mz::ProgramCode code = mz::read_program_code(own.code_elf, own.code_bin);
    made.exe = mz::make_exe(code, own.code_elf, made.far_image, "the far part");
    made.picture = c.picture.source;
    made.colours = colours_shown(c.picture.picture);
    made.art_changed = !c.art.warnings.empty();
    const far_image::Layout layout = far_image::read_layout(made.far_image, "the far part");
    made.message_bytes = layout.assets[asset_format::kMessage].bytes;
    made.song = c.song.summary ? SongFacts{double(c.song.summary->pass_ticks()) / song::kTicksPerSecond,
                                           c.song.summary->most_voices, c.song.summary->rhythm_mode}
                               : cmf_facts(*c.song.checked);
    return made;
}

}  // namespace recipe
