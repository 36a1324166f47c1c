// voices.h - counts the notes that sound at once against the FM chip's
// voices: nine melodic ones, or in rhythm mode six and the five rhythm
// instruments (MIDI channels 12 to 16, each one instrument).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

class VoiceCount {
public:
    // Channels count from 0.  Returns false when the note is one more than
    // there are voices for; a key that already sounds on its channel takes
    // no new voice.
    bool note_on(int channel, int key);
    void note_off(int channel, int key);
    void set_rhythm_mode(bool on) { rhythm_ = on; }

    int sounding() const { return int(notes_.size()); }
    int limit() const;
    int most() const { return most_; }
    bool rhythm_mode() const { return rhythm_; }
    // "the FM chip has 9 voices" and its rhythm-mode form.
    std::string voices_phrase() const;

private:
    bool is_rhythm(int channel) const { return rhythm_ && channel >= 11; }
    std::vector<std::uint16_t> notes_;  // channel << 8 | key
    bool rhythm_ = false;
    int most_ = 0;
};

}  // namespace song
