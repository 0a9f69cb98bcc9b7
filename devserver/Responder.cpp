/*
 * Turns texts and mapped files into httplib answers sent by content providers, after working out
 * which range of bytes was asked for. Text answers, error documents included, end in slice, while
 * rangedFile installs its own provider over the mapping. An armed cut arrives as the kCutHeader
 * entry among the response headers; it is read and then erased before the answer goes out.
 * Providers run after the handler has returned, so each one captures a shared pointer to the bytes
 * it sends.
 */
#include "devserver/Responder.h"

#include "devserver/Crypto.h"
#include "devserver/Text.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace stowra::devserver {

namespace {

// The most one provider call writes; the library calls again for the rest, so 2.5 MiB take three
// calls.
constexpr std::size_t kPiece = 1024 * 1024;

} // namespace

std::int64_t Responder::cutLimit(httplib::Response& res)
{
    auto it = res.headers.find(kCutHeader);
    if (it == res.headers.end())
        return -1;
    // A value that is not a number counts as no cut, like a missing header.
    auto v = Text::parseInt(it->second);
    return v ? *v : -1;
}

void Responder::dropLibraryRanges(const httplib::Request& req)
{
    // The library would slice our already-sliced answer again by the request's ranges; this server
    // answers ranges itself (with its own rules for ranges past the end), so they are cleared here.
    const_cast<httplib::Request&>(req).ranges.clear();
}

void Responder::body(httplib::Response& res, int status, std::string text, const std::string& contentType)
{
    // Read before the move: inside the call below, the order in which the arguments are evaluated
    // is not fixed.
    std::size_t size = text.size();
    slice(res, status, std::make_shared<const std::string>(std::move(text)), 0, size, contentType);
}

void Responder::slice(httplib::Response& res, int status, std::shared_ptr<const std::string> text, std::size_t offset,
                      std::size_t length, const std::string& contentType)
{
    res.status = status;
    std::int64_t cut = cutLimit(res);
    res.headers.erase(kCutHeader);
    if (length == 0 && cut < 0) {
        res.set_content("", contentType.c_str());
        return;
    }
    // base stays valid because the provider also holds text. The provider's own offset counts from
    // the start of this part, not of the whole text, and so does the cut.
    const char* base = text->data() + offset;
    // A provider rather than set_content: answers are never re-encoded, and a cut can end them early.
    res.set_content_provider(length, contentType,
                             [text, base, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::size_t n = std::min(length, kPiece);
                                 // For 3000000 bytes and a cut of 1500000, the first call sends
                                 // 1048576 bytes. The second would pass the cut, so it sends the
                                 // remaining 451424 and returns false, which ends the answer short
                                 // of its announced length.
                                 if (cut >= 0 && static_cast<std::int64_t>(offset + n) > cut) {
                                     if (static_cast<std::int64_t>(offset) < cut)
                                         sink.write(base + offset, static_cast<std::size_t>(cut) - offset);
                                     return false;
                                 }
                                 sink.write(base + offset, n);
                                 return true;
                             });
}

void Responder::error(httplib::Response& res, int status, const std::string& code, const std::string& message)
{
    // Code and message are escaped so that a < or & in them cannot break the document.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + Text::xmlEscape(code) +
                      "</Code><Message>" + Text::xmlEscape(message) + "</Message><RequestId>" + Crypto::randomHex(8) +
                      "</RequestId></Error>";
    xml(res, status, std::move(doc));
}

std::optional<ByteRange> Responder::parseRange(const std::string& header, std::int64_t size)
{
    std::string h;
    // Blanks are dropped first, so "bytes = 0 - 99" reads like "bytes=0-99".
    for (char c : header)
        if (c != ' ' && c != '\t')
            h.push_back(c);
    if (h.compare(0, 6, "bytes=") != 0)
        return std::nullopt;
    std::string spec = h.substr(6);
    if (spec.find(',') != std::string::npos)
        spec = spec.substr(0, spec.find(',')); // several ranges: the first one is answered
    auto dash = spec.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    // "0-99" gives a = "0" and b = "99"; "-300" leaves a empty, which marks a request for the last
    // bytes.
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    ByteRange r;
    if (a.empty()) {
        auto n = Text::parseInt(b);
        if (!n || *n <= 0)
            return std::nullopt;
        // An empty body has no last bytes to give, so the range is well formed but not
        // satisfiable.
        if (size == 0)
            return ByteRange{0, -1};
        // With size 1000, "-300" gives start 700 and length 300; "-5000" is held at start 0 and
        // gives all 1000 bytes.
        r.start = std::max<std::int64_t>(0, size - *n);
        r.length = size - r.start;
        return r;
    }
    auto start = Text::parseInt(a);
    if (!start || *start < 0)
        return std::nullopt;
    // The end is inclusive and held to the last byte: with size 1000, both "900-" and "900-4999"
    // end at 999 and give length 100.
    std::int64_t end = size - 1;
    if (!b.empty()) {
        auto e = Text::parseInt(b);
        // A reversed range such as "9-5" counts as unusable, so the whole body is answered rather
        // than a 416.
        if (!e || *e < *start)
            return std::nullopt;
        end = std::min(*e, size - 1);
    }
    // Tested after the syntax checks, so a malformed range past the end is still ignored. This
    // also catches size 0, where end is -1.
    if (*start >= size)
        return ByteRange{*start, -1};
    r.start = *start;
    r.length = end - *start + 1;
    return r;
}

void Responder::ranged(const httplib::Request& req, httplib::Response& res, std::string text,
                       const std::string& contentType)
{
    ranged(req, res, std::make_shared<const std::string>(std::move(text)), contentType);
}

void Responder::ranged(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const std::string> text,
                       const std::string& contentType)
{
    dropLibraryRanges(req);
    auto size = static_cast<std::int64_t>(text->size());
    auto range = req.has_header("Range") ? parseRange(req.get_header_value("Range"), size) : std::nullopt;
    res.set_header("Accept-Ranges", "bytes");
    if (!range) {
        slice(res, 200, std::move(text), 0, static_cast<std::size_t>(size), contentType);
        return;
    }
    const ByteRange wanted = range.value_or(ByteRange{});
    if (wanted.length < 0) {
        // Nothing left past the end: an empty 416, so a client that reads on while pieces come back
        // full gets a short (empty) piece and stops.
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        body(res, 416, std::string(), contentType);
        return;
    }
    // The last position is inclusive, hence the - 1: start 700 and length 300 of 1000 give "bytes
    // 700-999/1000".
    res.set_header("Content-Range", "bytes " + std::to_string(wanted.start) + "-" +
                                        std::to_string(wanted.start + wanted.length - 1) + "/" + std::to_string(size));
    // The casts cannot wrap: a satisfiable range has a start of at least 0 and a length of at
    // least 1.
    slice(res, 206, std::move(text), static_cast<std::size_t>(wanted.start), static_cast<std::size_t>(wanted.length),
          contentType);
}

// Ranges are worked out against size, the recorded length, which may differ from the length of the
// mapping; the two are compared only once the wanted part is known.
void Responder::rangedFile(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const MappedFile> file,
                           std::int64_t size, const std::string& contentType)
{
    dropLibraryRanges(req);
    auto range = req.has_header("Range") ? parseRange(req.get_header_value("Range"), size) : std::nullopt;
    res.set_header("Accept-Ranges", "bytes");
    std::int64_t start = 0, length = size;
    res.status = 200;
    if (range) {
        const ByteRange wanted = range.value_or(ByteRange{});
        if (wanted.length < 0) {
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            body(res, 416, std::string(), contentType);
            return;
        }
        start = wanted.start;
        length = wanted.length;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) +
                                            "/" + std::to_string(size));
    }
    // Read after the 416 branch, because body does its own reading and erasing of the header.
    std::int64_t cut = cutLimit(res);
    res.headers.erase(kCutHeader);
    // Returns before file is looked at, so an empty file needs no mapping.
    if (length == 0) {
        res.set_content("", contentType.c_str());
        return;
    }
    // Only the asked part has to be present. With 1000 bytes recorded and 600 mapped, bytes 0-99
    // are still served, while 700-799 would need 800 and get a 500 instead of a read past the
    // mapping.
    if (!file || static_cast<std::int64_t>(file->size()) < start + length) {
        error(res, 500, "InternalError", "The stored content is shorter than recorded");
        return;
    }
    const char* base = file->data() + start;
    res.set_content_provider(static_cast<std::size_t>(length), contentType,
                             [file, base, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::size_t n = std::min(length, kPiece);
                                 bool cutHere = cut >= 0 && static_cast<std::int64_t>(offset + n) > cut;
                                 // The piece shrinks to what is left before the cut, or to nothing
                                 // when the offset has already reached it.
                                 if (cutHere)
                                     n = static_cast<std::int64_t>(offset) < cut
                                             ? static_cast<std::size_t>(cut) - offset
                                             : 0;
                                 if (n > 0)
                                     sink.write(base + offset, n);
                                 return !cutHere;
                             });
}

void Responder::cutNow(httplib::Response& res)
{
    res.status = 200;
    res.headers.erase(kCutHeader);
    // One byte is announced but the provider refuses at once, so the client gets headers and then
    // a body that never completes.
    res.set_content_provider(1, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

void Responder::storageTotal(httplib::Response& res, std::int64_t used, std::int64_t quota)
{
    res.set_header(kStorageHeader, std::to_string(used) + "/" + std::to_string(quota));
}

} // namespace stowra::devserver
