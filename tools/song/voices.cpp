// voices.cpp - the FM chip's voices, note by note.
#include "voices.h"

#include <algorithm>

#include "song_types.h"

namespace song {

int VoiceCount::limit() const { return rhythm_ ? kRhythmModeMelodicVoices : kMelodicVoices; }

bool VoiceCount::note_on(int channel, int key) {
    if (is_rhythm(channel)) return true;
    std::uint16_t note = std::uint16_t(channel << 8 | key);
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
    most_ = std::max(most_, sounding());
    return sounding() <= limit();
}

void VoiceCount::note_off(int channel, int key) {
    std::uint16_t note = std::uint16_t(channel << 8 | key);
    auto it = std::find(notes_.begin(), notes_.end(), note);
    if (it != notes_.end()) notes_.erase(it);
}

std::string VoiceCount::voices_phrase() const {
    if (rhythm_)
        return "in rhythm mode the FM chip has " + std::to_string(kRhythmModeMelodicVoices) +
               " melodic voices (channels 12 to 16 play its five rhythm instruments)";
    return "the FM chip has " + std::to_string(kMelodicVoices) + " voices";
}

}  // namespace song
