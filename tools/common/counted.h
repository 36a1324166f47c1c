// counted.h - a count as the tools' lines write it: 16670 as "16,670".
#pragma once

#include <cstdint>
#include <string>

namespace tools {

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

}  // namespace tools
