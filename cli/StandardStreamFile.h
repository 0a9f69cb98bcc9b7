// A file in a private temporary folder (mode 0700) that stands for standard input or standard output:
// the transfers read and write local files, so "put -" first copies standard input into one and
// "get REMOTE -" downloads into one and then copies it out. The folder goes with the object.
//
// Thread: owned by the main thread of a run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace stowra {

class StandardStreamFile {
public:
    // A folder for a file called name; check ok(). The name must be a plain file name.
    explicit StandardStreamFile(const std::string& name);
    ~StandardStreamFile();
    StandardStreamFile(const StandardStreamFile&) = delete;
    StandardStreamFile& operator=(const StandardStreamFile&) = delete;

    bool ok() const { return !folder_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // Copies all of standard input into the file; the failure's text otherwise.
    std::optional<std::string> fillFromStandardInput();
    // Copies the file to standard output; the failure's text otherwise.
    std::optional<std::string> copyToStandardOutput() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

} // namespace stowra
