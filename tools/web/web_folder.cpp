// web_folder.cpp - a page's folder written beside its place, then swapped in.
#include "tools/web/web_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "tools/common/output_files.h"

namespace fs = std::filesystem;

namespace web {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The line of index.html that tells a page we wrote from any other folder.
constexpr const char* kGenerator = "<meta name=\"generator\" content=\"Copper Wren mkloader\">";
// The one file of the emulator's the check names.
constexpr const char* kEmulatorFile = "emulator/wdosbox.wasm";

std::runtime_error error(const fs::path& folder, const std::string& what) {
    return std::runtime_error("--web: " + folder.string() + ": " + what);
}

// "out/" and "out" are one folder.
fs::path folder_path(const std::string& folder) {
    fs::path p = fs::path(folder).lexically_normal();
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p;
}

fs::path parent_of(const fs::path& folder) { return folder.has_parent_path() ? folder.parent_path() : fs::path("."); }

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read (" + std::strerror(errno) + ").");
    return {std::istreambuf_iterator<char>(in), {}};
}

bool is_our_page(const fs::path& folder) {
    std::ifstream in(folder / "index.html", std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    return head.find(kGenerator) != std::string::npos;
}

mode_t umasked(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}

}  // namespace

void check_folder(const std::string& folder_name, const std::string& page_files,
                  const std::vector<std::string>& files) {
    const fs::path folder = folder_path(folder_name);
    std::error_code ec;
    if (!fs::exists(fs::path(page_files) / "index.html", ec))
        throw std::runtime_error("--web: the page's own files are not in " + page_files +
                                 " (build the web_page target, or install again).");
    if (!fs::exists(fs::path(page_files) / kEmulatorFile, ec))
        throw std::runtime_error(
            "--web: the emulator the page runs the loader in is missing from " +
            (fs::path(page_files) / "emulator").string() +
            ": it is the npm package emulators, pinned in the source's package-lock.json.  Install "
            "npm (Debian: apt-get install npm), run npm ci at the top of the source tree, then build again (and "
            "cmake --install for an installed mkloader).");
    const fs::path parent = parent_of(folder);
    if (!fs::is_directory(parent, ec))
        throw error(folder, "cannot be written; its folder " + parent.string() + " does not exist.");
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::exists(status)) {
        if (fs::is_symlink(status)) throw error(folder, "is a symbolic link; name the folder itself.");
        if (!fs::is_directory(status)) throw error(folder, "is a file, not a folder.");
        if (!fs::is_empty(folder, ec) && !is_our_page(folder))
            throw error(folder,
                        "holds files that are not a page mkloader wrote; name a new or an empty folder (this "
                        "one is left as it is).");
    }
    if (tools::lies_within(page_files, folder.string()))
        throw error(folder, "holds the page's own files, " + page_files + ".");
    for (const std::string& file : files)
        if (!file.empty() && tools::lies_within(file, folder.string()))
            throw error(folder, file +
                                    " lies in this folder, which --web replaces whole; name another folder or "
                                    "move the file.");
}

PageFolder::PageFolder(const std::string& folder, std::span<const std::uint8_t> exe, const std::string& page_files)
    : folder_(folder_path(folder).string()) {
    const fs::path target(folder_);
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) of
    // "." + a string.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    const fs::path pattern = parent_of(target) / hidden;
    std::string name = pattern.string();
    // A signal from here on takes the temporary away, as it does the
    // other outputs' temporaries.
    tools::without_interruption([&] {
        if (!::mkdtemp(name.data()))
            throw error(target, "cannot make a folder beside it (" + std::string(std::strerror(errno)) + ").");
        temporary_ = name;
        guard_.emplace(name);
    });
    try {
        // mkdtemp makes the folder private; the page gets the usual mode.
        if (::chmod(name.c_str(), umasked(0777)) != 0)
            throw error(target, "cannot write the folder (" + std::string(std::strerror(errno)) + ").");
        std::vector<Bytes> contents;
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(page_files)) {
            const fs::path relative = fs::relative(e.path(), page_files);
            if (e.is_directory()) {
                fs::create_directories(temporary_ / relative);
            } else if (relative != kExeName) {
                contents.push_back(read_bytes(e.path()));
                names.push_back((temporary_ / relative).string());
            }
        }
        std::vector<tools::OutputFile> outputs{{(temporary_ / kExeName).string(), exe}};
        for (std::size_t i = 0; i < names.size(); ++i) outputs.push_back({names[i], contents[i]});
        tools::write_files_atomically(outputs);
        files_ = outputs.size();
        for (const tools::OutputFile& o : outputs) bytes_ += o.bytes.size();
    } catch (...) {
        std::error_code ec;
        fs::remove_all(temporary_, ec);
        throw;
    }
}

PageFolder::~PageFolder() {
    if (committed_) return;
    std::error_code ec;
    fs::remove_all(temporary_, ec);
}

void PageFolder::commit() {
    const fs::path target(folder_);
    auto fail = [&](const char* what) { return error(target, std::string(what) + " (" + std::strerror(errno) + ")."); };
    std::error_code ec;
    // With signals held, so that a signal finds the old page or the new
    // one in place, never neither.
    tools::without_interruption([&] {
        if (!fs::exists(fs::symlink_status(target, ec))) {
            if (::rename(temporary_.c_str(), target.c_str()) != 0) throw fail("cannot put the page in place");
        } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            // A file system that cannot swap: the old page moves aside first.
            if (errno != EINVAL && errno != ENOSYS) throw fail("cannot put the page in place of the old one");
            const fs::path old = temporary_.string() + ".old";
            if (::rename(target.c_str(), old.c_str()) != 0) throw fail("cannot move the old page aside");
            if (::rename(temporary_.c_str(), target.c_str()) != 0) {
                const int saved = errno;
                ::rename(old.c_str(), target.c_str());
                errno = saved;
                throw fail("cannot put the page in place");
            }
            fs::remove_all(old, ec);
        }
        committed_ = true;
    });
    // A swap leaves the old page here.
    fs::remove_all(temporary_, ec);
}

}  // namespace web
