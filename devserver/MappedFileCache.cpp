/*
 * Gives the content of a path as a fresh in-memory copy or as a shared mapping. map() looks at the
 * size first: up to 65536 bytes it goes to copy() without taking the lock. Above that it looks the
 * path up under mutex_, and on a miss maps the file and records it, pushing out the least recently
 * used path when 32 are held.
 */
#include "devserver/MappedFileCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace stowra::devserver {

std::shared_ptr<const MappedFile> MappedFileCache::map(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return nullptr;
    if (st.st_size <= kCopiedBytes)
        return copy(path);
    std::int64_t mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // An entry pushed out is released after the cache's lock: its unmapping may take a while.
    std::shared_ptr<const MappedFile> evicted;
    std::lock_guard<std::mutex> g(mutex_);
    auto it = entries_.find(path);
    // A file put in place by renaming has another inode, so its new content does not match the old
    // entry.
    if (it != entries_.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        it->second.size == st.st_size && it->second.mtimeNs == mtimeNs) {
        it->second.lastUse = ++clock_;
        return it->second.file;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Size and identity are taken again from the open descriptor, since the path may by now name
    // another file; the entry has to describe what was really mapped.
    struct stat opened {};
    ::fstat(fd, &opened);
    std::shared_ptr<const MappedFile> file;
    // mmap refuses a length of 0, so an empty file gets no mapping and nothing to unmap later.
    if (opened.st_size == 0) {
        file = std::make_shared<MappedFile>(nullptr, 0);
    } else {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(opened.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED)
            file = std::make_shared<MappedFile>(static_cast<const char*>(p), static_cast<std::size_t>(opened.st_size));
    }
    ::close(fd);
    if (!file)
        return nullptr;
    // A path already held is overwritten in place and needs no room made for it.
    if (entries_.size() >= kMaxEntries && entries_.find(path) == entries_.end()) {
        auto oldest = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (e->second.lastUse < oldest->second.lastUse)
                oldest = e;
        evicted = std::move(oldest->second.file);
        entries_.erase(oldest);
    }
    entries_[path] = Entry{
        opened.st_dev,  opened.st_ino,
        opened.st_size, static_cast<std::int64_t>(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec,
        file,           ++clock_};
    return file;
}

std::shared_ptr<const MappedFile> MappedFileCache::copy(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat opened {};
    std::string bytes;
    bool ok = ::fstat(fd, &opened) == 0;
    if (ok) {
        // Read to the end whatever the size said: the file may have been replaced by a larger one since.
        bytes.resize(static_cast<std::size_t>(opened.st_size) + 1);
        // The one spare byte lets an unchanged file reach its end without growing the buffer: 100
        // bytes are read into 101, and the next read gives 0.
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size())
                bytes.resize(bytes.size() * 2);
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return ok ? std::make_shared<const MappedFile>(std::move(bytes)) : nullptr;
}

} // namespace stowra::devserver
