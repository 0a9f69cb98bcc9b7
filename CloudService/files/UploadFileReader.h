// A local file as an upload reads it: opened once, its MD5 taken from that same open file, and
// every piece checked against the size and modification time the digest was taken at, so that
// content which changes under an upload never goes out under a digest it does not match.
//
// Thread: one upload on one thread; not shared.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CloudService/records/ErrorValue.h"
#include "platform/HttpTypes.h"

namespace stowra {

class UploadFileReader {
public:
    static constexpr const char* kChangedReason = "the file changed while it was being uploaded";

    UploadFileReader() = default;
    ~UploadFileReader();
    UploadFileReader(const UploadFileReader&) = delete;
    UploadFileReader& operator=(const UploadFileReader&) = delete;

    // Opens a regular file and notes its size and modification time; false with error() set when
    // it cannot be read.
    bool open(const std::string& path);
    std::int64_t size() const { return static_cast<std::int64_t>(opened_.st_size); }
    // MD5 of the whole content as 32 lowercase hexadecimal digits, read in 102400-byte blocks;
    // none (error() set) when a read fails, the file changed meanwhile, or stop was raised.
    std::optional<std::string> md5(const std::atomic<bool>* stop = nullptr);
    // Whether the open file is still the one at path, at the size and modification time it was
    // opened with: a digest taken earlier is then still the content's.
    bool stillAt(const std::string& path);
    // The piece of size bytes at offset. The buffer is reused once its last holder has let go of it,
    // so one piece is in memory at a time. None (error() set) when it cannot be read whole or the
    // file is no longer the one the digest was taken of.
    std::shared_ptr<const Bytes> piece(std::int64_t offset, std::int64_t size);
    const OptionalError& error() const { return error_; }

private:
    bool unchanged();
    bool fail(int code, std::string reason);

    int fd_ = -1;
    struct stat opened_ {};
    std::shared_ptr<Bytes> buffer_;
    OptionalError error_;
};

} // namespace stowra
