// sound_check.cpp - an emulator's recorded sound of the show against the
// notes of the song the build embedded, and against loader-sim's recording
// of the same show, for the DOSBox and DOSBox-X end-to-end tests.
//
//   dosbox_sound_check [--mono] [--like SIM.WAV] FAR_IMAGE AUDIO.RAW
//
// AUDIO.RAW is the emulator's mixer at 44.1 kHz, 16-bit: stereo as SDL's
// disk audio driver wrote DOSBox's, or mono (--mono) as DOSBox-X's
// WebAssembly build hands it over.  The song's start in it is not known, and
// DOSBox's time may run a little fast or slow (it is paced at real time).
// The check finds both by correlation: the recording's pitch classes frame
// by frame against the pitch classes the song holds, over every start and a
// few rates near 1.  The best alignment must stand well above a typical one,
// at a rate inside the search.  Then, at that alignment, the notes that can
// be heard on their own must sound at their pitch (their pitch class louder
// than a quarter tone either side), and both channels of a stereo recording
// must carry the music (the Pro's two chips).  With --like, the recording's
// pitch classes must also follow those of SIM.WAV (loader-sim's --wav: the
// simulated PC's FM chip playing the same show) at some start, the same way.
// Prints its figures; exit status 0 when the sound is the song, 1 when not,
// 2 when it cannot read its inputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cmf_notes.h"
#include "tests/embedded_song.h"
#include "tests/note_pitch.h"

namespace {

constexpr double kRate = 44100;
constexpr size_t kHop = 441;      // a frame every 10 ms
constexpr size_t kWindow = 4096;  // of 93 ms: a semitone apart from C3 up
constexpr int kLowNote = 48, kHighNote = 96;
// DOSBox's recording runs within about 1 % of the emulated time; the search
// covers three times that.
constexpr double kSlowest = 0.97, kFastest = 1.03;

using Chroma = std::array<double, 12>;

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string(path) + ": cannot be read.");
    return {std::istreambuf_iterator<char>(in), {}};
}

// How alike two frames' pitch classes are: their correlation, -1 to 1.
double correlation(const Chroma& a, const Chroma& b) {
    double ma = 0, mb = 0;
    for (size_t k = 0; k < 12; ++k) ma += a[k] / 12, mb += b[k] / 12;
    double ab = 0, aa = 0, bb = 0;
    for (size_t k = 0; k < 12; ++k) {
        ab += (a[k] - ma) * (b[k] - mb);
        aa += (a[k] - ma) * (a[k] - ma);
        bb += (b[k] - mb) * (b[k] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The pitch classes of one frame: the power of each note from C3 to B6
// (tone_power's Goertzel with the frame's window computed once).
Chroma frame_chroma(const int16_t* s) {
    static const std::vector<double> hann = [] {
        std::vector<double> w(kWindow);
        for (size_t i = 0; i < kWindow; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kWindow));
        return w;
    }();
    std::array<double, kWindow> x;
    for (size_t i = 0; i < kWindow; ++i) x[i] = s[i] * hann[i];
    Chroma c{};
    for (int n = kLowNote; n < kHighNote; ++n) {
        const double k = 2 * std::cos(2 * M_PI * note_hz(n) / kRate);
        double a = 0, b = 0;
        for (double v : x) {
            double y = v + k * a - b;
            b = a;
            a = y;
        }
        c[size_t(n % 12)] += a * a + b * b - k * a * b;
    }
    // Loudness apart: the square root keeps one loud partial from deciding.
    for (double& v : c) v = std::sqrt(v);
    return c;
}

struct Song {
    std::vector<CmfNote> notes;
    double tick = 0, pass = 0;
    uint64_t end_tick = 0;

    // The pitch classes sounding at song time t (any pass), one for each
    // note; false where no note sounds.
    bool holds(double t, Chroma& c) const {
        if (pass <= 0) return false;
        t = std::fmod(t, pass);
        c.fill(0);
        bool any = false;
        for (const CmfNote& n : notes) {
            if (n.drum || n.tick >= end_tick) continue;
            double on = double(n.tick) * tick, off = double(n.tick + n.length) * tick;
            if (on <= t && t < off) {
                c[n.note % 12] += 1;
                any = true;
            }
        }
        return any;
    }
};

struct Alignment {
    double start = 0;   // seconds into the recording of the song's tick 0
    double rate = 1;    // recording seconds a second of the song
    double score = -1;  // mean correlation of the frames' pitch classes
};

// A recording's frames: loudness and pitch classes every 10 ms, and where
// the music is (from the first frame with sound to the last).
struct Frames {
    std::vector<double> loudness;
    std::vector<Chroma> chroma;
    size_t first = 0, last = 0;
    double loudest = 0;

    static double time(size_t f) { return (double(f * kHop) + kWindow / 2.0) / kRate; }
    bool music() const { return first < last; }
};

Frames frames_of(const std::vector<int16_t>& mono) {
    Frames out;
    size_t frames = mono.size() > kWindow ? (mono.size() - kWindow) / kHop : 0;
    out.loudness.resize(frames);
    out.chroma.resize(frames);
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* s = mono.data() + f * kHop;
        double sum = 0;
        for (size_t i = 0; i < kWindow; ++i) sum += double(s[i]) * s[i];
        out.loudness[f] = std::sqrt(sum / kWindow);
        out.loudest = std::max(out.loudest, out.loudness[f]);
        out.chroma[f] = frame_chroma(s);
    }
    out.first = frames;
    for (size_t f = 0; f < frames && out.loudest > 100; ++f)
        if (out.loudness[f] > 0.02 * out.loudest) out.first = std::min(out.first, f), out.last = f;
    return out;
}

struct Recording {
    std::vector<int16_t> left, right, mono;
};

// 16-bit little-endian samples, two channels or one.
Recording read_raw(const std::vector<uint8_t>& raw, size_t at, bool stereo) {
    Recording r;
    const size_t width = stereo ? 4 : 2, count = (raw.size() - std::min(at, raw.size())) / width;
    r.left.resize(count), r.right.resize(count), r.mono.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = raw.data() + at + width * i;
        r.left[i] = int16_t(b[0] | b[1] << 8);
        r.right[i] = stereo ? int16_t(b[2] | b[3] << 8) : r.left[i];
        r.mono[i] = int16_t((r.left[i] + r.right[i]) / 2);
    }
    return r;
}

// loader-sim's WAV: 44.1 kHz 16-bit mono, its samples in the data chunk.
Recording read_wav(const char* path) {
    std::vector<uint8_t> b = read_file(path);
    auto word32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF")
        throw std::runtime_error(std::string(path) + ": not a WAV file.");
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + word32(at + 4)) {
        if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) == "data") {
            b.resize(std::min(b.size(), at + 8 + word32(at + 4)));
            return read_raw(b, at + 8, false);
        }
    }
    throw std::runtime_error(std::string(path) + ": a WAV file without a data chunk.");
}

// Where in `heard` the music of `reference` lies: the start (seconds into
// `heard` of the reference's second 0) and rate at which their pitch classes
// correlate best, over frames where both have music, and the median of the
// scores at rate 1 for comparison.
struct Likeness {
    Alignment best;
    double typical = 0;
};

// Every start within `reach` of `centre`, at every rate DOSBox's pacing may
// give: the best, and the median score at rate 1 to set it beside.
template <typename Score>
Likeness search(double centre, double reach, Score score) {
    Likeness out;
    std::vector<double> at_one;
    for (double start = centre - reach; start <= centre + reach; start += 0.01)
        for (double rate = kSlowest; rate <= kFastest + 1e-9; rate += 0.0025) {
            double s = score(start, rate);
            if (rate > 0.999 && rate < 1.001) at_one.push_back(s);
            if (s > out.best.score) out.best = {start, rate, s};
        }
    std::sort(at_one.begin(), at_one.end());
    out.typical = at_one.empty() ? 0 : at_one[at_one.size() / 2];
    return out;
}

Likeness align_recordings(const Frames& heard, const Frames& reference) {
    const double centre = Frames::time(heard.first) - Frames::time(reference.first), reach = 1.5;
    auto score = [&](double start, double rate) {
        double sum = 0;
        size_t used = 0;
        for (size_t f = heard.first; f <= heard.last; f += 2) {
            double t = (Frames::time(f) - start) / rate;
            if (t < 0) continue;
            size_t g = size_t(t * kRate / double(kHop) + 0.5);
            if (g < reference.first || g > reference.last) continue;
            if (reference.loudness[g] < 0.02 * reference.loudest) continue;
            sum += correlation(heard.chroma[f], reference.chroma[g]);
            ++used;
        }
        return used > 100 ? sum / double(used) : -1.0;
    };
    return search(centre, reach, score);
}

int check(const char* image_path, const char* audio_path, bool stereo, const char* reference_path) {
    std::vector<uint8_t> image = read_file(image_path);
    song::CmfInfo info = embedded_song(image.data(), image.size());
    Song song;
    song.notes = cmf_notes(info);
    song.tick = song_tick_seconds(info);
    song.end_tick = info.end_tick;
    song.pass = double(info.end_tick) * song.tick;

    Recording rec = read_raw(read_file(audio_path), 0, stereo);
    const std::vector<int16_t>&left = rec.left, &right = rec.right, &mono = rec.mono;
    size_t count = mono.size();
    std::printf("recorded %.2f s; the song: %zu notes, %.2f s a pass\n", double(count) / kRate, song.notes.size(),
                song.pass);
    if (count < kWindow * 4 || song.pass <= 0) {
        std::printf("FAIL: too little sound, or a song without time, to compare.\n");
        return 1;
    }

    const Frames heard = frames_of(mono);
    if (!heard.music()) {
        std::printf("FAIL: the recording has no music (its loudest frame is %.0f RMS).\n", heard.loudest);
        return 1;
    }
    const std::vector<Chroma>& chroma = heard.chroma;
    const size_t first = heard.first, last = heard.last;
    auto frame_time = [](size_t f) { return Frames::time(f); };
    double heard_from = frame_time(first), heard_to = frame_time(last);
    std::printf("music from %.2f s to %.2f s of the recording\n", heard_from, heard_to);

    // The song's first note: the music cannot start before it.
    double first_note = song.pass;
    for (const CmfNote& n : song.notes)
        if (!n.drum) first_note = std::min(first_note, double(n.tick) * song.tick);
    const double centre = heard_from - first_note, reach = 1.5;

    // The song's pitch classes on a 5 ms grid, as far as the search goes.
    const double grid = 0.005;
    size_t span = size_t((heard_to - (centre - reach)) / kSlowest / grid) + 2;
    std::vector<Chroma> want(span);
    std::vector<char> held(span);
    for (size_t i = 0; i < span; ++i) held[i] = song.holds(double(i) * grid, want[i]);

    auto score = [&](double start, double rate) {
        double sum = 0;
        size_t used = 0;
        for (size_t f = first; f <= last; f += 2) {
            double t = (frame_time(f) - start) / rate;
            if (t < 0) continue;
            size_t i = size_t(t / grid + 0.5);
            if (i >= span || !held[i]) continue;
            sum += correlation(chroma[f], want[i]);
            ++used;
        }
        return used ? sum / double(used) : -1.0;
    };
    // Every start that puts the first note within `reach` of the first sound.
    const Likeness found = search(centre, reach, score);
    const Alignment best = found.best;
    const double typical = found.typical;
    std::printf(
        "the song starts %.3f s into the recording at %.4f times its speed: pitch classes "
        "correlate %.2f (%.2f at a typical start)\n",
        best.start, best.rate, best.score, typical);
    auto to_recording = [&](double t) { return best.start + t * best.rate; };

    // Each note that can be heard on its own, in every pass recorded.
    unsigned checked = 0, at_pitch = 0;
    for (const Listening& w : listening_windows(song.notes, song.tick, song.end_tick, 0.05, 0.08, 0.2))
        for (double p = 0; to_recording(p * song.pass) < heard_to; ++p) {
            double from = to_recording(p * song.pass + w.from), to = to_recording(p * song.pass + w.to);
            if (from < heard_from || to > heard_to - 0.1) continue;
            size_t at = size_t(from * kRate), n = size_t((to - from) * kRate);
            ++checked;
            at_pitch += sounds_at_pitch(mono.data() + at, n, w.note, kRate);
        }
    // Both channels, over the music.
    double l = 0, r = 0;
    size_t from = size_t(heard_from * kRate), to = size_t(heard_to * kRate);
    for (size_t i = from; i < to; ++i) l += double(left[i]) * left[i], r += double(right[i]) * right[i];
    l = std::sqrt(l / double(to - from));
    r = std::sqrt(r / double(to - from));
    std::printf("%u of %u notes heard on their own are at their pitch; left %.0f RMS, right %.0f RMS\n", at_pitch,
                checked, l, r);

    std::vector<std::string> problems;
    if (best.score < 0.5 || best.score < typical + 0.15)
        problems.push_back("the recording's pitch classes do not follow the song's at any start");
    else if (best.rate < kSlowest + 0.001 || best.rate > kFastest - 0.001)
        problems.push_back("the song plays at the wrong speed (it follows best at the search's limit, " +
                           std::to_string(best.rate) + " times)");
    if (checked == 0)
        problems.push_back("no note of the song could be heard on its own in the recording");
    else if (at_pitch < checked * 8 / 10)
        problems.push_back("only " + std::to_string(at_pitch) + " of " + std::to_string(checked) +
                           " notes are at their pitch (at least 80 % must be)");
    if (stereo && std::min(l, r) < 0.5 * std::max(l, r))
        problems.push_back("one channel is much quieter than the other");

    if (reference_path) {
        const Frames reference = frames_of(read_wav(reference_path).mono);
        if (!reference.music()) throw std::runtime_error(std::string(reference_path) + ": the recording has no music.");
        const Likeness like = align_recordings(heard, reference);
        std::printf(
            "against %s: its start lies %.3f s into the recording, at %.4f times its speed: pitch classes "
            "correlate %.2f (%.2f at a typical start)\n",
            reference_path, like.best.start, like.best.rate, like.best.score, like.typical);
        if (like.best.score < 0.5 || like.best.score < like.typical + 0.15)
            problems.push_back("the recording's pitch classes do not follow loader-sim's at any start");
        else if (like.best.rate < kSlowest + 0.001 || like.best.rate > kFastest - 0.001)
            problems.push_back("the recording follows loader-sim's best at the search's limit of speed");
    }
    for (auto& p : problems) std::printf("FAIL: %s.\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool stereo = true;
    const char* reference = nullptr;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        std::string option = argv[at];
        if (option == "--mono") {
            stereo = false;
        } else if (option == "--like" && at + 1 < argc) {
            reference = argv[++at];
        } else {
            break;
        }
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: dosbox_sound_check [--mono] [--like SIM.WAV] FAR_IMAGE AUDIO.RAW\n");
        return 2;
    }
    try {
        return check(argv[at], argv[at + 1], stereo, reference);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 2;
    }
}
