// loader-sim - plays the loader inside the simulated PC.
//
// The program runs as it would on DOS: what it prints goes to our standard
// output byte for byte and its exit status is ours.  Keys can be pressed and
// screenshots taken at chosen moments of simulated time, which runs with the
// work the program does, so a whole show takes well under a second.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_session.h"
#include "loader/loader_state.h"
#include "runner/loader_image.h"
#include "sim/pc.h"
#include "tools/common/input_files.h"
#include "runner/video_recorder.h"
#include "tools/common/output_files.h"

namespace {

constexpr int kUsageError = 64;
constexpr int kRunError = 70;

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: loader-sim [options]\n"
                 "Plays the loader in a simulated PC; prints what it prints and exits with its status.\n"
                 "\n"
                 "  --exe FILE            the assets of the loader FILE (made by this build or by\n"
                 "                        mkloader) instead of this build's own; the program is\n"
                 "                        this build's, the same code as every loader's\n"
                 "  --svga CARD           the video card: ");
    bool first = true;
    for (auto name : sim::personality_names()) {
        std::fprintf(to, "%s%.*s", first ? "" : "|", int(name.size()), name.data());
        first = false;
    }
    std::fprintf(to,
                 " (default vesa)\n"
                 "  --sb PORT             a Sound Blaster at base port PORT (hex: 210, 220, ... 260,\n"
                 "                        280), or none (the default)\n"
                 "  --wav FILE            record the FM chip's sound of the whole run as a 44.1 kHz\n"
                 "                        16-bit mono WAV file (needs --sb)\n"
                 "  --key T:KEY           press KEY at T seconds of simulated time, e.g. 2.5:esc,\n"
                 "                        1:ctrl+alt+del, 3:hold=2:esc (held 2 s, with typematic\n"
                 "                        repeat), 1:text=hello\n"
                 "  --screenshot T:FILE   save the screen at T seconds as a PNG\n"
                 "  --final-screen FILE   save the screen the program leaves behind as a PNG\n"
                 "  --stills DIR          save the picture as the wipe leaves it, DIR/picture.png,\n"
                 "                        and the screen the program leaves behind, DIR/end.png\n"
                 "                        (DIR is made if need be); without --key, Esc is pressed\n"
                 "                        as soon as the picture is drawn\n"
                 "  --print-screen        print the text screen it leaves behind, on standard error\n"
                 "                        (standard output stays what the program printed)\n"
                 "  --text-cells FILE     save the text memory it leaves behind (B800:0000, 80 x 25\n"
                 "                        cells of a character and an attribute: 4,000 bytes)\n"
                 "  --time-limit SECONDS  stop a show still running then (default 600)\n"
                 "  --video FILE          record the whole show as a video, 70 frames a second, the\n"
                 "                        screen it leaves behind held 1.5 s; the extension picks:\n"
                 "%s"
                 "  --quiet               no progress line while a video is recorded\n"
                 "  --help                this text\n",
                 runner::VideoRecorder::formats_help("                          ").c_str());
}

struct TimeLimit {};

struct Options {
    std::string exe;
    std::string svga = "vesa";
    sim::SoundConfig sound;
    std::string wav;
    std::vector<sim::KeyEvent> keys;
    std::vector<std::pair<sim::Nanoseconds, std::string>> screenshots;
    std::string final_screen;
    std::string stills;
    std::string text_cells;
    bool print_screen = false;
    double time_limit = 600;
    std::string video;
    bool quiet = false;
};

sim::Nanoseconds seconds(std::string_view text, const char* option) {
    char* end = nullptr;
    std::string s(text);
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || v < 0)
        throw std::runtime_error(std::string(option) + ": \"" + s + "\" is not a time in seconds.");
    return sim::Nanoseconds(v * double(sim::kSecond));
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(std::string(a) + " needs a value.");
            return argv[++i];
        };
        if (a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--exe") {
            o.exe = value();
        } else if (a == "--svga") {
            o.svga = value();
            if (!sim::personality(o.svga))
                throw std::runtime_error("--svga: there is no card called \"" + o.svga + "\".");
        } else if (a == "--sb") {
            std::string v = value();
            auto card = sim::sound_card(v);
            if (!card)
                throw std::runtime_error("--sb: \"" + v +
                                         "\" is not a Sound Blaster port (210, 220, 230, 240, 250, 260, 280 or none).");
            o.sound = *card;
        } else if (a == "--wav") {
            o.wav = value();
        } else if (a == "--key") {
            o.keys.push_back(sim::parse_key_event(value()));
        } else if (a == "--screenshot") {
            std::string v = value();
            auto colon = v.find(':');
            if (colon == std::string::npos || colon + 1 == v.size())
                throw std::runtime_error("--screenshot takes T:FILE.png, not \"" + v + "\".");
            o.screenshots.push_back(
                {seconds(std::string_view(v).substr(0, colon), "--screenshot"), v.substr(colon + 1)});
        } else if (a == "--final-screen") {
            o.final_screen = value();
        } else if (a == "--stills") {
            o.stills = value();
        } else if (a == "--text-cells") {
            o.text_cells = value();
        } else if (a == "--print-screen") {
            o.print_screen = true;
        } else if (a == "--video") {
            o.video = value();
            runner::VideoRecorder::check_format(o.video);
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--time-limit") {
            o.time_limit = double(seconds(value(), "--time-limit")) / double(sim::kSecond);
        } else {
            throw std::runtime_error("unknown option \"" + std::string(a) + "\" (see --help).");
        }
    }
    if (!o.wav.empty() && !o.sound.base)
        throw std::runtime_error("--wav records the Sound Blaster's FM chip: give a card with --sb.");
    return o;
}

// The picture as the wipe leaves it: taken at the program's first look at
// the keyboard in the graphics mode, which the wait for Esc makes once the
// picture is drawn.  Our routine stands in front of the BIOS's on INT 16h.
class StillAfterWipe {
public:
    StillAfterWipe(sim::Pc& pc, std::string path, bool press_esc)
        : pc_(pc), path_(std::move(path)), press_esc_(press_esc) {
        sim::Machine& m = pc.machine;
        bios_ = m.vector(0x16);
        const FarPtr ours = m.cpu.add_routine(sim::Machine::kBiosSegment, "loader-sim: the still after the wipe",
                                              [this](sim::Regs& r) { poll(r); });
        m.memory.write16(0x16 * 4, ours.offset);
        m.memory.write16(0x16 * 4 + 2, ours.segment);
    }
    bool taken() const { return taken_; }

private:
    void poll(sim::Regs& r) {
        if (!taken_ && r.ah() == 0x01 && pc_.video.mode() != 0x03) {
            taken_ = true;
            pc_.video.write_png(path_);
            if (press_esc_) {
                sim::KeyEvent esc;
                esc.at = pc_.machine.clock.now();
                esc.keys = "esc";
                pc_.typist.schedule(esc);
            }
        }
        pc_.machine.cpu.jump(bios_, r);
    }

    sim::Pc& pc_;
    std::string path_;
    bool press_esc_;
    FarPtr bios_{};
    bool taken_ = false;
};

// --stills DIR, made if it is not there.
void make_stills_folder(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    if (!std::filesystem::create_directory(folder, ec) || ec)
        throw std::runtime_error("--stills: " + folder + ": cannot make the folder (" + ec.message() + ").");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loader-sim: %s\n", e.what());
        return kUsageError;
    }

    // A loader's assets in place of the build's own.
    far_image::Bytes far_part;
    platform::host::ProgramImage image;
    try {
        if (options.exe.empty()) {
            image = loader_image();
        } else {
            far_part = far_part_of_exe(tools::read_input_file(options.exe, tools::Input::loader), options.exe);
            image = loader_image(far_part.data(), uint32_t(far_part.size()), options.exe);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loader-sim: %s\n", e.what());
        return kUsageError;
    }

    try {
        if (!options.stills.empty()) make_stills_folder(options.stills);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loader-sim: %s\n", e.what());
        return kUsageError;
    }

    sim::Pc pc(sim::PcConfig{*sim::personality(options.svga), options.sound});
    if (!options.wav.empty() && !pc.listen()) {
        std::fprintf(stderr, "loader-sim: --wav: the card has no FM chip to record.\n");
        return kUsageError;
    }
    sim::Machine& m = pc.machine;
    int status = 0;
    std::string failure;
    std::unique_ptr<runner::VideoRecorder> recorder;
    const std::filesystem::path stills(options.stills);
    std::unique_ptr<StillAfterWipe> still;
    if (!options.stills.empty())
        still = std::make_unique<StillAfterWipe>(pc, (stills / "picture.png").string(), options.keys.empty());
    // The FM chip's sound goes into the video as it is made.
    size_t fed = 0;
    std::function<void()> feed = [&] {
        const std::vector<int16_t>& made = pc.audio->samples();
        recorder->add_audio(made.data() + fed, made.size() - fed);
        fed = made.size();
        m.clock.schedule(m.clock.now() + 10 * sim::kMillisecond, feed);
    };
    try {
        if (!options.video.empty()) {
            runner::VideoSettings settings;
            settings.progress = !options.quiet;
            settings.audio = options.sound.base && pc.listen();
            recorder = std::make_unique<runner::VideoRecorder>(m, pc.video, options.video, settings);
            if (settings.audio) feed();
        }
        for (auto& k : options.keys) pc.typist.schedule(k);
        for (auto& [at, file] : options.screenshots) {
            std::string path = file;
            m.clock.schedule(at, [&pc, path] { pc.video.write_png(path); });
        }
        m.clock.schedule(sim::Nanoseconds(options.time_limit * double(sim::kSecond)), [] { throw TimeLimit{}; });

        platform::host::Session session(m, image);
        status = session.run(&loader_main);
        if (recorder) {
            if (pc.audio) {
                const std::vector<int16_t>& made = pc.audio->samples();
                recorder->add_audio(made.data() + fed, made.size() - fed);
            }
            recorder->finish();
        }
    } catch (const TimeLimit&) {
        failure = "the show was still running after " + std::to_string(options.time_limit) +
                  " s of simulated time (was Esc pressed? see --key)";
    } catch (const std::exception& e) {
        failure = e.what();
    }

    const std::string& out = m.dos.standard_output();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (!failure.empty()) {
        std::fprintf(stderr, "loader-sim: %s\n", failure.c_str());
        return kRunError;
    }
    for (auto& [at, file] : options.screenshots)
        if (at > m.clock.now())
            std::fprintf(stderr, "loader-sim: the show ended at %.3f s, before the screenshot at %.3f s (%s).\n",
                         double(m.clock.now()) / double(sim::kSecond), double(at) / double(sim::kSecond), file.c_str());
    if (still && !still->taken()) {
        std::fprintf(stderr, "loader-sim: --stills: the program ended without showing its picture%s.\n",
                     pc.video.mode() == 0x03 && options.svga == "none" ? " (there is no Super VGA card)" : "");
        return kRunError;
    }
    try {
        if (still) pc.video.write_png((stills / "end.png").string());
        if (!options.final_screen.empty()) pc.video.write_png(options.final_screen);
        if (!options.text_cells.empty()) {
            std::vector<uint8_t> cells(4000);
            for (uint32_t i = 0; i < cells.size(); ++i) cells[i] = m.memory.read8(0xB8000 + i);
            tools::write_files_atomically({{options.text_cells, cells}});
        }
        if (pc.audio && !options.wav.empty()) pc.audio->write_wav(options.wav);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loader-sim: %s\n", e.what());
        return kRunError;
    }
    if (options.print_screen) std::fputs(pc.video.text_screen_ansi().c_str(), stderr);
    return status;
}
