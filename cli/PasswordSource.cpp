/*
 * Finds the password for a run and, failing that, the reason to show. read() stops at the first
 * source that is configured, even when that source then yields nothing, so a refused password file
 * never falls through to the environment or the prompt. Standard input and the file share
 * fromDescriptor(), which defines what counts as a password line.
 */
#include "cli/PasswordSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "cli/PasswordPrompt.h"

namespace stowra {

namespace {

// A password is one line; a secret longer than this is not one.
constexpr std::size_t kLongestPassword = 4096;

} // namespace

PasswordSource::Answer PasswordSource::read(bool fromStandardInput, const std::string& prompt)
{
    Answer answer;
    if (fromStandardInput) {
        answer.password = fromDescriptor(STDIN_FILENO);
        if (!answer.password)
            answer.refusal = "no password on standard input";
        return answer;
    }
    // An empty STOWRA_PASSWORD_FILE counts as unset, whereas an empty STOWRA_PASSWORD below is
    // taken as an empty password.
    if (const char* file = std::getenv("STOWRA_PASSWORD_FILE"); file && *file) {
        answer.password = fromFile(file, answer.refusal);
        return answer;
    }
    if (const char* value = std::getenv("STOWRA_PASSWORD")) {
        answer.password = std::string(value);
        return answer;
    }
    answer.password = PasswordPrompt::ask(prompt);
    if (!answer.password)
        answer.refusal = "no password: use --password-stdin, STOWRA_PASSWORD_FILE or STOWRA_PASSWORD, or run on a "
                         "terminal";
    return answer;
}

std::optional<std::string> PasswordSource::fromFile(const std::string& path, std::string& refusal)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from waiting for a writer on a FIFO, so the file type check below is reached.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        refusal = "cannot read the password file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> password;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read. Mode 0640 & 077 leaves 040 and is refused; 0600 leaves 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refusal = "the password file " + path + " is not a regular file";
    else if (st.st_uid != ::geteuid())
        refusal = "the password file " + path + " belongs to another user";
    else if ((st.st_mode & 077) != 0)
        refusal = "the password file " + path + " may be read by others: allow its owner only (chmod 600)";
    else if (!(password = fromDescriptor(fd)))
        refusal = "the password file " + path + " holds no password";
    ::close(fd);
    return password;
}

std::optional<std::string> PasswordSource::fromDescriptor(int fd)
{
    std::string line;
    char c = 0;
    bool any = false;
    // Byte by byte, so that nothing after the first line is taken from a shared input.
    while (line.size() <= kLongestPassword) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line.push_back(c);
    }
    c = 0;
    // The loop stops at 4097 bytes, which marks the line as too long; 4096 still pass. A lone line
    // break gives an empty password, but input without a single byte gives none.
    if (!any || line.size() > kLongestPassword) {
        wipe(line);
        return std::nullopt;
    }
    // Drops the rest of a CRLF line end: "pw\r\n" gives "pw".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void PasswordSource::wipe(std::string& secret)
{
    // A plain memset before clear() could be optimised away; OPENSSL_cleanse is not.
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace stowra
