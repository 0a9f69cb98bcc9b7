/*
 * Turns a decoded request path into an endpoint, a shared flag and a relative path, and builds key
 * strings the other way round. The prefix table decides the first two; parse then splits the rest
 * at slashes, checks the components with isValidName and joins them with single slashes. One bad
 * component means no key at all.
 */
#include "devserver/StorageKey.h"

#include "devserver/Text.h"

#include <array>
#include <utility>

namespace stowra::devserver {

namespace {

struct Prefix {
    const char* text;
    StorageKey::Endpoint endpoint;
    bool shared;
};

// Longer prefixes first so that "/SHAREFILE" is not taken for "/SHAREFOLDER" and so on.
const std::array<Prefix, 8> kPrefixes = {{
    {"/LOCKSHAREFILE", StorageKey::Endpoint::Lock, true},
    {"/SHARESEARCH", StorageKey::Endpoint::Search, true},
    {"/SHAREFOLDER", StorageKey::Endpoint::Folder, true},
    {"/SHAREFILE", StorageKey::Endpoint::File, true},
    {"/LOCKFILE", StorageKey::Endpoint::Lock, false},
    {"/SEARCH", StorageKey::Endpoint::Search, false},
    {"/FOLDER", StorageKey::Endpoint::Folder, false},
    {"/FILE", StorageKey::Endpoint::File, false},
}};

// Both limits count bytes, not characters; kMaxPath covers the whole request path with its prefix.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPath = 4096;

const Prefix* matchPrefix(const std::string& path)
{
    for (const auto& p : kPrefixes) {
        std::string text = p.text;
        // The prefix must be the whole path or be followed by a slash, so "/FILE" and "/FILE/a"
        // match while "/FILES/a" does not.
        if (path.compare(0, text.size(), text) == 0 && (path.size() == text.size() || path[text.size()] == '/'))
            return &p;
    }
    return nullptr;
}

} // namespace

bool StorageKey::hasStoragePrefix(const std::string& requestPath) { return matchPrefix(requestPath) != nullptr; }

bool StorageKey::isValidName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxName || name == "." || name == "..")
        return false;
    // Read as unsigned, the bytes of multi-byte UTF-8 characters are 0x80 and up; as signed values
    // they would be negative and refused as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/')
            return false;
    return Text::isValidUtf8(name);
}

std::optional<StorageKey> StorageKey::parse(const std::string& requestPath)
{
    const Prefix* prefix = matchPrefix(requestPath);
    if (!prefix || requestPath.size() > kMaxPath)
        return std::nullopt;
    StorageKey key;
    key.endpoint = prefix->endpoint;
    key.shared = prefix->shared;
    std::string rest = requestPath.substr(std::char_traits<char>::length(prefix->text));
    std::size_t pos = 0;
    // For "/FILE//a/b/" rest is "//a/b/", and skipping the empty pieces leaves "a/b". The loop
    // ends because pos moves one past the end after the last piece; a bare "/FILE" gives one empty
    // piece and so the root key.
    while (pos <= rest.size()) {
        std::size_t next = rest.find('/', pos);
        if (next == std::string::npos)
            next = rest.size();
        std::string component = rest.substr(pos, next - pos);
        pos = next + 1;
        if (component.empty())
            continue; // repeated or trailing "/" collapse
        if (!isValidName(component))
            return std::nullopt;
        if (!key.path.empty())
            key.path += '/';
        key.path += component;
    }
    return key;
}

std::string StorageKey::folderKey(bool shared, const std::string& path)
{
    // The root carries no trailing slash: "/FOLDER" for an empty path, "/FOLDER/a" for "a".
    std::string root = shared ? "/SHAREFOLDER" : "/FOLDER";
    return path.empty() ? root : root + "/" + path;
}

std::string StorageKey::fileKey(bool shared, const std::string& path)
{
    return std::string(shared ? "/SHAREFILE/" : "/FILE/") + path;
}

std::string StorageKey::parentOf(const std::string& path)
{
    // Gives "a/b" for "a/b/c" and an empty string for "c".
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string StorageKey::nameOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StorageKey::name() const { return nameOf(path); }

std::string StorageKey::parentPath() const { return parentOf(path); }

} // namespace stowra::devserver
