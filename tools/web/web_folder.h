// web_folder.h - the folder mkloader --web writes: a page that plays a
// loader in any browser, served from any static web host.
//
// The page's own files and the emulator's come laid out in one folder (the
// build tree's web/, or share/copper-wren/web/ as installed); a page is
// that folder's files and the loader as LOADER.EXE.  The folder is written
// whole or not at all: into a hidden temporary beside it, which takes the
// folder's place only once complete.  An old page there is replaced; any
// other folder with something in it is refused, and so is one that holds
// one of the run's own files, which replacing it would lose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/common/interruptions.h"

namespace web {

// What the page calls the loader, as DOS in the emulator and the page's
// download link both name it.
inline constexpr const char* kExeName = "LOADER.EXE";

// Throws std::runtime_error, a sentence naming the folder, if `folder`
// cannot take a page, or if `page_files` lack the emulator (saying what to
// install).  `files` are the run's inputs and other outputs.  Called before
// the work.
void check_folder(const std::string& folder, const std::string& page_files, const std::vector<std::string>& files);

// A page written beside `folder`, put in its place by commit(); if commit()
// is never called, the temporary is removed and the folder stays as it was.
class PageFolder {
public:
    PageFolder(const std::string& folder, std::span<const std::uint8_t> exe, const std::string& page_files);
    PageFolder(const PageFolder&) = delete;
    PageFolder& operator=(const PageFolder&) = delete;
    ~PageFolder();

    void commit();

    std::size_t file_count() const { return files_; }
    std::uintmax_t bytes() const { return bytes_; }

private:
    std::string folder_;
    std::filesystem::path temporary_;
    std::optional<tools::RemovedOnSignal> guard_;  // the temporary, while it lives
    std::size_t files_ = 0;
    std::uintmax_t bytes_ = 0;
    bool committed_ = false;
};

}  // namespace web
