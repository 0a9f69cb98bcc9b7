// The partial file of a download to disk: ".NAME.part" beside the target NAME, and ".NAME.part.info"
// noting the version stamp and size of the file whose beginning it holds. The partial file takes
// the real name only once the whole file has arrived, so an interrupted download never leaves a
// truncated file under the real name; a later run of the same download resumes from it while the
// stamp and the size are unchanged. A download that holds the partial file locks it, so a second
// download to the same target cannot write into it.
//
// Files are created with the modes the process's umask gives.
//
// Thread: used by the thread that runs the download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/HttpTypes.h"

namespace stowra {

class PartialDownload {
public:
    explicit PartialDownload(std::string target);
    // Removes the partial file unless it was committed or kept.
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Opens the partial file for the file of this stamp and listed size (0: unknown). Returns the
    // bytes it already holds for that file, 0 when it starts over (anything left by another
    // version is dropped); none when it cannot be opened (error()).
    std::optional<std::uint64_t> open(const std::optional<std::string>& stamp, std::uint64_t listedSize);
    // Notes the file's size as the server announced it, so that a later run can resume. Without a
    // stamp nothing is noted: such a download cannot be resumed.
    bool noteSize(std::uint64_t size);
    bool append(const Bytes& data);
    // Empties the partial file for a fresh start.
    bool restart();
    // Gives the partial file the real name.
    bool commit();
    // Leaves the partial file for a later run when it can resume; removes it otherwise.
    void keep();
    void discard();

    // The size noted for the file whose beginning the partial file holds.
    std::optional<std::uint64_t> notedSize() const { return noted_; }
    int error() const { return errno_; }
    std::string partialPath() const { return partial_; }
    std::string notePath() const { return note_; }

private:
    bool fail();
    bool writeNote(std::uint64_t size);
    std::optional<std::uint64_t> readNote(const std::string& stamp) const;
    void close();

    std::string target_;
    std::string partial_;
    std::string note_;
    std::optional<std::string> stamp_;
    std::optional<std::uint64_t> noted_;
    int fd_ = -1;
    int errno_ = 0;
};

} // namespace stowra
