// timeline.cpp - the file walked once in time, channel by channel, for what
// decides how each note sounds: volume and expression at its start, the
// sustain pedal holding it past its key, the bend range its channel's bends
// go through.  At one pulse keys go up first, then controllers and programs
// change, then keys go down.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "tools/song/convert/stages.h"

namespace song::stages {
namespace {

namespace cc = midi::controller;

struct ChannelState {
    int volume = 100, expression = 127;
    bool pedal = false;
    std::uint16_t rpn = midi::kRpnNone;  // the registered parameter data entry sets
    bool nrpn = false;                   // a non-registered one is chosen instead
    int range_semitones = 2, range_cents = 0;
    std::vector<std::size_t> down, held;  // notes with the key down (and some let go); held by the pedal
};

class Walk {
public:
    Walk(const MidiFile& file, Timeline& out) : file_(file), out_(out), up_(file.notes.size()), ended_(up_.size()) {
        out_.notes.resize(file.notes.size());
        for (std::size_t i = 0; i < file.notes.size(); ++i)
            out_.notes[i].key_up = out_.notes[i].sound_end = file.notes[i].end;
    }

    void key_down(std::size_t i) {
        ChannelState& c = channels_[file_.notes[i].channel];
        out_.notes[i].loudness = long(c.volume) * c.expression;
        if (!up_[i]) c.down.push_back(i);  // a drum stroke of no length is up already
    }

    void key_up(std::size_t i, Pulse pulse) {
        if (up_[i]) return;
        up_[i] = true;
        out_.notes[i].key_up = pulse;
        ChannelState& c = channels_[file_.notes[i].channel];
        // It stays in c.down, which all_keys_up passes over: taking it out
        // here would cost a walk of every key down, for each key.
        if (c.pedal) {
            c.held.push_back(i);
        } else {
            out_.notes[i].sound_end = pulse;
            ended_[i] = true;
        }
    }

    void event(const SourceEvent& e) {
        int channel = midi::channel_of(e.status);
        switch (midi::kind_of(e.status)) {
        case midi::kProgram: (channel == midi::kDrumChannel ? out_.unplayed : out_.programs).push_back(&e); break;
        case midi::kPitchBend: {
            const ChannelState& c = channels_[std::size_t(channel)];
            int value = (e.data2 << 7 | e.data1) - midi::kBendCentre;
            int range = c.range_semitones * 128 + c.range_cents * 128 / 100;
            out_.bends.push_back(
                {e.pulse, e.order, channel, int(std::lround(double(value) * range / midi::kBendCentre)), false});
            break;
        }
        case midi::kKeyPressure:
        case midi::kChannelPressure: out_.unplayed.push_back(&e); break;
        case midi::kController: controller(e, channels_[std::size_t(channel)]); break;
        default: break;
        }
    }

    // A pedal never let up holds its notes to the end of the file.
    void finish(Pulse end) {
        for (std::size_t i = 0; i < out_.notes.size(); ++i)
            if (!ended_[i]) out_.notes[i].sound_end = std::max(out_.notes[i].sound_end, end);
    }

private:
    void controller(const SourceEvent& e, ChannelState& c) {
        int v = e.data2;
        bool bend_range = !c.nrpn && c.rpn == midi::kRpnBendRange;
        switch (e.data1) {
        case cc::kVolume: c.volume = v; break;
        case cc::kExpression: c.expression = v; break;
        case cc::kSustain:
            if (v >= cc::kSwitchOn)
                c.pedal = true;
            else
                pedal_up(c, e.pulse);
            break;
        case cc::kRpnHigh: c.rpn = std::uint16_t(v << 7 | (c.rpn & midi::kDataMask)), c.nrpn = false; break;
        case cc::kRpnLow: c.rpn = std::uint16_t((c.rpn & ~midi::kDataMask) | v), c.nrpn = false; break;
        case cc::kNrpnHigh:
        case cc::kNrpnLow: c.nrpn = true; break;
        case cc::kDataEntry:
            if (bend_range) c.range_semitones = v;
            break;
        case cc::kDataEntryLow:
            if (bend_range) c.range_cents = std::min(v, 99);
            break;
        case cc::kResetControllers:
            c.expression = 127;
            pedal_up(c, e.pulse);
            c.rpn = midi::kRpnNone;
            out_.bends.push_back({e.pulse, e.order, midi::channel_of(e.status), 0, true});
            break;
        case cc::kAllSoundOff:
            all_keys_up(c, e.pulse);
            pedal_up(c, e.pulse);
            break;
        case cc::kAllNotesOff:
        case cc::kOmniOff:
        case cc::kOmniOn:
        case cc::kMonoOn:
        case cc::kPolyOn: all_keys_up(c, e.pulse); break;
        case cmf::kMarkerController: out_.markers.push_back(&e); break;
        case cmf::kRhythmModeController: out_.rhythm_switches.push_back(&e); break;
        case cmf::kBendUpController:
        case cmf::kBendDownController:
            out_.bends.push_back(
                {e.pulse, e.order, midi::channel_of(e.status), e.data1 == cmf::kBendUpController ? v : -v, false});
            break;
        default: out_.unplayed.push_back(&e); break;
        }
    }

    void pedal_up(ChannelState& c, Pulse pulse) {
        c.pedal = false;
        for (std::size_t i : c.held) {
            out_.notes[i].sound_end = pulse;
            ended_[i] = true;
        }
        c.held.clear();
    }

    void all_keys_up(ChannelState& c, Pulse pulse) {
        std::vector<std::size_t> down;
        down.swap(c.down);
        for (std::size_t i : down) key_up(i, pulse);
    }

    const MidiFile& file_;
    Timeline& out_;
    std::array<ChannelState, midi::kChannels> channels_;
    std::vector<char> up_, ended_;
};

// Velocity, volume and expression as one: the loudest channel setting in
// the song plays its velocities as written.
void apply_loudness(const MidiFile& file, std::vector<HeldNote>& notes) {
    long loudest = 0;
    for (const HeldNote& n : notes) loudest = std::max(loudest, n.loudness);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        HeldNote& n = notes[i];
        if (n.loudness == 0) continue;
        n.velocity =
            std::clamp(int(std::lround(double(file.notes[i].velocity) * double(n.loudness) / double(loudest))), 1, 127);
    }
}

}  // namespace

Timeline walk_timeline(const MidiFile& file) {
    // Points in time: a key going up, a controller or program, a key going down.
    enum Kind { kKeyUp, kEvent, kKeyDown };
    struct Point {
        Pulse pulse;
        Kind kind;
        std::size_t order, index;
    };
    std::vector<Point> points;
    points.reserve(2 * file.notes.size() + file.events.size());
    for (std::size_t i = 0; i < file.notes.size(); ++i) {
        points.push_back({file.notes[i].start, kKeyDown, file.notes[i].order, i});
        points.push_back({file.notes[i].end, kKeyUp, file.notes[i].order, i});
    }
    for (std::size_t i = 0; i < file.events.size(); ++i)
        points.push_back({file.events[i].pulse, kEvent, file.events[i].order, i});
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return std::tie(a.pulse, a.kind, a.order) < std::tie(b.pulse, b.kind, b.order);
    });

    Timeline out;
    Walk walk(file, out);
    for (const Point& p : points) {
        if (p.kind == kKeyDown)
            walk.key_down(p.index);
        else if (p.kind == kKeyUp)
            walk.key_up(p.index, p.pulse);
        else
            walk.event(file.events[p.index]);
    }
    walk.finish(file.end_pulse);
    apply_loudness(file, out.notes);
    std::stable_sort(out.bends.begin(), out.bends.end(), [](const Bend& a, const Bend& b) {
        return std::tie(a.pulse, a.order) < std::tie(b.pulse, b.order);
    });
    return out;
}

}  // namespace song::stages
