// mkloader - a loader of one's own in one command: the user's picture, art,
// message and song through the recipe (recipe.h), the asset tools' own
// conversions in memory, put in front of the loader's code, which is built
// once and serves any assets.  The CMake build makes its LOADER.EXE with it
// too, handing the user's files over in an arguments file.
//
// Usage: see kUsage, mkloader_options.def and the tools' tables, whose
// options it hands on.  No compiler, linker or CMake is needed.  With
// --preview loader-sim records the show of the new loader (a video, or two
// stills), and with --web the loader goes into a folder that is a web page
// playing it (tools/web/).  The outputs are written together or not at all;
// an existing OUT.EXE stays as it was on failure, and on Ctrl-C, SIGTERM or
// SIGHUP too (tools/common/interruptions.h).  What it made is said once it
// is written.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "mkloader_paths.h"
#include "tools/assetpack/asset_checks.h"
#include "tools/common/command_line.h"
#include "tools/common/counted.h"
#include "tools/common/input_files.h"
#include "tools/common/interruptions.h"
#include "tools/common/output_files.h"
#include "tools/common/run_program.h"
#include "tools/endscreen/mkscreen_run.h"
#include "tools/mkloader/recipe.h"
#include "tools/picture/picture_options.h"
#include "tools/song/commands/mksong_run.h"
#include "tools/song/readers/time_map.h"
#include "tools/web/web_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUsage =
    "usage: mkloader [--picture F] [--art F] [--message F] [--song F]\n"
    "                [--instruments F] [-o OUT.EXE] [--web DIR] [--preview SHOW.mp4|.webm|.mov|.png]\n"
    "Makes a loader of your own from your files, with the loader's code as it\n"
    "was built and the asset tools' own conversions, in a second or two; the\n"
    "CMake build makes its loader the same way.  An option left out (or an\n"
    "empty name) means the loader's own asset, as in the build: our title, art,\n"
    "message, and our song with its own patches.  Our title is taken as the\n"
    "build made it, unless --fit, --dither or --background is given without\n"
    "--picture: then it is converted again with them, as a picture of yours is.\n"
    "\n"
    "-o, --far-image and --preview write through a FIFO, a terminal or /dev/null\n"
    "(-o /dev/null: a dry run), and through a symbolic link to the file it leads\n"
    "to; a folder, a socket or another device is refused, as is any file mkloader\n"
    "reads, its own included.\n"
    "\n";

constexpr const char* kUsageEnd =
    "Prints what it made, once it is written: the picture's size and colours on\n"
    "screen, the art's rows on screen, the message, the song's length, voices\n"
    "and drums, and OUT.EXE's size with the number of warnings above.  The\n"
    "tools' warnings and errors name the file; nothing is written on failure,\n"
    "nor when mkloader is stopped by Ctrl-C, SIGTERM or SIGHUP.\n";

constexpr tools::Option kOwnOptions[] = {
#include "tools/mkloader/mkloader_options.def"
};

// The asset tools whose options mkloader hands on, in the order their
// lines are printed.
struct Tool {
    const char* name;
    tools::OptionTable (*options)();
};
const Tool kTools[] = {{"mkpicture", picture::mkpicture_options},
                       {"mkscreen", endscreen::mkscreen_options},
                       {"mksong", song::mksong_options},
                       {"assetpack", assets::assetpack_options}};
enum ToolIndex { kPicture, kArt, kSong, kMessage };

// mkloader's own options and, under mkloader's names, the tools'.
const std::vector<tools::Option>& all_options() {
    static const std::vector<tools::Option> options = [] {
        std::vector<tools::Option> all(std::begin(kOwnOptions), std::end(kOwnOptions));
        for (const Tool& tool : kTools)
            for (tools::Option o : tool.options())
                if (*o.mkloader) all.push_back({o.mkloader, o.value, o.spelling, o.mkloader, o.cmake, o.help});
        return all;
    }();
    return options;
}

std::string usage() {
    std::string s = kUsage + tools::options_help(kOwnOptions) + "\nHanded on to the tools:\n";
    for (const Tool& tool : kTools)
        for (const tools::Option& o : tool.options()) {
            if (!*o.mkloader) continue;
            std::string shown = o.mkloader;
            if (o.value != tools::Value::flag) shown += std::string(" ") + o.spelling;
            s += tools::option_help_line(shown, std::string(o.help) + " (" + tool.name + " " + tools::long_name(o) + ")");
        }
    return s + "\n" + kUsageEnd;
}

[[noreturn]] void usage_error(const std::string& why) {
    std::fprintf(stderr, "mkloader: %s\nRun mkloader --help for the options.\n", why.c_str());
    std::exit(2);
}

// The options mkloader was given for `tool`, under the tool's names; its
// --strict stands for each tool's.
tools::Arguments handed_to(const Tool& tool, const tools::Arguments& given) {
    tools::Arguments a;
    for (const tools::Option& o : tool.options()) {
        if (!*o.mkloader) continue;
        const std::string theirs = tools::long_name(o);
        if (given.flags.count(o.mkloader) || (theirs == "--strict" && given.flags.count("--strict")))
            a.flags.insert(theirs);
        else if (given.values.count(o.mkloader))
            a.values[theirs] = given.values.at(o.mkloader);
    }
    return a;
}

// What the tool was handed, as its own command line would say it.
std::string said_to(const Tool& tool, const tools::Arguments& handed) {
    std::string s;
    for (const tools::Option& o : tool.options()) {
        const std::string theirs = tools::long_name(o);
        if (handed.flags.count(theirs)) s += " " + theirs;
        if (handed.values.count(theirs) && o.value != tools::Value::file) s += " " + theirs + " " + handed.value(theirs);
    }
    return s.empty() ? s : "," + s;
}

// What --preview makes, told by its extension.
enum class Preview { none, video, stills };

// What loader-sim --stills names its two pictures.
constexpr const char* kStillPicture = "picture.png";
constexpr const char* kStillEnd = "end.png";

// The second still, the end screen, beside the first: shot.png, shot-end.png.
std::string end_still(const std::string& first) {
    fs::path p(first);
    return p.replace_filename(p.stem().string() + "-end" + p.extension().string()).string();
}

struct Options {
    recipe::Files files;
    recipe::Settings settings;
    std::string output, far_image, preview, web;
    Preview preview_kind = Preview::none;
    std::string from_file;  // the arguments file, when the CMake build runs it
    std::string handed[4];  // what each tool was handed, for the summary
};

Options parse(int argc, char** argv) {
    tools::Arguments given;
    Options o;
    try {
        given = tools::read_arguments(argc, argv, all_options());
        if (given.help) {
            std::fputs(usage().c_str(), stdout);
            std::exit(0);
        }
        const tools::Arguments handed[] = {handed_to(kTools[kPicture], given), handed_to(kTools[kArt], given),
                                           handed_to(kTools[kSong], given), handed_to(kTools[kMessage], given)};
        o.settings.picture = picture::convert_options(handed[kPicture]);
        o.settings.title_options = !handed[kPicture].values.empty();
        o.settings.art = endscreen::screen_options(handed[kArt]);
        o.settings.song = song::song_options(handed[kSong]);
        o.settings.message = assets::message_options(handed[kMessage]);
        for (int t = kPicture; t <= kMessage; ++t) o.handed[t] = said_to(kTools[t], handed[t]);
    } catch (const tools::UsageError& e) {
        usage_error(e.what());
    }
    if (!given.operands.empty()) usage_error("there is no option " + given.operands[0] + "; name the loader with -o.");
    o.files = {given.value("--picture"), given.value("--art"), given.value("--message"), given.value("--song"),
               given.value("--instruments")};
    o.output = given.value("--output");
    o.far_image = given.value("--far-image");
    o.preview = given.value("--preview");
    o.web = given.value("--web");
    o.from_file = given.arguments_file;
    if (o.output.empty() && o.web.empty())
        usage_error("name the loader to write with -o OUT.EXE, or a page's folder with --web DIR.");
    if (!o.preview.empty()) {
        std::string ext = fs::path(o.preview).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".png")
            o.preview_kind = Preview::stills;
        else if (ext == ".mp4" || ext == ".webm" || ext == ".mov")
            o.preview_kind = Preview::video;
        else
            usage_error("--preview: " + o.preview +
                        ": the name must end in .mp4, .webm or .mov (a video), or .png (two stills).");
    }
    return o;
}

// Where loader-sim and the loader's own files are: beside mkloader as
// installed (bin/ and share/copper-wren/ as a rule), or in the build tree.
class Resources {
public:
    Resources() {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        const fs::path share = (self.parent_path() / mkloader_paths::kShareFromBin).lexically_normal();
        if (!ec && fs::exists(share / "loader.elf")) {
            bin_ = self.parent_path();
            share_ = share;
            installed_ = true;
        }
    }
    std::string tool(const char* name) const { return installed_ ? (bin_ / name).string() : build_path(name); }
    std::string data(const char* name) const { return installed_ ? (share_ / name).string() : build_path(name); }
    recipe::Own own() const {
        return {data("title.png"),       data("title_bands.bin"),     data("title_palette.bin"),
                data("endscreen.ans"),   data("no_svga_message.txt"), data("default_song.mid"),
                data("instruments.txt"), mkloader_paths::kSongScore,  data("fm_driver.bin"),
                data("loader.elf"),      data("loader.bin")};
    }
    // What no output may be: what mkloader reads and runs, and itself.
    // Installed, the whole of its data folder.
    std::vector<std::string> own_files() const {
        std::vector<std::string> files;
        std::error_code ec;
        files.push_back(fs::read_symlink("/proc/self/exe", ec).string());
        if (installed_) {
            files.push_back(share_.string());
            files.push_back(tool("loader-sim"));
        } else {
            for (const auto& p : mkloader_paths::kBuildPaths) files.push_back(p.path);
        }
        return files;
    }

private:
    static std::string build_path(const char* name) {
        for (const auto& p : mkloader_paths::kBuildPaths)
            if (std::strcmp(p.name, name) == 0) return p.path;
        throw std::logic_error(std::string("no build path for ") + name);
    }
    fs::path bin_, share_;
    bool installed_ = false;
};

// The user's files by the option that names them, with the step they feed
// and the kind of input each is read as.
struct Input {
    const char* option;
    const std::string* path;
    recipe::Step step;
    tools::Input kind;
};

std::vector<Input> inputs_of(const Options& o) {
    return {{"--picture", &o.files.picture, recipe::Step::picture, tools::Input::picture},
            {"--art", &o.files.art, recipe::Step::art, tools::Input::art},
            {"--message", &o.files.message, recipe::Step::message, tools::Input::message},
            {"--song", &o.files.song, recipe::Step::song, tools::Input::song},
            {"--instruments", &o.files.instruments, recipe::Step::song, tools::Input::instruments}};
}

// Said before any work, naming the option.
void check_files(const Options& o, const Resources& res, std::vector<std::string>& inputs,
                 std::vector<std::string>& outputs) {
    for (const Input& in : inputs_of(o)) {
        const std::string& path = *in.path;
        if (path.empty()) continue;
        if (const std::string problem = tools::input_problem(path, in.kind); !problem.empty())
            throw std::runtime_error(std::string(in.option) + ": " + path + " " + problem + ".");
        inputs.push_back(path);
    }
    for (const std::string* out : {&o.output, &o.far_image, &o.preview})
        if (!out->empty()) outputs.push_back(*out);
    if (o.preview_kind == Preview::stills) outputs.push_back(end_still(o.preview));
    tools::check_output_names(outputs, inputs);
    const std::vector<std::string> own = res.own_files();
    for (const std::string& out : outputs)
        for (const std::string& file : own)
            if (tools::same_file(out, file) || tools::lies_within(out, file))
                throw std::runtime_error(out + ": this is mkloader's own " + file +
                                         ", which every run reads; name another output file.");
    if (!o.web.empty()) {
        std::vector<std::string> files = inputs;
        files.insert(files.end(), outputs.begin(), outputs.end());
        files.insert(files.end(), own.begin(), own.end());
        web::check_folder(o.web, res.data("web"), files);
    }
    for (const std::string& out : outputs) {
        if (files::output_target(out).stream) continue;
        const fs::path folder = fs::path(out).parent_path();
        std::error_code ec;
        if (!folder.empty() && !fs::is_directory(folder, ec))
            throw std::runtime_error(out + ": cannot be written; its folder " + folder.string() + " does not exist.");
    }
}

// For the CMake build: which of its LOADER_* options named the files of the
// steps that failed, since the tools' messages name only the files.
void name_build_options(const Options& o, const std::set<recipe::Step>& failed) {
    std::vector<std::string> named;
    for (const Input& in : inputs_of(o)) {
        if (in.path->empty() || !failed.count(in.step)) continue;
        const tools::Option* option = tools::find_option(all_options(), in.option);
        if (option && *option->cmake) named.push_back(std::string(option->cmake) + " (" + *in.path + ")");
    }
    if (named.empty()) return;
    std::string list;
    for (std::size_t i = 0; i < named.size(); ++i) list += (i ? " and " : "") + named[i];
    std::fprintf(stderr, "The build stopped at the file%s of %s.\n", named.size() == 1 ? "" : "s", list.c_str());
}

// "1 colour", "245 colours".
std::string counted(std::uint64_t n, const char* one, const char* many) {
    return tools::counted(n) + " " + (n == 1 ? one : many);
}

// The song's line: a MIDI song's as its conversion writes it (the cut, the
// counts after it, the bank), a CMF song's from its check.
std::string song_line(const recipe::Made& made) {
    if (made.song_summary) return song::song_line(*made.song_summary);
    const recipe::SongFacts& s = made.song;
    return "song: " + s.name + ", " + song::clock_time(s.seconds) + " a pass, " +
           (s.voices ? "at most " + counted(unsigned(s.voices), "voice", "voices") : std::string("no melodic voices")) +
           (s.drums ? ", drums (the chip's rhythm mode)" : ", no drums");
}

// What was made, once it is written: a line an asset, then the loader's.
void print_summary(const Options& o, const recipe::Made& made, double seconds) {
    const recipe::Files& f = o.files;
    std::printf("picture: %s, %d x %d%s, %s on screen\n", f.picture.empty() ? recipe::kOwnTitle : f.picture.c_str(),
                made.picture.width, made.picture.height, o.handed[kPicture].c_str(),
                counted(made.colours, "colour", "colours").c_str());
    // The art's rows on screen: 23 from the first.
    const int first = o.settings.art.first_row;
    std::printf("art: %s, rows %d-%d on screen%s, %s\n", f.art.empty() ? "our own" : f.art.c_str(), first,
                first + int(asset_format::kTextRows) - 3, o.handed[kArt].c_str(),
                made.art_changed ? "with mkscreen's warnings above" : "taken as it is");
    std::printf("message: %s, %s, %s\n", f.message.empty() ? "our own" : f.message.c_str(),
                counted(made.message_bytes, "byte", "bytes").c_str(), made.message_taken_as.c_str());
    std::printf("%s\n", song_line(made).c_str());
    const std::string exe = o.output.empty() ? (fs::path(o.web) / web::kExeName).string() : o.output;
    const std::string warned =
        made.warnings ? ", " + counted(made.warnings, "warning", "warnings") + " above" : std::string();
    std::printf("%s: %s, made in %.2f s%s\n", exe.c_str(), counted(made.exe.size(), "byte", "bytes").c_str(), seconds,
                warned.c_str());
}

// A file the preview made, where loader-sim put it, and what its line
// says of it.
struct Previewed {
    std::string path, made_as;
    std::string what;
    Bytes bytes;
};

// The show as loader-sim plays it, in a scratch folder of its own that a
// signal takes away too.  A video: the song starts when the wipe is done,
// under a second in, and Esc comes once it has played through.  Stills:
// the picture as the wipe leaves it, and the end screen after exit.
std::vector<Previewed> record_preview(const Options& o, const Resources& res, const recipe::Made& made) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/mkloader.XXXXXX";
    struct Scratch {
        std::optional<tools::RemovedOnSignal> guard;
        fs::path path;
        ~Scratch() {
            std::error_code ec;
            if (!path.empty()) fs::remove_all(path, ec);
        }
    } scratch;
    tools::without_interruption([&] {
        if (!::mkdtemp(folder.data()))
            throw std::runtime_error(folder + ": cannot make a scratch folder (" + std::strerror(errno) + ").");
        scratch.path = folder;
        scratch.guard.emplace(folder);
    });
    const std::string exe = (scratch.path / "LOADER.EXE").string();
    tools::write_files_atomically({{exe, made.exe}});
    std::vector<std::string> args{"--exe", exe, "--quiet"};
    std::vector<Previewed> made_files;
    char key[32] = "";
    const double esc = std::min(made.song.seconds + 1.0, 120.0);
    if (o.preview_kind == Preview::video) {
        std::snprintf(key, sizeof key, "%.2f:esc", esc);
        const std::string video = (scratch.path / ("preview" + fs::path(o.preview).extension().string())).string();
        args.insert(args.end(), {"--sb", "220", "--key", key, "--video", video});
        char what[64];
        std::snprintf(what, sizeof what, "the show to Esc at %.1f s", esc);
        made_files.push_back({o.preview, video, what, {}});
    } else {
        args.insert(args.end(), {"--stills", scratch.path.string()});
        made_files.push_back(
            {o.preview, (scratch.path / kStillPicture).string(), "the picture as the wipe leaves it", {}});
        made_files.push_back(
            {end_still(o.preview), (scratch.path / kStillEnd).string(), "the end screen as the loader leaves it", {}});
    }
    const tools::ProgramRun run = tools::run_program(res.tool("loader-sim"), args);
    std::fputs(run.out.c_str(), stderr);
    std::fputs(run.err.c_str(), stderr);
    if (run.status != 0)
        throw std::runtime_error(res.tool("loader-sim") + (run.signal ? " was stopped by a signal." : " failed."));
    for (Previewed& p : made_files) p.bytes = tools::read_input_file(p.made_as, tools::Input::recording);
    return made_files;
}

int run(const Options& o) {
    const auto started = std::chrono::steady_clock::now();
    const Resources res;
    std::vector<std::string> inputs, outputs;
    check_files(o, res, inputs, outputs);
    recipe::Made made;
    try {
        made = recipe::make_loader(o.files, o.settings, res.own(), std::cerr);
    } catch (const recipe::StepsFailed& e) {
        if (!o.from_file.empty()) name_build_options(o, e.steps());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::vector<Previewed> preview =
        o.preview_kind == Preview::none ? std::vector<Previewed>{} : record_preview(o, res, made);
    // The page is made beside its folder first and put in place with the
    // other outputs.
    std::optional<web::PageFolder> page;
    if (!o.web.empty()) page.emplace(o.web, made.exe, res.data("web"));
    std::vector<tools::OutputFile> out;
    if (!o.output.empty()) out.push_back({o.output, made.exe});
    if (!o.far_image.empty()) out.push_back({o.far_image, made.far_image});
    for (const Previewed& p : preview) out.push_back({p.path, p.bytes});
    tools::write_files_atomically(out, inputs, [&] {
        if (page) page->commit();
    });

    print_summary(o, made, seconds);
    for (const Previewed& p : preview)
        std::printf("%s: %s, %s\n", p.path.c_str(), p.what.c_str(), counted(p.bytes.size(), "byte", "bytes").c_str());
    if (page) {
        std::printf(
            "%s: a web page playing the loader, %s, %s; serve the folder (python3 -m "
            "http.server in it) or put it on a web host\n",
            o.web.c_str(), counted(page->file_count(), "file", "files").c_str(),
            counted(page->bytes(), "byte", "bytes").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tools::stop_cleanly_on_signals();
    const Options options = parse(argc, argv);
    int status = 1;
    try {
        status = run(options);
        if (status != 0) std::fputs("mkloader: no loader was made; nothing was written.\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkloader: %s\nmkloader: no loader was made; nothing was written.\n", e.what());
    }
    tools::exit_unless_stopped(status);
}
