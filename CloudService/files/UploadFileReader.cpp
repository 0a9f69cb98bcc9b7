/*
 * Reads a file through one descriptor, first for its digest and then piece by piece. open() must
 * succeed first: the fstat result it keeps is what every later check compares with. A failure goes
 * through fail() into error_, except in stillAt(), which only answers false.
 */
#include "CloudService/files/UploadFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/CryptoMd5.h"

namespace stowra {
namespace {

// Upper limit of a digest block: 250000 bytes are read as 102400, 102400 and 45200, and a read of
// 0 then ends the loop.
constexpr std::size_t kDigestBlock = 102400;

// Reads up to size bytes at offset; fewer only at the end of the file. -1 on a read error.
ssize_t readAt(int fd, std::uint8_t* data, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file: the caller gets the shorter count and decides whether that is an error.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

UploadFileReader::~UploadFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool UploadFileReader::open(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return fail(errno, std::strerror(errno));
    if (::fstat(fd_, &opened_) != 0)
        return fail(errno, std::strerror(errno));
    if (!S_ISREG(opened_.st_mode))
        return fail(EISDIR, "not a regular file");
    return true;
}

std::optional<std::string> UploadFileReader::md5(const std::atomic<bool>* stop)
{
    CryptoMd5 digest;
    // A small file (most of a large set) needs no block of the full size, filled with zeros first.
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(std::clamp<std::int64_t>(size(), 1, static_cast<std::int64_t>(kDigestBlock))));
    std::int64_t total = 0;
    for (;;) {
        // Checked before each block, so a raised stop takes effect after at most one more block.
        if (stop && stop->load()) {
            fail(ECANCELED, "the digest was stopped");
            return std::nullopt;
        }
        const ssize_t n = readAt(fd_, block.data(), block.size(), static_cast<off_t>(total));
        if (n < 0) {
            fail(errno, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0)
            break;
        digest.update(block.data(), static_cast<std::size_t>(n));
        total += n;
    }
    // The count catches a file that ended early or grew during the read; unchanged() catches
    // content rewritten at the same length.
    if (total != size() || !unchanged()) {
        fail(EIO, kChangedReason);
        return std::nullopt;
    }
    if (!digest.ok()) {
        fail(EIO, "the MD5 digest could not be computed");
        return std::nullopt;
    }
    return digest.hexDigest();
}

std::shared_ptr<const Bytes> UploadFileReader::piece(std::int64_t offset, std::int64_t size)
{
    // While someone still holds the last piece, a new buffer is made, so the bytes they hold are
    // not overwritten.
    if (!buffer_ || buffer_.use_count() > 1)
        buffer_ = std::make_shared<Bytes>();
    buffer_->resize(static_cast<std::size_t>(size));
    const ssize_t n = readAt(fd_, buffer_->data(), buffer_->size(), static_cast<off_t>(offset));
    if (n < 0) {
        fail(errno, std::strerror(errno));
        return nullptr;
    }
    // A short read means the file shrank; a new size or time means these bytes may not be the
    // ones the digest was taken of.
    if (n != size || !unchanged()) {
        fail(EIO, kChangedReason);
        return nullptr;
    }
    return buffer_;
}

// Asks the descriptor, not the path: it sees writes to the open file but not another file put in
// its place. Nanoseconds count, so a rewrite of equal length within the same second can still
// show.
bool UploadFileReader::unchanged()
{
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        return false;
    return now.st_size == opened_.st_size && now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
}

bool UploadFileReader::stillAt(const std::string& path)
{
    struct stat there {};
    if (fd_ < 0 || ::stat(path.c_str(), &there) != 0)
        return false;
    // Device and inode tell a file renamed over the path from the open one, even when size and
    // time agree.
    return there.st_dev == opened_.st_dev && there.st_ino == opened_.st_ino && unchanged();
}

bool UploadFileReader::fail(int code, std::string reason)
{
    error_ = ErrorValue{kFileSystemErrorDomain, code, std::move(reason)};
    return false;
}

} // namespace stowra
