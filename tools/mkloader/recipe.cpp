// recipe.cpp - the steps from the user's files to the loader's bytes.
#include "tools/mkloader/recipe.h"

#include <array>
#include <exception>
#include <set>
#include <thread>
#include <utility>

#include "assets/asset_format.h"
#include "assets/far_image.h"
#include "fmdriver/midi.h"
#include "tools/assetpack/asset_checks.h"
#include "tools/common/input_files.h"
#include "tools/mzlink/mz_image.h"
#include "tools/picture/imaging.h"

namespace recipe {

namespace {

// A step's lines, as its tool prints them, and whether it failed.
struct Log {
    std::vector<std::string> lines;
    unsigned warnings = 0;
    bool failed = false;

    void warn(const char* tool, const std::vector<std::string>& said) {
        for (const std::string& w : said) lines.push_back(std::string(tool) + ": warning: " + w);
        warnings += unsigned(said.size());
    }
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

SongFacts cmf_facts(const song::CmfInfo& info) {
    SongFacts f;
    f.seconds = double(info.restart_tick ? *info.restart_tick : info.end_tick) / info.ticks_per_second;
    f.voices = info.most_voices;
    for (const song::CmfEvent& e : info.events)
        if (midi::kind_of(e.status) == midi::kController && e.data1 == cmf::kRhythmModeController && e.data2)
            f.drums = true;
    return f;
}

struct Converted {
    picture::Conversion picture;
    endscreen::Conversion art;
    song::MadeSong song;
};

// What each of the user's files is called, or ours when none is given.
struct Names {
    std::string picture, art, message, song, instruments;
};

// Our song keeps its own patches unless others are given.
bool our_instruments(const Files& files) { return files.song.empty() && files.instruments.empty(); }

Names names_of(const Files& files, const Own& own) {
    return {files.picture.empty() ? kOwnTitle : files.picture, files.art.empty() ? kOwnArt : files.art,
            files.message.empty() ? kOwnMessage : files.message,
            files.song.empty() ? "our own song (" + own.song_score + ")" : files.song,
            our_instruments(files) ? kOwnInstruments : files.instruments};
}

// Our title is taken as the build made it, unless picture options ask for
// it to be converted again.
void convert_picture(const Files& files, const Settings& settings, const Own& own, const Names& names, Converted& out,
                     Log& log) {
    logged(log, "mkpicture", [&] {
        if (files.picture.empty() && !settings.title_options) {
            out.picture.picture = picture::convert_raw(own.title_bands, own.title_palette);
            out.picture.source.width = picture::kWidth;
            out.picture.source.height = picture::kHeight;
            return;
        }
        picture::ConvertOptions options = settings.picture;
        // --strict is about the user's files: our title is drawn in true
        // colour and quantized, whatever the options.
        if (files.picture.empty()) options.strict = false;
        const std::string path = files.picture.empty() ? own.title : files.picture;
        out.picture =
            picture::convert_picture(tools::read_input_file(path, tools::Input::picture), names.picture, options);
        log.lines.push_back("mkpicture: " + out.picture.summary);
        log.warn("mkpicture", out.picture.warnings);
    });
}

void convert_art(const Files& files, const Settings& settings, const Own& own, const Names& names, Converted& out,
                 Log& log) {
    logged(log, "mkscreen", [&] {
        out.art = files.art.empty()
                      ? endscreen::convert(tools::read_input_file(own.art, tools::Input::art), names.art, settings.art)
                      : endscreen::convert_file(files.art, settings.art);
        log.warn("mkscreen", out.art.warnings);
    });
}

// Our song is made from its score's MIDI file as a user's is, with its own
// patches unless others are given.
void convert_song(const Files& files, const Settings& settings, const Own& own, const Names& names, Converted& out,
                  Log& log) {
    logged(log, "mksong", [&] {
        const std::string song = files.song.empty() ? own.song : files.song;
        const std::string instruments = our_instruments(files) ? own.song_instruments : files.instruments;
        const Bytes bank =
            instruments.empty() ? Bytes{} : tools::read_input_file(instruments, tools::Input::instruments);
        out.song = song::make_song(tools::read_input_file(song, tools::Input::song), names.song,
                                   instruments.empty() ? nullptr : &bank, names.instruments, settings.song);
        if (out.song.summary) log.lines.push_back("mksong: " + song::played_line(*out.song.summary));
        log.warn("mksong", out.song.warnings);
    });
}

}  // namespace

Made make_loader(const Files& files, const Settings& settings, const Own& own, std::ostream& said) {
    // libvips starts on this thread, before the picture's own.
    picture::start_imaging();
    const Names names = names_of(files, own);
    Converted c;
    std::array<Log, 3> logs;
    {
        std::jthread picture_thread([&] { convert_picture(files, settings, own, names, c, logs[0]); });
        std::jthread art_thread([&] { convert_art(files, settings, own, names, c, logs[1]); });
        convert_song(files, settings, own, names, c, logs[2]);
    }
    std::set<Step> failed;
    const Step steps[] = {Step::picture, Step::art, Step::song};
    Made made;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        for (const std::string& line : logs[i].lines) said << line << '\n';
        if (logs[i].failed) failed.insert(steps[i]);
        made.warnings += logs[i].warnings;
    }
    said.flush();
    if (!failed.empty()) throw StepsFailed(failed);

    Log pack;
    logged(pack, "assetpack", [&] {
        // Each named by the file it was made from.
        const std::string message = files.message.empty() ? own.message : files.message;
        assets::FarImageParts parts;
        parts.message = {names.message, tools::read_input_file(message, tools::Input::message)};
        const picture::Picture& p = c.picture.picture;
        parts.palette = {names.picture, Bytes(p.palette.begin(), p.palette.end())};
        parts.end_screen = {names.art, Bytes(c.art.image.begin(), c.art.image.end())};
        parts.song = {names.song, c.song.cmf};
        parts.driver = {own.driver, tools::read_input_file(own.driver, tools::Input::program)};
        parts.bands = {names.picture, p.pixels};
        std::vector<std::string> warnings;
        assets::Packed packed = assets::pack_far_image(parts, settings.message, warnings);
        made.far_image = std::move(packed.image);
        made.message_taken_as = packed.message_taken_as;
        if (!packed.message_note.empty()) pack.lines.push_back("assetpack: " + packed.message_note);
        pack.warn("assetpack", warnings);
    });
    made.warnings += pack.warnings;
    for (const std::string& line : pack.lines) said << line << '\n';
    said.flush();
    if (pack.failed) throw StepsFailed({Step::message});

    const mz::ProgramCode code = mz::read_program_code(own.code_elf, own.code_bin);
    made.exe = mz::make_exe(code, own.code_elf, made.far_image, "the far part");
    made.picture = c.picture.source;
    made.colours = picture::colours_on_screen(c.picture.picture);
    made.art_changed = !c.art.warnings.empty();
    const far_image::Layout layout = far_image::read_layout(made.far_image, "the far part");
    made.message_bytes = layout.assets[asset_format::kMessage].bytes;
    made.song = c.song.summary ? SongFacts{names.song, double(c.song.summary->pass_ticks()) / song::kTicksPerSecond,
                                           c.song.summary->most_voices, c.song.summary->rhythm_mode}
                               : cmf_facts(*c.song.checked);
    made.song.name = names.song;
    made.song_summary = std::move(c.song.summary);
    return made;
}

}  // namespace recipe
