/*
 * Turns a record into a small XML document and back, and keeps it in one file. save() gets the
 * bytes from toXmlText(), which asks the virtual entity2XmlElement() for the root, and hands them
 * to writeFileAtomically(). load() checks the file's size, reads it whole and passes it to
 * fromXmlText(), which gives the parsed root to the virtual xmlElement2Entity().
 * appendTypedChild() and firstChildText() are helpers for a subclass's overrides of those two.
 */
#include "app/StowraEntity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "CloudService/formats/XmlDocument.h"
#include "CloudService/records/Path.h"

namespace stowra {

namespace {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// A record file is a few kilobytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxRecordFileSize = 4 * 1024 * 1024;

const xmlChar* xc(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// XML 1.0 cannot carry control characters, and libxml2 refuses broken UTF-8. A value holding
// either would make the whole file unreadable at the next start, so such bytes are dropped or
// replaced here rather than written.
std::string xmlSafeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow: 0xE3 & 0xF0 is 0xE0, so two. A
        // stray continuation byte such as 0x80 gives 0 and counts as invalid.
        std::size_t extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 0;
        bool valid = extra > 0 && text.size() - i - 1 >= extra;
        for (std::size_t k = 1; valid && k <= extra; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (valid) {
            out.append(text, i, extra + 1);
            i += extra + 1;
        } else {
            // Only the one bad byte is replaced by U+FFFD, so an ASCII letter after a cut-off
            // sequence is still kept.
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

} // namespace

xmlNodePtr StowraEntity::entity2XmlElement() const { return xmlNewNode(nullptr, xc(entityName.c_str())); }

void StowraEntity::appendTypedChild(xmlNodePtr parent, const char* name, const char* type,
                                    const std::optional<std::string>& text)
{
    // The element is created without content because xmlNewChild would read entity references in
    // it; xmlNodeAddContentLen takes raw text, so "&" needs no escaping here.
    xmlNodePtr child = xmlNewChild(parent, nullptr, xc(name), nullptr);
    xmlNewProp(child, xc("type"), xc(type));
    if (text && !text->empty()) {
        std::string safe = xmlSafeText(*text);
        xmlNodeAddContentLen(child, xc(safe.c_str()), static_cast<int>(safe.size()));
    }
}

std::optional<std::string> StowraEntity::firstChildText(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(child->name), name) != 0)
            continue;
        // libxml2 returns an allocated copy, which must be released with xmlFree once the string
        // holds the text. An empty element yields "", while a missing one yields nullopt.
        xmlChar* content = xmlNodeGetContent(child);
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return text;
    }
    return std::nullopt;
}

std::string StowraEntity::toXmlText() const
{
    DocPtr doc(xmlNewDoc(xc("1.0")));
    // The document takes over the root, so DocPtr frees the whole tree.
    xmlDocSetRootElement(doc.get(), entity2XmlElement());
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "UTF-8", 0);
    // A null buffer becomes an empty text, which save() treats as a failure.
    std::string text = buffer ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size)) : "";
    xmlFree(buffer);
    return text;
}

bool StowraEntity::fromXmlText(std::string_view text)
{
    // The file is data, never instructions: XmlDocument refuses anything that could fetch or expand.
    const auto doc = XmlDocument::parse(text, nullptr, kMaxRecordFileSize);
    // Returning before xmlElement2Entity() keeps the fields as they were.
    if (!doc)
        return false;
    xmlElement2Entity(doc->root());
    return true;
}

std::string StowraEntity::filePath(bool forSave) const
{
    return filePath_ ? *filePath_ : Path::pathOfConfigEntity(entityName, forSave);
}

bool StowraEntity::writeFileAtomically(const std::string& path, std::string_view bytes, ErrorValue* failure)
{
    auto fail = [&](int code) {
        if (failure)
            *failure = ErrorValue(kFileSystemErrorDomain, code, std::strerror(code));
        return false;
    };
    std::error_code ec;
    std::filesystem::path target(path);
    // With ec a failure does not throw; if the folder is still missing, mkstemp fails and its
    // errno is reported.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // The temporary file lies beside the target because rename cannot cross file systems. mkstemp
    // writes the final name into temp.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(errno);
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    int error = 0;
    // write may take only part: if 4096 of 5000 bytes went out, the next round sends the remaining
    // 904. An interrupted call is repeated from the same place.
    for (std::size_t done = 0; !error && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the record's name is not moved to contents that
    // are still unwritten.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed on every path, but an earlier error is kept as the cause.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (!error)
        return true;
    ::unlink(temp.c_str());
    // The saved code is reported, since unlink may have changed errno.
    return fail(error);
}

bool StowraEntity::save(ErrorValue* failure)
{
    std::string bytes = toXmlText();
    std::string path = filePath(true);
    std::clog << "Saving xml data to " << path << "..." << std::endl;
    ErrorValue cause;
    // Empty bytes are never written, so the old file survives; the cause then has no system reason
    // and is filled in below.
    bool ok = !bytes.empty() && writeFileAtomically(path, bytes, &cause);
    if (!ok) {
        if (cause.reason.empty())
            cause = ErrorValue(kFileSystemErrorDomain, EINVAL, "the record could not be serialised");
        std::clog << "Could not write " << path << ": " << cause.reason << std::endl;
        if (failure)
            *failure = cause;
    }
    return ok;
}

bool StowraEntity::load()
{
    std::string path = filePath(false);
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxRecordFileSize)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // The read also fails if the file became shorter after its size was taken.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return false;
    return fromXmlText(text);
}

} // namespace stowra
