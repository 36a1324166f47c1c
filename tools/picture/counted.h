// counted.h - numbers as mkpicture's lines write them: 16,670 and 4,080 MB.
#pragma once

#include <cstdint>
#include <string>

namespace picture {

// 16670 as "16,670".
inline std::string counted(std::uint64_t n) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) of insert here.
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Bytes in millions, a part of one counted whole: "4,080 MB".
inline std::string megabytes(std::uint64_t bytes) {
    return counted((bytes + 999'999) / 1'000'000) + " MB";
}

}  // namespace picture
