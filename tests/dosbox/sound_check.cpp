// sound_check.cpp - an emulator's recorded sound of the show against the
// notes of the song the build embedded, and against loader-sim's recording
// of the same show, for the DOSBox and DOSBox-X end-to-end tests.
//
//   dosbox_sound_check [--mono] [--like SIM.WAV] [--heard-for SECONDS] FAR_IMAGE AUDIO.RAW
//
// AUDIO.RAW is the emulator's mixer at 44.1 kHz, 16-bit: stereo as SDL's
// disk audio driver wrote DOSBox's, or mono (--mono) as DOSBox-X's
// WebAssembly build hands it over.  The song's start in it is not known, and
// DOSBox's time may run a little fast or slow (it is paced at real time).
// The check finds both over every start and a few rates near 1, the song
// taken as the loader plays it: a pass to the first marker of 0 or to the
// end-of-track, then the song again.  Two things are compared frame by
// frame: the recording's pitch classes with those the song holds, and the
// rise of the recording's sound with the song's note and drum starts.  A
// song may hold the same chord throughout (a short jingle does), where only
// the starts tell one alignment from another; a wrong song or a wrong speed
// puts them where the recording has none.  At the best alignment both must
// agree well, at a rate inside the search; the notes that can be heard on
// their own must sound at their pitch (their pitch class louder than a
// quarter tone either side); and both channels of a stereo recording must
// carry the music (the Pro's two chips).  With --heard-for, the music must
// go on for that long from its first sound (the test pressed Esc no
// sooner), pass after pass: silence where the song should sound counts
// against it.  With --like, the recording must also follow SIM.WAV
// (loader-sim's --wav: the simulated PC's FM chip playing the same show) at
// some start, the same two ways.  Prints its figures; exit status 0 when
// the sound is the song, 1 when not, 2 when it cannot read its inputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
// covers three times that.  The loader starts each pass a moment after the
// last one ended (the wait loop sees the end in the status byte): under a
// millisecond in DOSBox, which the rate takes up for any song but one of a
// few ticks.
constexpr double kSlowest = 0.97, kFastest = 1.03;
// What the best alignment must reach: the mean correlation of the frames'
// pitch classes with the song's, and the correlation of the sound's rise
// with the song's starts.  Six songs, each in DOSBox and DOSBox-X, reached
// 0.68-0.89 and 0.48-0.93 (0.48-0.54 a song of one note and a drum); each
// against the others' recordings at most 0.71 (a song in the same key)
// and 0.39, never both past these.
constexpr double kLeastPitch = 0.5, kLeastTiming = 0.35;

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

using Notes = std::array<double, kHighNote - kLowNote>;

// The amplitude of each note from C3 to B6 in one frame (tone_power's
// Goertzel with the frame's window computed once).
Notes frame_notes(const int16_t* s) {
    static const std::vector<double> hann = [] {
        std::vector<double> w(kWindow);
        for (size_t i = 0; i < kWindow; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kWindow));
        return w;
    }();
    std::array<double, kWindow> x;
    for (size_t i = 0; i < kWindow; ++i) x[i] = s[i] * hann[i];
    Notes out{};
    for (int n = kLowNote; n < kHighNote; ++n) {
        const double k = 2 * std::cos(2 * M_PI * note_hz(n) / kRate);
        double a = 0, b = 0;
        for (double v : x) {
            double y = v + k * a - b;
            b = a;
            a = y;
        }
        out[size_t(n - kLowNote)] = std::sqrt(std::max(0.0, a * a + b * b - k * a * b));
    }
    return out;
}

// The pitch classes of one frame.  Loudness apart: the square root of their
// power keeps one loud partial from deciding.
Chroma chroma_of(const Notes& notes) {
    Chroma c{};
    for (size_t i = 0; i < notes.size(); ++i) c[(i + kLowNote) % 12] += notes[i] * notes[i];
    for (double& v : c) v = std::sqrt(v);
    return c;
}

// The song as the loader plays it: a pass runs to the first marker of 0
// (the wait loop takes it for the end) or to the end-of-track, and then the
// song starts again.
struct Song {
    std::vector<CmfNote> notes;  // those that start within a pass, cut at its end
    double tick = 0, pass = 0;
    uint64_t pass_ticks = 0;

    explicit Song(const song::CmfInfo& info)
        : tick(song_tick_seconds(info)), pass_ticks(info.restart_tick ? *info.restart_tick : info.end_tick) {
        pass = double(pass_ticks) * tick;
        for (CmfNote n : cmf_notes(info)) {
            if (n.tick >= pass_ticks) continue;
            n.length = std::min(n.length, pass_ticks - n.tick);
            notes.push_back(n);
        }
    }

    // The pitch classes sounding at song time t (any pass), one for each
    // note; false where no note sounds.
    bool holds(double t, Chroma& c) const {
        t = std::fmod(t, pass);
        c.fill(0);
        bool any = false;
        for (const CmfNote& n : notes) {
            if (n.drum) continue;
            double on = double(n.tick) * tick, off = double(n.tick + n.length) * tick;
            if (on <= t && t < off) {
                c[n.note % 12] += 1;
                any = true;
            }
        }
        return any;
    }

    // The notes and drums starting near song time t, each as the rise of a
    // new sound shows in the frames: most in the frame whose window is
    // centred on its start, less as the start nears the window's edge.
    double starts(double t) const {
        const double reach = double(kWindow) / kRate / 2;
        double sum = 0;
        for (double p = std::max(0.0, std::floor((t - reach) / pass)); p * pass <= t + reach; ++p)
            for (const CmfNote& n : notes) {
                double d = t - (p * pass + double(n.tick) * tick);
                if (d > -reach && d < reach) sum += 0.5 + 0.5 * std::cos(M_PI * d / reach);
            }
        return sum;
    }
};

// A recording's frames: loudness, pitch classes and the rise of its notes'
// sound every 10 ms, and where the music is (from the first frame with
// sound to the last).
struct Frames {
    std::vector<double> loudness, rise;
    std::vector<Chroma> chroma;
    size_t first = 0, last = 0;
    double loudest = 0;

    static double time(size_t f) { return (double(f * kHop) + kWindow / 2.0) / kRate; }
    // The frame centred nearest recording time t (0 before the first).
    static size_t at(double t) {
        return t * kRate < kWindow / 2.0 ? 0 : size_t((t * kRate - kWindow / 2.0) / kHop + 0.5);
    }
    bool music() const { return first < last; }
};

Frames frames_of(const std::vector<int16_t>& mono) {
    Frames out;
    size_t frames = mono.size() > kWindow ? (mono.size() - kWindow) / kHop : 0;
    out.loudness.resize(frames);
    out.rise.resize(frames);
    out.chroma.resize(frames);
    Notes before{};
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* s = mono.data() + f * kHop;
        double sum = 0;
        for (size_t i = 0; i < kWindow; ++i) sum += double(s[i]) * s[i];
        out.loudness[f] = std::sqrt(sum / kWindow);
        out.loudest = std::max(out.loudest, out.loudness[f]);
        const Notes notes = frame_notes(s);
        out.chroma[f] = chroma_of(notes);
        // A note's sound growing; a note ending or fading adds nothing.
        for (size_t i = 0; i < notes.size(); ++i) out.rise[f] += std::max(0.0, notes[i] - before[i]);
        before = notes;
    }
    out.first = frames;
    for (size_t f = 0; f < frames && out.loudest > 100; ++f)
        if (out.loudness[f] > 0.02 * out.loudest) out.first = std::min(out.first, f), out.last = f;
    return out;
}

// Pearson's correlation, the pairs given one at a time.
struct Correlation {
    double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
    void add(double a, double b) { n += 1, x += a, y += b, xx += a * a, yy += b * b, xy += a * b; }
    double value() const {
        double vx = n * xx - x * x, vy = n * yy - y * y;
        return vx > 0 && vy > 0 ? (n * xy - x * y) / std::sqrt(vx * vy) : 0.0;
    }
};

struct Alignment {
    double start = 0;    // seconds into the recording of the song's (or the reference's) second 0
    double rate = 1;     // recording seconds a second of the song
    double pitch = -1;   // mean correlation of the frames' pitch classes
    double timing = -1;  // correlation of the sound's rise with the starts
    double score() const { return (pitch + timing) / 2; }
};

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

// The best alignment, and the median of each figure at rate 1 over the
// starts searched, to set it beside.
struct Likeness {
    Alignment best, typical;
};

// Every start within `reach` of `centre`, at every rate DOSBox's pacing may
// give.
template <typename Score>
Likeness search(double centre, double reach, Score score) {
    Likeness out;
    std::vector<double> pitch, timing;
    for (double start = centre - reach; start <= centre + reach; start += 0.01)
        for (double rate = kSlowest; rate <= kFastest + 1e-9; rate += 0.0025) {
            Alignment a = score(start, rate);
            a.start = start, a.rate = rate;
            if (rate > 0.999 && rate < 1.001) pitch.push_back(a.pitch), timing.push_back(a.timing);
            if (a.score() > out.best.score()) out.best = a;
        }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    out.typical.pitch = median(pitch), out.typical.timing = median(timing);
    return out;
}

Likeness align_recordings(const Frames& heard, const Frames& reference) {
    const double centre = Frames::time(heard.first) - Frames::time(reference.first), reach = 1.5;
    auto score = [&](double start, double rate) {
        Alignment a;
        double sum = 0;
        size_t used = 0;
        Correlation timing;
        for (size_t f = heard.first; f <= heard.last; ++f) {
            double t = (Frames::time(f) - start) / rate;
            if (t < 0) continue;
            size_t g = size_t(t * kRate / double(kHop) + 0.5);
            if (g < reference.first || g > reference.last) continue;
            timing.add(heard.rise[f], reference.rise[g]);
            if ((f - heard.first) % 2 || reference.loudness[g] < 0.02 * reference.loudest) continue;
            sum += correlation(heard.chroma[f], reference.chroma[g]);
            ++used;
        }
        a.pitch = used > 100 ? sum / double(used) : -1.0;
        a.timing = timing.value();
        return a;
    };
    return search(centre, reach, score);
}

// The figures of a search against `what` (whose notes are `whose`), and
// what is wrong with its best alignment.
void judge(const Likeness& found, const std::string& what, const std::string& whose,
           std::vector<std::string>& problems) {
    const Alignment& best = found.best;
    std::printf(
        "%s starts %.3f s into the recording at %.4f times its speed: pitch classes correlate %.2f (%.2f at a "
        "typical start), the sound's rises with its starts %.2f (%.2f)\n",
        what.c_str(), best.start, best.rate, best.pitch, found.typical.pitch, best.timing, found.typical.timing);
    if (best.pitch < kLeastPitch)
        problems.push_back("the recording's pitch classes do not follow " + whose + " at any start");
    if (best.timing < kLeastTiming)
        problems.push_back("the recording's sounds do not start where " + whose + " notes do at any start");
    if (best.pitch >= kLeastPitch && best.timing >= kLeastTiming &&
        (best.rate < kSlowest + 0.001 || best.rate > kFastest - 0.001))
        problems.push_back(what + " plays at the wrong speed (it follows best at the search's limit, " +
                           std::to_string(best.rate) + " times)");
}

int check(const char* image_path, const char* audio_path, bool stereo, const char* reference_path, double heard_for) {
    std::vector<uint8_t> image = read_file(image_path);
    const Song song(embedded_song(image.data(), image.size()));

    Recording rec = read_raw(read_file(audio_path), 0, stereo);
    const std::vector<int16_t>&left = rec.left, &right = rec.right, &mono = rec.mono;
    size_t count = mono.size();
    std::printf("recorded %.2f s; the song: %zu notes, %.2f s a pass\n", double(count) / kRate, song.notes.size(),
                song.pass);
    if (count < kWindow * 4 || song.notes.empty()) {
        std::printf("FAIL: too little sound, or a song without notes, to compare.\n");
        return 1;
    }

    const Frames heard = frames_of(mono);
    if (!heard.music()) {
        std::printf("FAIL: the recording has no music (its loudest frame is %.0f RMS).\n", heard.loudest);
        return 1;
    }
    const size_t first = heard.first, last = heard.last;
    const double heard_from = Frames::time(first), heard_to = Frames::time(last);
    std::printf("music from %.2f s to %.2f s of the recording\n", heard_from, heard_to);

    // The song's first note: the music cannot start before it.
    double first_note = song.pass;
    for (const CmfNote& n : song.notes) first_note = std::min(first_note, double(n.tick) * song.tick);
    const double centre = heard_from - first_note, reach = 1.5;

    // The frames compared: from a little before the first sound (silence
    // before the song's first note counts too) to the last, or to where the
    // music must still be playing.
    const size_t lead = std::min(first, size_t(10));
    const size_t until = std::min(heard.rise.size() - 1, std::max(last, Frames::at(heard_from + heard_for)));

    // The song on a 5 ms grid, as far as the search goes: its pitch classes
    // and its notes' starts.
    const double grid = 0.005;
    const double latest = std::max(heard_to, heard_from + heard_for);
    size_t span = size_t((latest - (centre - reach)) / kSlowest / grid) + 2;
    std::vector<Chroma> want(span);
    std::vector<char> held(span);
    std::vector<double> starts(span);
    for (size_t i = 0; i < span; ++i) {
        held[i] = song.holds(double(i) * grid, want[i]);
        starts[i] = song.starts(double(i) * grid);
    }

    auto score = [&](double start, double rate) {
        Alignment a;
        double sum = 0;
        size_t used = 0;
        Correlation timing;
        for (size_t f = first - lead; f <= until; ++f) {
            double t = (Frames::time(f) - start) / rate;
            size_t i = t < 0 ? span : std::min(span, size_t(t / grid + 0.5));
            timing.add(heard.rise[f], i < span ? starts[i] : 0.0);
            if (i >= span || !held[i] || (f - first) % 2) continue;
            sum += correlation(heard.chroma[f], want[i]);
            ++used;
        }
        a.pitch = used ? sum / double(used) : -1.0;
        a.timing = timing.value();
        return a;
    };
    // Every start that puts the first note within `reach` of the first sound.
    std::vector<std::string> problems;
    const Likeness found = search(centre, reach, score);
    judge(found, "the song", "the song's", problems);
    const Alignment& best = found.best;
    auto to_recording = [&](double t) { return best.start + t * best.rate; };

    // Silence where the song, as aligned, still holds a note, within the
    // time the music must go on: it stopped, or a pass did not follow.
    Chroma unused;
    for (double t = heard_to + 0.3; t < heard_from + heard_for; t += grid) {
        double at = (t - best.start) / best.rate;
        if (at >= 0 && song.holds(at, unused)) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "the music stopped %.2f s after it began, where the song still plays (at %.2f s of a "
                          "pass); it must go on for %.1f s",
                          heard_to - heard_from, std::fmod(at, song.pass), heard_for);
            problems.push_back(line);
            break;
        }
    }

    // Each note that can be heard on its own, in every pass recorded.
    unsigned checked = 0, at_pitch = 0;
    const std::vector<Listening> alone = listening_windows(song.notes, song.tick, song.pass_ticks, 0.05, 0.08, 0.2);
    for (const Listening& w : alone)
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

    // A song of short or crowded notes has none to hear alone (each needs
    // 0.18 s clear of a semitone's neighbour): its pitch classes speak for it.
    if (alone.empty())
        std::printf("the song has no note that can be heard on its own: its pitches rest on its pitch classes\n");
    else if (checked == 0)
        problems.push_back("no note of the song could be heard on its own in the recording");
    else if (at_pitch < checked * 8 / 10)
        problems.push_back("only " + std::to_string(at_pitch) + " of " + std::to_string(checked) +
                           " notes are at their pitch (at least 80 % must be)");
    if (stereo && std::min(l, r) < 0.5 * std::max(l, r))
        problems.push_back("one channel is much quieter than the other");

    if (reference_path) {
        const Frames reference = frames_of(read_wav(reference_path).mono);
        if (!reference.music()) throw std::runtime_error(std::string(reference_path) + ": the recording has no music.");
        judge(align_recordings(heard, reference), "loader-sim's recording", "loader-sim's", problems);
    }
    for (auto& p : problems) std::printf("FAIL: %s.\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool stereo = true;
    const char* reference = nullptr;
    double heard_for = 0;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        std::string option = argv[at];
        if (option == "--mono") {
            stereo = false;
        } else if (option == "--like" && at + 1 < argc) {
            reference = argv[++at];
        } else if (option == "--heard-for" && at + 1 < argc) {
            char* end = nullptr;
            heard_for = std::strtod(argv[++at], &end);
            if (*end || !(heard_for >= 0 && heard_for < 600)) {
                std::fprintf(stderr, "dosbox_sound_check: --heard-for takes seconds, not %s\n", argv[at]);
                return 2;
            }
        } else {
            break;
        }
    }
    if (argc - at != 2) {
        std::fprintf(stderr,
                     "usage: dosbox_sound_check [--mono] [--like SIM.WAV] [--heard-for SECONDS] FAR_IMAGE AUDIO.RAW\n");
        return 2;
    }
    try {
        return check(argv[at], argv[at + 1], stereo, reference, heard_for);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 2;
    }
}
