/*
 * Writes go to a uniquely named sibling file that is renamed over the target only once its bytes
 * are flushed and closed; reads load the whole file into memory.
 */
#include "CloudService/files/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace stowra {

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // write() may accept only part: if it takes 60 of 100 bytes, the next round sends the
    // remaining 40.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool AtomicFile::write(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644);
    bool ok = writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    // close() comes first in the expression so the descriptor is released even after a failed
    // write, and its own error also prevents the rename.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool AtomicFile::write(const std::string& path, const std::string& text)
{
    return write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<std::vector<std::uint8_t>> AtomicFile::read(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> content;
    std::uint8_t buffer[65536];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        if (n == 0)
            break;
        content.insert(content.end(), buffer, buffer + n);
    }
    // A zero count from fread means either end of file or an error. Only the error gives none; an
    // empty file gives an empty vector.
    if (std::ferror(file.get()))
        return std::nullopt;
    return content;
}

} // namespace stowra
