// fuzz_message.cpp - assetpack's message check on any bytes, strict and
// not, with the encoding guessed and with each one told.  What it takes
// ends in its only "$", within DOS's reach, with every line end holding
// both a CR and an LF, and no code DOS acts on that the file did not have;
// taken without a warning, it is the file's start as it is (and the summary
// says "as it is"), and --strict takes exactly that.  All else ends in a
// runtime_error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "tools/assetpack/asset_checks.h"

namespace {

bool line_ends_print_right(const assets::Bytes& text) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\r' && text[i] != '\n') {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool cr = false, lf = false;
        for (; end < text.size() && (text[end] == '\r' || text[end] == '\n'); ++end)
            (text[end] == '\r' ? cr : lf) = true;
        if (!cr || !lf) return false;
        i = end;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const assets::Bytes file(data, data + size);
    using assets::MessageEncoding;
    for (const MessageEncoding encoding :
         {MessageEncoding::guess, MessageEncoding::cp437, MessageEncoding::cp1252, MessageEncoding::utf8}) {
        try {
            const assets::Message message = assets::message_for_dos("fuzz.txt", file, false, encoding);
            const assets::Bytes& m = message.bytes;
            if (m.empty() || m.back() != '$' || m.size() > assets::kMessageMaxText + 1 ||
                std::count(m.begin(), m.end(), '$') != 1 || !line_ends_print_right(m))
                std::abort();
            for (std::uint8_t acts : {0x07, 0x08, 0x09, 0x1A, 0x1B})
                if (std::count(m.begin(), m.end(), acts) > std::count(file.begin(), file.end(), acts)) std::abort();
            const bool as_is = m.size() <= file.size() && std::equal(m.begin(), m.end(), file.begin());
            if (message.warnings.empty() != as_is) std::abort();
            if (as_is && !message.taken_as.ends_with(" as it is")) std::abort();
            try {
                const assets::Message strict = assets::message_for_dos("fuzz.txt", file, true, encoding);
                if (!as_is || strict.bytes != m || !strict.warnings.empty()) std::abort();
            } catch (const std::runtime_error&) {
                if (as_is) std::abort();
            }
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
