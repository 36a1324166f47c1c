// counted.h - numbers as mkpicture's lines write them: 16,670 and 4,080 MB.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/counted.h"

namespace picture {

using tools::counted;

// Bytes in millions, a part of one counted whole: "4,080 MB".
inline std::string megabytes(std::uint64_t bytes) {
    return counted((bytes + 999'999) / 1'000'000) + " MB";
}

}  // namespace picture
