// output_files.cpp - temporaries beside the outputs, renamed into place;
// streams written through.
#include "tools/common/output_files.h"

#include <filesystem>
#include <memory>

#include "common/atomic_file.h"
#include "tools/common/interruptions.h"

namespace tools {

namespace {

// Where a name leads, or would once written.
std::filesystem::path where(const std::string& path) {
    std::error_code e;
    std::string target = path;
    try {
        target = files::output_target(path).path;
    } catch (const files::FileError&) {
        // Not an output (a folder): where it is.
    }
    std::filesystem::path p = std::filesystem::weakly_canonical(target, e);
    return e ? std::filesystem::absolute(path, e).lexically_normal() : p;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) || where(a) == where(b);
}

bool lies_within(const std::string& file, const std::string& folder) {
    const std::filesystem::path f = where(file), d = where(folder);
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
        if (di->empty()) continue;  // a trailing separator
        if (fi == f.end() || *fi != *di) return false;
    }
    return true;
}

void check_output_names(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        files::output_target(outputs[i]);
        for (const std::string& input : inputs) {
            if (same_file(outputs[i], input)) {
                throw OutputError(outputs[i] +
                                  ": this is also the input; writing it would destroy "
                                  "the input, so name another output file.");
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(outputs[i], outputs[j])) {
                throw OutputError(outputs[i] + ": the same file is named for two outputs.");
            }
        }
    }
}

void write_files_atomically(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs,
                            const std::function<void()>& first) {
    std::vector<std::string> names;
    for (const OutputFile& output : outputs) names.push_back(output.path);
    check_output_names(names, inputs);
    std::vector<const OutputFile*> streams;
    std::vector<std::unique_ptr<files::TempFile>> temps;
    std::vector<std::unique_ptr<RemovedOnSignal>> scratch;
    for (const OutputFile& output : outputs) {
        if (files::output_target(output.path).stream) {
            streams.push_back(&output);
            continue;
        }
        without_interruption([&] {
            temps.push_back(std::make_unique<files::TempFile>(output.path));
            scratch.push_back(std::make_unique<RemovedOnSignal>(temps.back()->name()));
        });
        temps.back()->write_all(output.bytes);
    }
    // Streams cannot be taken back, so they go before any file is
    // replaced: a stream that fails leaves every file as it was.
    for (const OutputFile* stream : streams) files::write_through(stream->path, stream->bytes);
    without_interruption([&] {
        if (first) first();
        for (auto& temp : temps) temp->rename_into_place();
    });
}

}  // namespace tools
