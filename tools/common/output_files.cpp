// output_files.cpp - temporaries beside the outputs, renamed into place.
#include "tools/common/output_files.h"

#include <filesystem>
#include <memory>

#include "common/atomic_file.h"

namespace tools {

namespace {

// Whether two names lead to the same file; a name that does not exist yet
// is compared by where it would be.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    auto where = [](const std::string& path) {
        std::error_code e;
        std::filesystem::path p = std::filesystem::weakly_canonical(path, e);
        return e ? std::filesystem::absolute(path, e).lexically_normal() : p;
    };
    return where(a) == where(b);
}

}  // namespace

void check_output_names(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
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

void write_files_atomically(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs) {
    std::vector<std::string> names;
    for (const OutputFile& output : outputs) names.push_back(output.path);
    check_output_names(names, inputs);
    std::vector<std::unique_ptr<files::TempFile>> temps;
    for (const OutputFile& output : outputs) {
        temps.push_back(std::make_unique<files::TempFile>(output.path));
        temps.back()->write_all(output.bytes);
    }
    for (auto& temp : temps) temp->rename_into_place();
}

}  // namespace tools
