// mkloader - a loader of one's own in one command: the user's picture, art,
// message and song through the same asset tools the build runs, put in
// front of the loader's code, which is built once and serves any assets.
//
// Usage: see kUsage.  No compiler, linker or CMake is needed: the asset
// tools run as processes with the same arguments the build gives them
// (never through a shell), and the .EXE is made by the MZ writer mzlink
// uses, so the bytes are the build's with the same files.  With --preview
// loader-sim records the show of the new loader, and with --web the loader
// goes into a folder that is a web page playing it (tools/web/).  The outputs
// are written together or not at all; an existing OUT.EXE stays as it was on
// failure.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "assets/asset_format.h"
#include "assets/far_image.h"
#include "fmdriver/midi.h"
#include "tools/song/cmf/cmf.h"
#include "mkloader_paths.h"
#include "tools/mzlink/mz_image.h"
#include "tools/common/output_files.h"
#include "tools/picture/file_io.h"
#include "tools/picture/picture_error.h"
#include "tools/picture/picture_read.h"
#include "tools/song/song_types.h"
#include "tools/song/readers/time_map.h"
#include "tools/web/web_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUsage =
    "usage: mkloader [--picture F] [--art F] [--message F] [--song F]\n"
    "                [--instruments F] [-o OUT.EXE] [--web DIR] [--preview OUT.mp4|.webm|.mov]\n"
    "Makes a loader of your own from your files, with the loader's code as it\n"
    "was built and the same asset tools, in a second or two; the bytes are the\n"
    "same as a CMake build's with the same files.  An option left out (or an\n"
    "empty name) means the loader's own asset, as in the build.\n"
    "  --picture F      the picture (what mkpicture reads; see mkpicture --help)\n"
    "  --art F          the end screen: ANSI art, or a 4,000-byte .bin cell image\n"
    "  --message F      what it prints without a Super VGA card, ending in $\n"
    "  --song F         a MIDI file or a CMF file\n"
    "  --instruments F  FM patches for a MIDI song: an IBK bank or a text list\n"
    "  -o, --output OUT.EXE  the loader to write\n"
    "  --web DIR        also (or instead) a folder that is a web page playing the\n"
    "                   loader in any browser, LOADER.EXE in it; serve it from any\n"
    "                   static web host.  An old page there is replaced.\n"
    "  --preview FILE   also record the show in loader-sim (a Sound Blaster at\n"
    "                   220h, Esc after one pass of the song, at most 120 s);\n"
    "                   .mp4, .webm or .mov\n"
    "%s"
    "Prints what it made: the picture's size and colours, the art's rows on\n"
    "screen, the song's length, voices and drums, and OUT.EXE's size.  The\n"
    "tools' warnings and errors name the file; nothing is written on failure.\n";

// The tools that take the user's files: mkpicture, mkscreen, mksong and
// assetpack (which takes the message).
enum Tool : unsigned { kPicture = 1, kArt = 2, kSong = 4, kMessage = 8 };
constexpr Tool kTools[] = {kPicture, kArt, kSong, kMessage};

// Options handed on to the asset tools as they are, one line each: the
// option (the same name as the tool's), the tools that get it, and whether
// a value follows.
struct PassThrough {
    const char* option;
    unsigned tools;
    bool has_value;
    const char* help;
};
const PassThrough kPassThrough[] = {
    {"--fit", kPicture, true, "contain, cover or stretch (mkpicture --fit)"},
    {"--dither", kPicture, true, "auto, on or off (mkpicture --dither)"},
    {"--cp437", kArt, false, "the art is CP437 (mkscreen --cp437)"},
    {"--utf8", kArt, false, "the art is UTF-8 (mkscreen --utf8)"},
    {"--rows", kArt, true, "the art's first row on screen, from 1 (mkscreen --rows)"},
    {"--crop", kArt, false, "cut art wider than 80 columns (mkscreen --crop)"},
    {"--drums", kSong, true, "drop: leave a MIDI song's drums out (mksong --drums)"},
    {"--max-seconds", kSong, true, "cut a long song at a bar line (mksong --max-seconds)"},
    {"--strict", kPicture | kArt | kMessage | kSong, false, "refuse what would need changing"},
};

struct Options {
    std::string picture, art, message, song, instruments, output, preview, web;
    // Per tool, the options handed on, in the order given.
    std::map<Tool, std::vector<std::string>> passed;

    std::vector<std::string> passed_to(Tool t) const {
        auto it = passed.find(t);
        return it == passed.end() ? std::vector<std::string>{} : it->second;
    }
    // The value given to a tool's option, or "".
    std::string value_of(Tool t, const char* option) const {
        const std::vector<std::string> p = passed_to(t);
        for (std::size_t i = 0; i + 1 < p.size(); ++i)
            if (p[i] == option) return p[i + 1];
        return "";
    }
};

[[noreturn]] void usage_error(const std::string& why) {
    std::fprintf(stderr, "mkloader: %s\nRun mkloader --help for the options.\n", why.c_str());
    std::exit(2);
}

std::string pass_through_help() {
    std::string s;
    for (const PassThrough& p : kPassThrough) {
        std::string left = std::string("  ") + p.option + (p.has_value ? " V" : "");
        left.resize(std::max<std::size_t>(left.size() + 1, 19), ' ');
        s += left + p.help + "\n";
    }
    return s;
}

Options parse(int argc, char** argv) {
    Options o;
    const std::pair<const char*, std::string*> files[] = {{"--picture", &o.picture},
                                                          {"--art", &o.art},
                                                          {"--message", &o.message},
                                                          {"--song", &o.song},
                                                          {"--instruments", &o.instruments},
                                                          {"--output", &o.output},
                                                          {"-o", &o.output},
                                                          {"--preview", &o.preview},
                                                          {"--web", &o.web}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value is taken as it is, so a file named "-x" works.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value.");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::printf(kUsage, pass_through_help().c_str());
            std::exit(0);
        }
        bool known = false;
        // An empty file name means the default, as an empty option does in
        // the build.
        for (const auto& [name, field] : files) {
            if (a != name) continue;
            *field = value();
            known = true;
        }
        for (const PassThrough& p : kPassThrough) {
            if (a != p.option) continue;
            const std::string v = p.has_value ? value() : "";
            for (Tool t : kTools) {
                if (!(p.tools & t)) continue;
                o.passed[t].push_back(a);
                if (p.has_value) o.passed[t].push_back(v);
            }
            known = true;
        }
        if (!known) usage_error("unknown option \"" + a + "\".");
    }
    if (o.output.empty() && o.web.empty())
        usage_error("name the loader to write with -o OUT.EXE, or a page's folder with --web DIR.");
    if (!o.preview.empty()) {
        std::string ext = fs::path(o.preview).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".mp4" && ext != ".webm" && ext != ".mov")
            usage_error("--preview: " + o.preview + ": the name must end in .mp4, .webm or .mov.");
    }
    return o;
}

// Where the tools and the loader's own files are: beside mkloader as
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

private:
    static std::string build_path(const char* name) {
        for (const auto& p : mkloader_paths::kBuildPaths)
            if (std::strcmp(p.name, name) == 0) return p.path;
        throw std::logic_error(std::string("no build path for ") + name);
    }
    fs::path bin_, share_;
    bool installed_ = false;
};

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read (" + std::strerror(errno) + ").");
    return {std::istreambuf_iterator<char>(in), {}};
}

// A path as a tool's argument: one that starts with "-" would be read as
// an option.
std::string as_argument(const std::string& path) { return path[0] == '-' ? "./" + path : path; }

void check_input(const char* option, const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw std::runtime_error(std::string(option) + ": " + path + " is a directory, not a file.");
    if (!fs::exists(path, ec)) throw std::runtime_error(std::string(option) + ": " + path + " does not exist.");
    if (::access(path.c_str(), R_OK) != 0)
        throw std::runtime_error(std::string(option) + ": " + path + " cannot be read (" + std::strerror(errno) + ").");
}

// A scratch folder for the tools' outputs, removed at the end whatever
// happens.
class WorkDir {
public:
    WorkDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mkloader.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            throw std::runtime_error(pattern + ": cannot make a scratch folder (" + std::strerror(errno) + ").");
        path_ = name.data();
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A tool run as a process with its own argv, its output kept until it ends
// so that tools running at once do not mix their lines.
class Process {
public:
    Process(std::vector<std::string> args, std::string log) : args_(std::move(args)), log_(std::move(log)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (std::string& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error) {
            pid_ = -1;
            throw std::runtime_error(args_[0] + ": cannot be run (" + std::strerror(error) + ").");
        }
    }
    ~Process() {
        if (pid_ > 0) wait();
    }

    // Waits; prints what the tool said on standard error; true if it
    // succeeded.
    bool wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        std::ifstream in(log_);
        said_.assign(std::istreambuf_iterator<char>(in), {});
        std::fputs(said_.c_str(), stderr);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        if (said_.empty() || WIFSIGNALED(status))
            std::fprintf(stderr, "mkloader: %s %s.\n", args_[0].c_str(),
                         WIFSIGNALED(status) ? "was stopped by a signal" : "failed and said nothing");
        return false;
    }
    const std::string& said() const { return said_; }

private:
    std::vector<std::string> args_;
    std::string log_;
    std::string said_;
    pid_t pid_ = -1;
};

// The picture's size, upright, as mkpicture read it from the file's header.
std::string picture_size(const std::string& path) {
    try {
        const picture::SourceInfo info = picture::inspect_picture(picture::read_whole_file(path), path);
        return std::to_string(info.width) + " x " + std::to_string(info.height);
    } catch (const picture::PictureError&) {
        return "";  // changed since mkpicture read it
    }
}

// The colours the screen shows: distinct palette entries among the pixels.
unsigned colours_shown(const Bytes& bands, const Bytes& palette) {
    std::array<bool, 256> used{};
    for (std::uint8_t p : bands) used[p] = true;
    std::set<std::array<std::uint8_t, 3>> colours;
    for (unsigned i = 0; i < 256; ++i)
        if (used[i]) colours.insert({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    return unsigned(colours.size());
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) of an insert.
std::string with_commas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string s;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

struct SongFacts {
    double seconds = 0;
    int voices = 0;
    bool drums = false;
};

SongFacts song_facts(const Bytes& cmf, const std::string& name) {
    const song::CmfInfo info = song::check_cmf(cmf, name);
    SongFacts f;
    f.seconds = double(info.end_tick) / info.ticks_per_second;
    f.voices = info.most_voices;
    // The rhythm-mode controller turns the chip's drums on.
    for (const song::CmfEvent& e : info.events)
        if (midi::kind_of(e.status) == midi::kController && e.data1 == cmf::kRhythmModeController && e.data2)
            f.drums = true;
    return f;
}

int run(const Options& o) {
    const Resources res;
    const auto started = std::chrono::steady_clock::now();
    const std::pair<const char*, const std::string*> inputs[] = {{"--picture", &o.picture},
                                                                 {"--art", &o.art},
                                                                 {"--message", &o.message},
                                                                 {"--song", &o.song},
                                                                 {"--instruments", &o.instruments}};
    std::vector<std::string> input_files;
    for (const auto& [option, path] : inputs) {
        check_input(option, *path);
        if (!path->empty()) input_files.push_back(*path);
    }
    std::vector<std::string> outputs;
    for (const std::string* out : {&o.output, &o.preview})
        if (!out->empty()) outputs.push_back(*out);
    tools::check_output_names(outputs, input_files);
    if (!o.web.empty()) {
        std::vector<std::string> files = input_files;
        files.insert(files.end(), outputs.begin(), outputs.end());
        web::check_folder(o.web, res.data("web"), files);
    }
    // Said now rather than after the work.
    for (const std::string& out : outputs) {
        const fs::path folder = fs::path(out).parent_path();
        std::error_code ec;
        if (!folder.empty() && !fs::is_directory(folder, ec))
            throw std::runtime_error(out + ": cannot be written; its folder " + folder.string() + " does not exist.");
    }

    const WorkDir work;
    const std::string picture = o.picture.empty() ? res.data("title.png") : o.picture;
    const std::string art = o.art.empty() ? res.data("endscreen.ans") : o.art;
    const std::string message = o.message.empty() ? res.data("no_svga_message.txt") : o.message;

    // The three conversions at once, each as the build runs it.
    auto args = [&](Tool tool, const char* name, std::vector<std::string> files) {
        std::vector<std::string> a{res.tool(name)};
        std::vector<std::string> passed = o.passed_to(tool);
        // --strict is about the user's files: our own title is drawn in
        // true colour and quantized, as the build takes it whatever it asks.
        if (tool == kPicture && o.picture.empty()) std::erase(passed, std::string("--strict"));
        a.insert(a.end(), passed.begin(), passed.end());
        for (std::string& f : files) a.push_back(as_argument(f));
        return a;
    };
    std::vector<std::unique_ptr<Process>> running;
    running.push_back(std::make_unique<Process>(
        args(kPicture, "mkpicture", {picture, work / "bands.bin", work / "palette.bin"}), work / "picture.log"));
    running.push_back(
        std::make_unique<Process>(args(kArt, "mkscreen", {art, work / "end_screen.bin"}), work / "art.log"));
    std::string song_cmf = res.data("default_song.cmf");
    if (!o.song.empty() || !o.instruments.empty() || !o.passed_to(kSong).empty()) {
        // Instruments or mksong's options alone are for our own song, as in
        // the build, which keeps its own patches unless others are given.
        std::vector<std::string> a = args(kSong, "mksong", {});
        const std::string instruments =
            o.song.empty() && o.instruments.empty() ? res.data("instruments.txt") : o.instruments;
        if (!instruments.empty()) a.insert(a.end(), {"--instruments", as_argument(instruments)});
        a.push_back(as_argument(o.song.empty() ? res.data("default_song.mid") : o.song));
        song_cmf = work / "song.cmf";
        a.push_back(song_cmf);
        running.push_back(std::make_unique<Process>(a, work / "song.log"));
    }
    // Read while the tools run, for the summary.
    const std::string size = picture_size(picture);
    bool ok = true;
    for (auto& p : running) ok = p->wait() && ok;
    if (!ok) return 1;
    const std::string art_said = running[1]->said();
    running.clear();

    // An option's value is taken as it is: the message needs no "./".
    std::vector<std::string> pack_args = args(kMessage, "assetpack", {});
    pack_args.insert(pack_args.end(), {"--message", message, "--palette", work / "palette.bin", "--end-screen",
                                       work / "end_screen.bin", "--song", song_cmf, "--bands", work / "bands.bin",
                                       "--driver", res.data("fm_driver.bin"), "--", work / "far_image.bin"});
    Process pack(pack_args, work / "assetpack.log");
    if (!pack.wait()) return 1;

    const Bytes far = read_file(work / "far_image.bin");
    const mz::ProgramCode code = mz::read_program_code(res.data("loader.elf"), res.data("loader.bin"));
    const Bytes exe = mz::make_exe(code, res.data("loader.elf"), far, work / "far_image.bin");
    const far_image::Layout layout = far_image::read_layout(far, work / "far_image.bin");
    const Bytes song_bytes(far.begin() + layout.offset(asset_format::kSong),
                           far.begin() + layout.offset(asset_format::kSong) + layout.assets[asset_format::kSong].bytes);
    const std::string song_name = o.song.empty() ? "our own song" : o.song;
    const SongFacts song = song_facts(song_bytes, song_name);
    const double made_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The summary, from what was made.
    auto passed = [&](Tool t) {
        const std::vector<std::string> p = o.passed_to(t);
        return p.empty() ? std::string() : ", " + joined(p);
    };
    // The art's rows on screen: 23 from the first, which --rows may name.
    const std::string first_row = o.value_of(kArt, "--rows");
    const int first = first_row.empty() ? 1 : std::atoi(first_row.c_str());
    std::printf("picture: %s%s%s, %u colours on screen\n", o.picture.empty() ? "our own title" : o.picture.c_str(),
                size.empty() ? "" : (", " + size).c_str(), passed(kPicture).c_str(),
                colours_shown(read_file(work / "bands.bin"), read_file(work / "palette.bin")));
    std::printf("art: %s, rows %d-%d on screen%s, %s\n", o.art.empty() ? "our own" : o.art.c_str(), first,
                first + int(asset_format::kTextRows) - 3, passed(kArt).c_str(),
                art_said.empty() ? "taken as it is" : "with mkscreen's warnings above");
    std::printf("message: %s, %s bytes\n", o.message.empty() ? "our own" : o.message.c_str(),
                with_commas(layout.assets[asset_format::kMessage].bytes).c_str());
    std::printf("song: %s, %s a pass, at most %d voices, %s\n", song_name.c_str(),
                song::clock_time(song.seconds).c_str(), song.voices,
                song.drums ? "drums (the chip's rhythm mode)" : "no drums");
    const std::string exe_name = o.output.empty() ? (fs::path(o.web) / web::kExeName).string() : o.output;
    std::printf("%s: %s bytes, made in %.2f s\n", exe_name.c_str(), with_commas(exe.size()).c_str(), made_in);
    std::fflush(stdout);

    Bytes video;
    if (!o.preview.empty()) {
        // The show as loader-sim plays it: the song starts when the wipe
        // is done, under a second in, and Esc comes once it has played
        // through.
        const std::string exe_path = work / "LOADER.EXE";
        tools::write_files_atomically({{exe_path, exe}});
        const std::string recorded = work / ("preview" + fs::path(o.preview).extension().string()).c_str();
        const double esc = std::min(song.seconds + 1.0, 120.0);
        char key[32];
        std::snprintf(key, sizeof key, "%.2f:esc", esc);
        Process sim(
            {res.tool("loader-sim"), "--exe", exe_path, "--sb", "220", "--key", key, "--video", recorded, "--quiet"},
            work / "preview.log");
        if (!sim.wait()) return 1;
        video = read_file(recorded);
        std::printf("%s: the show to Esc at %.1f s, %s bytes\n", o.preview.c_str(), esc,
                    with_commas(video.size()).c_str());
    }

    // The page is made beside its folder first and put in place last.
    std::optional<web::PageFolder> page;
    if (!o.web.empty()) page.emplace(o.web, exe, res.data("web"));
    std::vector<tools::OutputFile> out;
    if (!o.output.empty()) out.push_back({o.output, exe});
    if (!o.preview.empty()) out.push_back({o.preview, video});
    tools::write_files_atomically(out, input_files);
    if (page) {
        page->commit();
        std::printf(
            "%s: a web page playing the loader, %zu files, %s bytes; serve the folder (python3 -m "
            "http.server in it) or put it on a web host\n",
            o.web.c_str(), page->file_count(), with_commas(page->bytes()).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        const int status = run(options);
        if (status != 0) std::fputs("mkloader: no loader was made; nothing was written.\n", stderr);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkloader: %s\nmkloader: no loader was made; nothing was written.\n", e.what());
        return 1;
    }
}
