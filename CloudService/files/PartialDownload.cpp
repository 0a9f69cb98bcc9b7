#include "CloudService/files/PartialDownload.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CloudService/files/AtomicFile.h"

namespace stowra {
namespace {

constexpr std::size_t kWriteSlice = 64 * 1024;
// First line of the note; a note without it (or of another layout) is not trusted.
constexpr std::string_view kNoteHeader = "stowra-partial 1";

} // namespace

PartialDownload::PartialDownload(std::string target) : target_(std::move(target))
{
    std::filesystem::path path(target_);
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    partial_ = (folder / ("." + path.filename().string() + ".part")).string();
    note_ = partial_ + ".info";
}

PartialDownload::~PartialDownload() { discard(); }

bool PartialDownload::fail()
{
    errno_ = errno ? errno : EIO;
    return false;
}

void PartialDownload::close()
{
    if (fd_ >= 0) {
        ::close(fd_); // also releases the lock
        fd_ = -1;
    }
}

std::optional<std::uint64_t> PartialDownload::readNote(const std::string& stamp) const
{
    // "stowra-partial 1", the stamp, the size: one per line, nothing else.
    const auto content = AtomicFile::read(note_);
    if (!content)
        return std::nullopt;
    const std::string text(content->begin(), content->end());
    const std::string expectedStart = std::string(kNoteHeader) + "\n" + stamp + "\n";
    if (text.size() <= expectedStart.size() || text.compare(0, expectedStart.size(), expectedStart) != 0 ||
        text.back() != '\n')
        return std::nullopt;
    const char* first = text.data() + expectedStart.size();
    const char* last = text.data() + text.size() - 1;
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(first, last, size);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return size;
}

std::optional<std::uint64_t> PartialDownload::open(const std::optional<std::string>& stamp, std::uint64_t listedSize)
{
    // A stamp that cannot stand on a line of the note cannot be noted.
    if (stamp && !stamp->empty() && stamp->find('\n') == std::string::npos)
        stamp_ = stamp;
    // The name is known in advance, so a link planted under it must not lead the writes elsewhere.
    fd_ = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        fail();
        return std::nullopt;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Another download to this target holds it; its files are not ours to remove.
        fail();
        ::close(fd_);
        fd_ = -1;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        fail();
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EEXIST;
        fail();
        ::close(fd_);
        fd_ = -1;
        return std::nullopt;
    }
    const auto held = static_cast<std::uint64_t>(info.st_size);
    const auto noted = stamp_ ? readNote(*stamp_) : std::nullopt;
    if (held > 0 && noted && held <= *noted && (listedSize == 0 || listedSize == *noted)) {
        noted_ = noted;
        if (::lseek(fd_, 0, SEEK_END) < 0) {
            fail();
            return std::nullopt;
        }
        return held;
    }
    if (!restart())
        return std::nullopt;
    return 0;
}

bool PartialDownload::writeNote(std::uint64_t size)
{
    if (!AtomicFile::write(note_, std::string(kNoteHeader) + "\n" + *stamp_ + "\n" + std::to_string(size) + "\n"))
        return fail();
    noted_ = size;
    return true;
}

bool PartialDownload::noteSize(std::uint64_t size)
{
    if (!stamp_ || noted_ == size)
        return true;
    return writeNote(size);
}

bool PartialDownload::append(const Bytes& data)
{
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // Written in slices: one 1 MiB write() is markedly slower into the page cache here than
        // the same bytes in 64 KiB pieces.
        ssize_t n = ::write(fd_, p, std::min(left, kWriteSlice));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PartialDownload::restart()
{
    ::unlink(note_.c_str());
    noted_.reset();
    // A truncation makes ext4 flush everything written afterwards when the file is closed (its
    // guard for files replaced by truncating them), which held a 1 GiB download a quarter of a
    // second at its end; a new, empty partial file needs none.
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return fail();
    if (info.st_size > 0 && ::ftruncate(fd_, 0) != 0)
        return fail();
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        return fail();
    return true;
}

bool PartialDownload::commit()
{
    // The real name first: the note is only a hint, and a crash in between leaves a partial file
    // that no note describes, which the next run drops.
    if (::rename(partial_.c_str(), target_.c_str()) != 0)
        return fail();
    ::unlink(note_.c_str());
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        // A write the file system reports only now: the file under the real name is not whole.
        fail();
        ::unlink(target_.c_str());
        return false;
    }
    return true;
}

void PartialDownload::keep()
{
    if (fd_ < 0)
        return;
    if (!stamp_ || !noted_) {
        discard();
        return;
    }
    close();
}

void PartialDownload::discard()
{
    // Only the download that holds the partial file (and its lock) removes it.
    if (fd_ < 0)
        return;
    ::unlink(partial_.c_str());
    ::unlink(note_.c_str());
    close();
}

} // namespace stowra
