// The digest of the next file of a set, taken while the current file is sent: a file's whole MD5
// must be known before its first piece, so without it every file of a set is read twice in a row
// (once to hash, once to send) with the network idle during the first read. The set names the file
// that comes next; hashing starts when the current upload's pieces begin, on a helper thread, and
// the upload of that file takes the open, hashed file instead of hashing it again. It takes it only
// while the file is still the very one hashed (same file, size and modification time); otherwise it
// hashes the file itself, so a digest never goes out for content it was not taken of.
//
// Thread: any; every call takes the object's lock. The hashing runs on a helper thread that has
// ended when take() returns it, when cancel() or settle() returns, or when the object is destroyed.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CloudService/files/UploadFileReader.h"

namespace stowra {

class UploadHashAhead {
public:
    struct HashedFile {
        std::unique_ptr<UploadFileReader> reader;
        std::string md5;
    };

    UploadHashAhead() = default;
    // Stops a hash in progress and waits for it.
    ~UploadHashAhead();
    UploadHashAhead(const UploadHashAhead&) = delete;
    UploadHashAhead& operator=(const UploadHashAhead&) = delete;

    // Names the file to hash once the current upload's pieces begin (replacing one named before
    // that has not started).
    void expect(const std::string& path);
    // Starts hashing the named file, unless nothing is named or a hash is already held.
    void begin();
    // The file at path opened and hashed ahead, waiting for a hash in progress; none when the file
    // held is another one (it stays held), or when the hash failed or the file is no longer the one
    // hashed (it is dropped).
    std::optional<HashedFile> take(const std::string& path);
    // Stops a hash in progress and forgets everything named or held.
    void cancel();
    // Waits until a hash in progress has ended.
    void settle();

private:
    std::mutex mutex_;
    std::string expected_;
    std::string hashedPath_;
    std::future<std::optional<HashedFile>> hashing_;
    std::atomic<bool> stop_{false};
};

} // namespace stowra
