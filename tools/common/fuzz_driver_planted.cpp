// fuzz_driver_planted.cpp - a fuzz target with planted faults, for the
// driver's own test: it aborts on any input holding an FFh byte and never
// returns from one that starts with "hang".
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "hang", 4) == 0) {
        for (volatile bool forever = true; forever;) {
        }
    }
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == 0xFF) std::abort();
    return 0;
}
