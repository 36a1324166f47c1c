// drum_strokes.cpp - channel 10's notes as strokes of the rhythm
// instruments, with the bank's drum sounds where it has them and ours
// elsewhere; one stroke an instrument a tick, the loudest, each ending by
// the next.
#include <algorithm>
#include <tuple>

#include "tools/song/convert/drums.h"
#include "tools/song/convert/stages.h"

namespace song::stages {
namespace {

// Strokes of one instrument on one tick become the loudest (the first of
// equals); each ends by the instrument's next stroke.
std::vector<Stroke> one_stroke_a_tick(std::vector<Stroke> strokes, std::size_t& merged) {
    std::stable_sort(strokes.begin(), strokes.end(), [](const Stroke& a, const Stroke& b) {
        return std::tie(a.rhythm, a.start) < std::tie(b.rhythm, b.start);
    });
    std::vector<Stroke> kept;
    for (std::size_t i = 0; i < strokes.size();) {
        std::size_t loudest = i, next = i + 1;
        for (; next < strokes.size() && strokes[next].rhythm == strokes[i].rhythm &&
               strokes[next].start == strokes[i].start;
             ++next)
            if (strokes[next].velocity > strokes[loudest].velocity) loudest = next;
        merged += next - i - 1;
        Stroke s = std::move(strokes[loudest]);
        if (next < strokes.size() && strokes[next].rhythm == s.rhythm) s.end = std::min(s.end, strokes[next].start);
        kept.push_back(std::move(s));
        i = next;
    }
    return kept;
}

}  // namespace

Drums take_drums(const std::vector<TimedNote>& notes, const Cut& cut, const InstrumentSet& instruments,
                 const ConvertOptions& options) {
    Drums drums;
    std::vector<Stroke> strokes;
    bool bank_drums = false, our_drums = false;
    for (const TimedNote& n : notes) {
        if (n.src->channel != midi::kDrumChannel || n.silent || !cut.keeps(n.start)) continue;
        if (options.drop_drums) {
            ++drums.dropped;
            continue;
        }
        const DrumSound* sound = drum_for_key(n.src->key);
        if (!sound) {
            ++drums.unmapped;
            drums.unmapped_keys.insert(n.src->key);
            continue;
        }
        Stroke s{n.start, cut.clip(n.end), sound->rhythm, sound->note, n.velocity, n.src->key, {}, {}, n.src->order};
        auto bank = instruments.by_drum_key.find(n.src->key);
        if (bank != instruments.by_drum_key.end()) {
            s.patch = rhythm_patch_from_bank(bank->second, sound->rhythm);
            s.patch_name = bank->second.name.empty() ? "drum " + std::to_string(n.src->key) : bank->second.name;
            if (bank->second.fixed_note >= 0) s.note = std::clamp(bank->second.fixed_note, 0, 127);
            bank_drums = true;
        } else {
            s.patch = drum_patch(sound->patch).patch;
            s.patch_name = drum_patch(sound->patch).name;
            our_drums = true;
        }
        strokes.push_back(std::move(s));
    }
    if (!strokes.empty())
        drums.source = bank_drums && our_drums ? instruments.source + " and our drum patches"
                       : bank_drums            ? instruments.source
                                               : "our drum patches";
    drums.strokes = one_stroke_a_tick(std::move(strokes), drums.merged);
    return drums;
}

}  // namespace song::stages
