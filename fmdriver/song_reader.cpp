// song_reader.cpp - the music block of a Creative Music File, read in place.
//
// The block is a MIDI track: before each event a delta time in ticks (a
// variable-length number), then the event, with running status.  Notes,
// program changes and the controllers 66h (marker), 67h (rhythm mode), 68h
// and 69h (pitch up and down in 1/128 of a semitone) are played; every
// other event is passed over by its length; the end-of-track meta event
// ends the song.  The block is read through one segment: a byte that would
// lie past its 64 KiB, a status byte no MIDI track has, or a delta time
// longer than four bytes stops the song, so a damaged block never sends the
// reader into memory it has no business in.
//
// An event whose delta time is 0 plays the moment it is reached: the first
// events during function 6 itself, the rest on the tick their time comes.
#include "fmdriver/driver.h"

namespace fmdrv {

namespace {

bool at_end;  // the last byte of the segment has been read
bool broken;  // a read went past it, or the block makes no sense: stop

uint8_t next_byte() {
    if (at_end) {
        broken = true;
        return 0;
    }
    uint8_t b = platform::far_read8(state.music);
    state.music.offset = uint16_t(state.music.offset + 1);
    if (state.music.offset == 0) at_end = true;
    return b;
}

uint32_t next_number() {
    uint32_t value = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        uint8_t b = next_byte();
        value = (value << 7) | (b & midi::kDataMask);
        if (!midi::is_status(b)) return value;
    }
    broken = true;
    return 0;
}

void skip(uint32_t length) {
    if (length && at_end) broken = true;
    if (broken) return;
    if (length > uint32_t(0x10000ul - state.music.offset)) {
        broken = true;
        return;
    }
    // Landing exactly on the end of the segment leaves nothing to read.
    if (length && length == uint32_t(0x10000ul - state.music.offset)) at_end = true;
    state.music.offset = uint16_t(state.music.offset + length);
}

void controller(uint8_t channel, uint8_t number, uint8_t value) {
    switch (number) {
    case cmf::kMarkerController: write_status(value); break;
    case cmf::kRhythmModeController: set_rhythm(value != 0); break;
    case cmf::kBendUpController: bend_channel(channel, int16_t(value)); break;
    case cmf::kBendDownController: bend_channel(channel, int16_t(-int16_t(value))); break;
    default: break;
    }
}

// One event; false when the song has ended here.
bool event() {
    uint8_t status = next_byte();
    uint8_t first;
    if (!midi::is_status(status)) {
        if (!state.running_status) return false;
        first = status;
        status = state.running_status;
    } else if (status < midi::kSystem) {
        state.running_status = status;
        first = next_byte();
    } else {
        state.running_status = 0;
        if (status == midi::kSysEx || status == midi::kSysExContinued) {
            skip(next_number());
            return !broken;
        }
        if (status != midi::kMeta) return false;
        uint8_t type = next_byte();
        uint32_t length = next_number();
        if (type == midi::meta::kEndOfTrack) return false;
        skip(length);
        return !broken;
    }
    uint8_t channel = midi::channel_of(status);
    switch (midi::kind_of(status)) {
    case midi::kNoteOff: {
        uint8_t note = first;
        next_byte();
        if (!broken) note_off(channel, note);
        break;
    }
    case midi::kNoteOn: {
        uint8_t velocity = next_byte();
        if (broken) break;
        if (velocity) {
            note_on(channel, first & midi::kDataMask, velocity & midi::kDataMask);
        } else {
            note_off(channel, first);
        }
        break;
    }
    case midi::kController: {
        uint8_t value = next_byte();
        if (!broken) controller(channel, first, value & midi::kDataMask);
        break;
    }
    case midi::kProgram: state.channels[channel].program = first & midi::kDataMask; break;
    case midi::kChannelPressure: break;
    default:  // key pressure and pitch bend: two data bytes
        next_byte();
        break;
    }
    return !broken;
}

// Plays every event that is due; stops the song at its end or where the
// block cannot be read.
void play_due() {
    while (state.playing && state.wait == 0) {
        if (!event()) {
            stop_song();
            return;
        }
        state.wait = next_number();
        if (broken) {
            stop_song();
            return;
        }
    }
}

}  // namespace

void start_reading(FarPtr music) {
    at_end = broken = false;
    state.music = music;
    state.running_status = 0;
    set_rhythm(false);
    for (Channel& c : state.channels) c = Channel{0, 0};
    silence(false);
    state.playing = 1;
    write_status(abi::kStatusPlaying);
    state.wait = next_number();
    if (broken) {
        stop_song();
        return;
    }
    play_due();
}

void play_tick() {
    if (!state.playing) return;
    if (state.wait) --state.wait;
    play_due();
}

}  // namespace fmdrv
