// Recording the show as a video: what FFmpeg's own tools find in the file.
//
// A short show (Esc at 1 s) is recorded through loader-sim as H.264 and as
// lossless RGB; the lossless one is compared with screenshots of the same
// moments pixel for pixel.  The sound track is fed by a tone of our own, as
// the show's sound will be, through the recorder itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "loader/loader_state.h"
#include "tests/loader_pc.h"
#include "sim/video/video_frame.h"
#include "tests/embedded_assets.h"
#include "runner/video_recorder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = runner::VideoRecorder::kFrameRate;
constexpr std::size_t kFrameBytes = std::size_t(sim::kVideoFrameWidth) * sim::kVideoFrameHeight * 3;

struct Dir {
    Dir() : path(fs::temp_directory_path() / ("video_test_" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(path)) v.push_back(e.path().filename().string());
        return v;
    }
    fs::path path;
};

std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

struct Outcome {
    int status;
    std::string err;
};

Outcome loader_sim(const std::string& args, const Dir& dir) {
    std::string err_file = dir / "stderr.txt";
    int s = std::system((std::string(LOADER_SIM_PATH) + " " + args + " >/dev/null 2>" + err_file).c_str());
    std::ifstream in(err_file);
    Outcome r{WEXITSTATUS(s), std::string((std::istreambuf_iterator<char>(in)), {})};
    fs::remove(err_file);
    return r;
}

// ffprobe's key=value lines for one stream ("v:0", "a:0").
std::map<std::string, std::string> probe(const std::string& file, const char* stream) {
    std::string text = output_of(std::string("ffprobe -v error -count_packets -select_streams ") + stream +
                                 " -show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate,avg_frame_rate,"
                                 "nb_read_packets,duration,sample_rate,channels -of default=noprint_wrappers=1 '" +
                                 file + "'");
    std::map<std::string, std::string> m;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return m;
}

double number(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? -1 : std::atof(it->second.c_str());
}

// Frames first..last of a video, decoded to `pixels` (rgb24, gray).
std::string frames(const std::string& file, int first, int last, const char* pixels) {
    return output_of("ffmpeg -v error -i '" + file + "' -vf 'select=between(n\\," + std::to_string(first) + "\\," +
                     std::to_string(last) + ")' -fps_mode passthrough -f rawvideo -pix_fmt " + pixels + " -");
}

std::string png_rgb(const std::string& file) {
    return output_of("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -");
}

// A picture as the frame shows it: centred, black around.
std::string framed(const std::string& rgb, int width, int height) {
    std::string f(kFrameBytes, '\0');
    const int top = (sim::kVideoFrameHeight - height) / 2;
    for (int y = 0; y < height; ++y)
        f.replace(std::size_t(top + y) * sim::kVideoFrameWidth * 3, std::size_t(width) * 3,
                  rgb.substr(std::size_t(y) * std::size_t(width) * 3, std::size_t(width) * 3));
    return f;
}

double mean(const std::string& bytes, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += static_cast<unsigned char>(bytes[i]);
    return sum / double(count);
}

// How far two RGB frames differ as the eye sees them: the mean difference
// of their 8 x 8 blocks' average red, green and blue.
double block_difference(const std::string& a, const std::string& b) {
    constexpr int kBlock = 8, kWidth = sim::kVideoFrameWidth, kHeight = sim::kVideoFrameHeight;
    double difference = 0;
    for (int by = 0; by < kHeight; by += kBlock)
        for (int bx = 0; bx < kWidth; bx += kBlock)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = by; y < by + kBlock; ++y)
                    for (int x = bx; x < bx + kBlock; ++x) {
                        std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 3 + std::size_t(c);
                        sum += int(static_cast<unsigned char>(a[at])) - int(static_cast<unsigned char>(b[at]));
                    }
                difference += std::abs(sum) / double(kBlock * kBlock);
            }
    return difference / (double(kWidth / kBlock) * (kHeight / kBlock) * 3);
}

// The embedded picture's mean brightness on screen, 0 to 255 as ffmpeg's
// grey has it, after `steps` steps of the fade: each step takes one from
// every component of the DAC's colours.
double faded_picture_brightness(int steps) {
    using namespace asset_format;
    static const std::vector<uint64_t> used = [] {
        std::vector<uint64_t> count(256);
        for (uint8_t index : embedded_picture()) ++count[index];
        return count;
    }();
    const auto palette = built_in_asset(kPalette);
    double sum = 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
        auto level = [&](std::size_t c) { return std::max(0, int(palette[3 * i + c]) - steps) * 255.0 / 63.0; };
        sum += double(used[i]) * (0.299 * level(0) + 0.587 * level(1) + 0.114 * level(2));
    }
    return sum / double(kPictureBytes);
}

// Esc at 1 s; the fade's 64 steps of two 59.94 Hz frames and the end
// screen's 22 text frames take the show to about 3.5 s, the hold to 5.
constexpr double kShortShow = 5.0;

TEST(Video, Mp4IsH264AtASteadyRateForTheWholeShowAndTheFadeDarkens) {
    Dir dir;
    std::string video = dir / "show.mp4";
    Outcome r =
        loader_sim("--svga vesa --key 1:esc --quiet --video " + video + " --screenshot 0.9:" + (dir / "wait.png"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // --quiet

    auto v = probe(video, "v:0");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["width"], "640");
    EXPECT_EQ(v["height"], "480");
    EXPECT_EQ(v["r_frame_rate"], "70/1");
    EXPECT_EQ(v["avg_frame_rate"], "70/1");
    const double duration = number(v, "duration");
    EXPECT_NEAR(duration, kShortShow, 0.1);
    EXPECT_EQ(number(v, "nb_read_packets"), std::round(duration * kRate));
    EXPECT_TRUE(probe(video, "a:0").empty());  // no sound was asked for

    // Coded with loss, the wait's frame is still its screenshot to the eye.
    // The coder gives up the finest detail, a dithered photo's most of all,
    // so the two are held to agree block by block: wrong colours, levels or
    // a placement a few pixels off would be far off (about 1 for any
    // picture; 2.5 for the default title two pixels to one side).
    std::string wait = frames(video, 63, 63, "rgb24"), shot = png_rgb(dir / "wait.png");
    ASSERT_EQ(wait.size(), kFrameBytes);
    ASSERT_EQ(shot.size(), kFrameBytes);
    EXPECT_LT(block_difference(wait, shot), 2.0);

    // From Esc to black: each sample, three fade steps apart, darker.  The
    // steps come every two 59.94 Hz retraces from Esc on, so the first
    // sample is as bright as the embedded picture faded that far (a step's
    // slack either way), and the screen is not black while the picture,
    // faded a step further, would still show.
    std::string fade = frames(video, kRate, 3 * kRate + 20, "gray");
    const std::size_t plane = std::size_t(sim::kVideoFrameWidth) * sim::kVideoFrameHeight;
    ASSERT_EQ(fade.size(), plane * std::size_t(2 * kRate + 21));
    std::vector<double> brightness;
    std::vector<int> steps;
    for (std::size_t f = 7; f * plane < fade.size(); f += 7) {
        brightness.push_back(mean(fade, f * plane, plane));
        steps.push_back(int(double(f) / kRate * 59.94 / 2));
    }
    EXPECT_GT(brightness.front(), faded_picture_brightness(steps.front() + 1) - 3);
    EXPECT_LT(brightness.front(), faded_picture_brightness(steps.front() - 1) + 3);
    std::size_t black = 0;
    while (black < brightness.size() && brightness[black] > 0.5) ++black;
    ASSERT_LT(black, brightness.size()) << "the fade never reached black";
    std::size_t shown = 0;
    while (shown < steps.size() && faded_picture_brightness(steps[shown] + 1) > 2) ++shown;
    EXPECT_GE(black, shown) << "the fade was too quick";
    for (std::size_t i = 1; i < black; ++i) EXPECT_LT(brightness[i], brightness[i - 1]) << "sample " << i;
}

TEST(Video, LosslessFramesAreTheScreenshotsOfTheSameMoments) {
    Dir dir;
    std::string video = dir / "show.mov";
    std::string args = "--svga et4000 --key 1:esc --video " + video + " --final-screen " + (dir / "end.png");
    // The wipe half way, the wait, the fade half way: frame n is n/70 s.
    const std::vector<std::pair<int, const char*>> moments = {{14, "0.2"}, {63, "0.9"}, {140, "2"}};
    for (auto& [frame, at] : moments)
        args += std::string(" --screenshot ") + at + ":" + (dir / (std::string(at) + ".png"));
    Outcome r = loader_sim(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote " + video), std::string::npos) << r.err;

    auto v = probe(video, "v:0");
    EXPECT_EQ(v["codec_name"], "qtrle");
    EXPECT_EQ(v["avg_frame_rate"], "70/1");
    const int count = int(number(v, "nb_read_packets"));
    EXPECT_NEAR(count, kShortShow * kRate, 7);

    for (auto& [frame, at] : moments) {
        std::string shot = png_rgb(dir / (std::string(at) + ".png"));
        ASSERT_EQ(shot.size(), kFrameBytes) << at;
        EXPECT_TRUE(frames(video, frame, frame, "rgb24") == shot)
            << "frame " << frame << " and the screenshot at " << at;
    }
    // The end screen, 640x400, held in its black frame for the last 1.5 s.
    std::string end = framed(png_rgb(dir / "end.png"), 640, 400);
    std::string held = frames(video, count - 105, count - 1, "rgb24");
    ASSERT_EQ(held.size(), 105 * kFrameBytes);
    for (int i = 0; i < 105; i += 26)
        EXPECT_TRUE(held.compare(std::size_t(i) * kFrameBytes, kFrameBytes, end) == 0) << "held frame " << i;
    // The screen a moment before was still rising.
    EXPECT_FALSE(frames(video, count - 110, count - 110, "rgb24") == end);
}

// The show's sound, as the sound card will give it: samples made as
// simulated time passes, here a 441 Hz tone until the program exits.
class VideoSound : public ::testing::TestWithParam<const char*> {};

TEST_P(VideoSound, TheToneFillsTheShowAndSilenceTheHold) {
    Dir dir;
    std::string video = dir / (std::string("show") + GetParam());
    sim::Pc pc(sim::PcConfig{*sim::personality("vesa"), {}});
    sim::Machine& m = pc.machine;
    runner::VideoSettings settings;
    settings.audio = true;
    settings.progress = false;
    runner::VideoRecorder recorder(m, pc.video, video, settings);

    constexpr int kSampleRate = runner::VideoRecorder::kSampleRate;
    int64_t made = 0;
    std::function<void()> tone = [&] {
        const int64_t due = int64_t(m.clock.now() * kSampleRate / sim::kSecond);
        std::vector<int16_t> samples;
        for (; made < due; ++made)
            samples.push_back(int16_t(8000 * std::sin(2 * std::numbers::pi * 441.0 * double(made) / kSampleRate)));
        recorder.add_audio(samples.data(), samples.size());
        m.clock.schedule(m.clock.now() + 7 * sim::kMillisecond, tone);
    };
    tone();
    pc.typist.schedule(sim::parse_key_event("1:esc"));
    platform::host::Session session(m, loader_image());
    ASSERT_EQ(session.run(&loader_main), 0);
    const double exit = double(m.clock.now()) / sim::kSecond;
    recorder.finish();

    // Every frame from start to exit and the hold; the sound as long.
    const double length = double(recorder.frames()) / kRate;
    EXPECT_EQ(recorder.frames(), uint64_t(std::ceil((exit + 1.5) * kRate)));
    EXPECT_EQ(number(probe(video, "v:0"), "nb_read_packets"), double(recorder.frames()));
    auto a = probe(video, "a:0");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "1");

    // Decoded on the file's own clock: a late start would be silence here.
    std::string pcm = output_of("ffmpeg -v error -i '" + video +
                                "' -map 0:a -af aresample=async=1:first_pts=0 -f s16le -ac 1 -ar 44100 -");
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    EXPECT_NEAR(double(s.size()) / kSampleRate, length, 0.03);
    auto loudness = [&](double from, double to) {
        double sum = 0;
        std::size_t a0 = std::size_t(from * kSampleRate), a1 = std::min(s.size(), std::size_t(to * kSampleRate));
        for (std::size_t i = a0; i < a1; ++i) sum += double(s[i]) * s[i];
        return a1 > a0 ? std::sqrt(sum / double(a1 - a0)) : 0.0;
    };
    // The tone's loudness (8000 / sqrt 2) throughout the show, silence from
    // the exit on: the sound keeps time with the picture.
    EXPECT_NEAR(loudness(0.1, exit - 0.03), 5657, 600);
    EXPECT_LT(loudness(exit + 0.03, length - 0.05), 100);
    // Its pitch: the samples play at the rate they were made for.
    int crossings = 0;
    for (std::size_t i = std::size_t(0.5 * kSampleRate); i < std::size_t(2.5 * kSampleRate); ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / 2.0, 441, 5);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, VideoSound, ::testing::Values(".mp4", ".webm", ".mov"),
                         [](const auto& info) { return std::string(info.param + 1); });

// With a Sound Blaster the video carries the FM chip's sound: the same
// samples as --wav writes, from the first one on, then silence in the hold.
TEST(Video, TheShowsSoundIsTheSameAsTheWav) {
    Dir dir;
    std::string video = dir / "show.mov", wav = dir / "show.wav";
    Outcome r = loader_sim("--sb 220 --key 2:esc --quiet --video '" + video + "' --wav '" + wav + "'", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto a = probe(video, "a:0");
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    EXPECT_NEAR(number(a, "duration"), number(probe(video, "v:0"), "duration"), 0.03);
    std::string pcm = output_of("ffmpeg -v error -i '" + video + "' -map 0:a -f s16le -");
    std::ifstream in(wav, std::ios::binary);
    std::string samples((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(samples.size(), 44u + 2 * 44100u);
    samples.erase(0, 44);  // the header
    ASSERT_GE(pcm.size(), samples.size());
    EXPECT_TRUE(pcm.compare(0, samples.size(), samples) == 0);
    // Music, not silence, and nothing after the exit.
    double sum = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        int16_t v = int16_t(uint8_t(samples[i]) | (uint8_t(samples[i + 1]) << 8));
        sum += double(v) * v;
    }
    EXPECT_GT(std::sqrt(sum / double(samples.size() / 2)), 500.0);
    EXPECT_EQ(pcm.find_first_not_of('\0', samples.size()), std::string::npos);
}

TEST(Video, BadTargetsAndFailedShowsLeaveNoFile) {
    Dir dir;
    fs::create_directories(dir.path / "taken.mp4");
    std::ofstream(dir / "plain") << "x";
    // A format it cannot write is a usage error (64), found before the
    // show; a file it cannot write, or a show that never ends, a failed
    // run (70).
    struct Case {
        std::string args;
        int status;
        std::string named;  // what the message must name
    };
    const std::vector<Case> cases = {
        {"--key 1:esc --video " + (dir / "show.avi"), 64, "show.avi"},
        {"--key 1:esc --video " + (dir / "show"), 64, "show"},
        {"--key 1:esc --video " + (dir / "missing/show.mp4"), 70, "missing/show.mp4"},
        {"--key 1:esc --video " + (dir / "plain/show.mp4"), 70, "plain/show.mp4"},
        {"--key 1:esc --video " + (dir / "taken.mp4"), 70, "taken.mp4"},
        {"--time-limit 2 --video " + (dir / "late.mp4"), 70, "2"},  // never ends: Esc is not pressed
    };
    for (const Case& c : cases) {
        Outcome r = loader_sim(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
        auto names = dir.names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"plain", "taken.mp4"})) << c.args;
    }
    // Killed while it records (the whole show takes seconds).
    int killed = std::system(("(" + std::string(LOADER_SIM_PATH) + " --key 76:esc --quiet --video " +
                              (dir / "killed.mp4") + " & sleep 0.5; kill $!; wait $!) >/dev/null 2>&1")
                                 .c_str());
    EXPECT_EQ(WEXITSTATUS(killed), 128 + SIGTERM);
    auto names = dir.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "taken.mp4"})) << "after the kill";
    // A file already there stays as it was when the show fails.
    std::ofstream(dir / "kept.mp4") << "old";
    EXPECT_EQ(loader_sim("--time-limit 2 --video " + (dir / "kept.mp4"), dir).status, 70);
    std::ifstream kept(dir / "kept.mp4");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old");
}

}  // namespace
