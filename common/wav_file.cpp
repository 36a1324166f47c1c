// wav_file.cpp - the RIFF header of a PCM file and its samples.
#include "common/wav_file.h"

#include "common/atomic_file.h"

namespace wav {

namespace {

// Built by appending bytes: GCC 12 at -O3 warns falsely (-Wstringop-overflow)
// of an initializer list inserted into an empty vector.
void put(std::vector<std::uint8_t>& b, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(tag[i]));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

}  // namespace

std::vector<std::uint8_t> file_bytes(std::span<const std::int16_t> samples, unsigned rate) {
    std::uint32_t data_bytes = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> h;
    put(h, "RIFF");
    put32(h, 36 + data_bytes);
    put(h, "WAVE");
    put(h, "fmt ");
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, 1);  // mono
    put32(h, rate);
    put32(h, rate * 2);
    put16(h, 2);
    put16(h, 16);
    put(h, "data");
    put32(h, data_bytes);

    h.reserve(h.size() + data_bytes);
    for (std::int16_t s : samples) put16(h, std::uint16_t(s));
    return h;
}

void write_file(const std::string& path, std::span<const std::int16_t> samples, unsigned rate) {
    files::write_file_atomically(path, file_bytes(samples, rate));
}

}  // namespace wav
