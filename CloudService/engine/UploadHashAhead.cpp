#include "CloudService/engine/UploadHashAhead.h"

namespace stowra {

UploadHashAhead::~UploadHashAhead() { cancel(); }

void UploadHashAhead::expect(const std::string& path)
{
    std::lock_guard lock(mutex_);
    expected_ = path;
}

void UploadHashAhead::begin()
{
    std::lock_guard lock(mutex_);
    if (expected_.empty() || hashing_.valid())
        return;
    stop_ = false;
    hashedPath_ = std::move(expected_);
    expected_.clear();
    hashing_ = std::async(std::launch::async, [this, path = hashedPath_]() -> std::optional<HashedFile> {
        auto reader = std::make_unique<UploadFileReader>();
        if (!reader->open(path))
            return std::nullopt;
        auto md5 = reader->md5(&stop_);
        if (!md5)
            return std::nullopt;
        return HashedFile{std::move(reader), std::move(*md5)};
    });
}

std::optional<UploadHashAhead::HashedFile> UploadHashAhead::take(const std::string& path)
{
    std::lock_guard lock(mutex_);
    if (!hashing_.valid() || hashedPath_ != path)
        return std::nullopt;
    std::optional<HashedFile> hashed = hashing_.get();
    hashedPath_.clear();
    // Changed, replaced or gone since it was hashed: the caller hashes it afresh.
    if (!hashed || !hashed->reader->stillAt(path))
        return std::nullopt;
    return hashed;
}

void UploadHashAhead::cancel()
{
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (hashing_.valid())
        hashing_.get();
    expected_.clear();
    hashedPath_.clear();
}

void UploadHashAhead::settle()
{
    std::lock_guard lock(mutex_);
    if (hashing_.valid())
        hashing_.wait();
}

} // namespace stowra
