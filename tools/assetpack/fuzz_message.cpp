// fuzz_message.cpp - assetpack's message check on any bytes.  What it takes
// is the file's start up to its only "$", within DOS's reach; all else ends
// in a runtime_error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "asset_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const assets::Bytes file(data, data + size);
    try {
        const assets::Bytes message = assets::message_for_dos("fuzz.txt", file);
        if (message.empty() || message.back() != '$' || message.size() > assets::kMessageMaxText + 1 ||
            std::count(message.begin(), message.end(), '$') != 1 ||
            !std::equal(message.begin(), message.end(), file.begin()))
            std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
