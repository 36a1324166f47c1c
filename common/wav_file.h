// wav_file.h - 16-bit mono PCM WAV files.
//
// The simulated PC's sound goes out this way (loader-sim --wav, the tests'
// recordings).  Needs common/atomic_file.h only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wav {

// The whole file: its RIFF header, then the samples, little-endian.
std::vector<std::uint8_t> file_bytes(std::span<const std::int16_t> samples, unsigned rate);

// Written whole or not at all; throws files::FileError.
void write_file(const std::string& path, std::span<const std::int16_t> samples, unsigned rate);

}  // namespace wav
