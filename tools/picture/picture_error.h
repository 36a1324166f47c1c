// The one error type of the picture tools. Its text is a whole sentence that
// starts with the file it is about; the program name is added by main().
#pragma once

#include <stdexcept>
#include <string>

namespace picture {

class PictureError : public std::runtime_error {
public:
    explicit PictureError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace picture
