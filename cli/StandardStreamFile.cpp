/*
 * Bridges the standard streams and transfers that need a real file. The constructor makes the
 * private folder, and an empty folder_ marks failure throughout the class. For an upload,
 * fillFromStandardInput() runs before the transfer; for a download, copyToStandardOutput() runs
 * after it. Both share copyStream(), which returns nothing on success and a message otherwise.
 */
#include "cli/StandardStreamFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace stowra {

namespace fs = std::filesystem;

namespace {

// Writes all of the bytes, going on after interrupted or short writes.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, so the loop cannot spin without progress.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies from one descriptor to the other up to the end of the input.
std::optional<std::string> copyStream(int from, int to, const char* what)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::string(what) + ": " + std::strerror(errno);
        if (got == 0)
            return std::nullopt;
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(got)))
            return std::string(what) + ": " + std::strerror(errno);
    }
}

} // namespace

StandardStreamFile::StandardStreamFile(const std::string& name)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / "stowra-cli-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer. On
    // failure both paths stay empty and ok() is false.
    if (!::mkdtemp(pattern.data()))
        return;
    folder_ = pattern;
    path_ = folder_ / name;
}

StandardStreamFile::~StandardStreamFile()
{
    if (folder_.empty())
        return;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::optional<std::string> StandardStreamFile::fillFromStandardInput()
{
    // O_EXCL insists on a new file, so a second fill of the same object fails instead of
    // overwriting the first.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return "standard input could not be kept for the upload: " + std::string(std::strerror(errno));
    auto problem = copyStream(STDIN_FILENO, fd, "standard input could not be read");
    // Some file systems report a failed write only at close, so its result counts; an earlier
    // problem keeps its own message.
    if (::close(fd) != 0 && !problem)
        problem = "standard input could not be kept for the upload: " + std::string(std::strerror(errno));
    return problem;
}

std::optional<std::string> StandardStreamFile::copyToStandardOutput() const
{
    // The copy writes to the descriptor directly, past stdio's buffer. Without the flush, text
    // printed earlier could come out after the file's bytes.
    std::fflush(stdout);
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "the downloaded file could not be read: " + std::string(std::strerror(errno));
    auto problem = copyStream(fd, STDOUT_FILENO, "standard output could not be written");
    ::close(fd);
    return problem;
}

} // namespace stowra
