// imaging.h - libvips as mkpicture uses it: started once per process and
// shut down at its exit, with only the loaders of the formats we take left
// unblocked (and nothing libvips calls untrusted), no operation cache, at
// most four threads, and its warnings kept off the terminal (the tool says
// what it did in its own one line).  Depends on libvips.
#pragma once

#include <string>
#include <utility>

#include <vips/vips.h>

namespace picture {

// Starts libvips the first time; later calls do nothing.  Throws
// PictureError when it cannot start.
void start_imaging();

// libvips's own work threads; 0 leaves its default (at most four).  The
// fuzz target asks for one.
void set_imaging_threads(int threads);

// The first line of what libvips last reported, and its report cleared.
std::string imaging_error();

// Owns one reference to a VipsImage.
class VipsRef {
public:
    VipsRef() = default;
    explicit VipsRef(VipsImage* image) : image_(image) {}
    VipsRef(VipsRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    VipsRef& operator=(VipsRef&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    VipsRef(const VipsRef&) = delete;
    VipsRef& operator=(const VipsRef&) = delete;
    ~VipsRef() {
        if (image_ != nullptr) g_object_unref(image_);
    }

    VipsImage* get() const { return image_; }
    // For a libvips call's output argument: any image held is let go.
    VipsImage** out() {
        if (image_ != nullptr) g_object_unref(std::exchange(image_, nullptr));
        return &image_;
    }

private:
    VipsImage* image_ = nullptr;
};

}  // namespace picture
