// fuzz_driver_planted.cpp - a fuzz target with planted faults, for the
// driver's own test.  It never returns from an input that starts with
// "hang", takes memory without end on one that starts with "grow" (64 MB a
// step, each page written, none freed), asks for 8 GB at once and never
// touches it on one that starts with "huge", aborts on one that starts with
// "b:" and holds an FFh byte (found by byte mutations), and aborts on any
// holding the word "planted!" (found only by splicing in a dictionary
// token).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "hang", 4) == 0) {
        for (volatile bool forever = true; forever;) {
        }
    }
    if (size >= 4 && std::memcmp(data, "grow", 4) == 0) {
        for (;;) {
            void* block = std::malloc(64 << 20);
            if (block) std::memset(block, 1, 64 << 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (size >= 4 && std::memcmp(data, "huge", 4) == 0) {
        void* volatile block = std::malloc(std::size_t(8) << 30);
        std::free(block);
    }
    const bool bytes = size >= 2 && std::memcmp(data, "b:", 2) == 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes && data[i] == 0xFF) std::abort();
        if (size - i >= 8 && std::memcmp(data + i, "planted!", 8) == 0) std::abort();
    }
    return 0;
}
