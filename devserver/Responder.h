// Writes the server's answers: XML and text bodies, error documents, byte ranges of a body or of a file
// streamed from disk, and the connection cut of an armed fault. Called on the request's thread; the
// content providers it installs run on that thread too, after the handler returns.
#pragma once

#include "devserver/MappedFileCache.h"

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace stowra::devserver {

struct ByteRange {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

class Responder {
public:
    static constexpr const char* kXml = "application/xml; charset=UTF-8";
    static constexpr const char* kCutHeader = "X-Devserver-Cut-After";
    static constexpr const char* kStorageHeader = "X-Qrv-Storage";

    static void body(httplib::Response& res, int status, std::string text, const std::string& contentType);
    static void xml(httplib::Response& res, int status, std::string text) { body(res, status, std::move(text), kXml); }
    // The error document: <Error><Code/><Message/><RequestId/></Error>.
    static void error(httplib::Response& res, int status, const std::string& code, const std::string& message);
    // Answers the part of text that the request's "range" asks for (206), or all of it (200).
    static void ranged(const httplib::Request& req, httplib::Response& res, std::string text,
                       const std::string& contentType);
    // The same for a text others hold too (a kept rendering): the answer shares it instead of copying.
    static void ranged(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const std::string> text,
                       const std::string& contentType);
    // Streams the asked part of a mapped file (kept alive until the answer is written).
    static void rangedFile(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const MappedFile> file,
                           std::int64_t size, const std::string& contentType);
    // The account's storage total ("used/quota"). A handler that holds the database lock at its end sets
    // it there, which spares the answer another turn of the lock.
    static void storageTotal(httplib::Response& res, std::int64_t used, std::int64_t quota);
    // Answers a connection cut after the headers (the armed "cut" of an upload or a stall).
    static void cutNow(httplib::Response& res);

    // Reads "bytes=a-b", "bytes=a-" and "bytes=-n" against size. None: no usable range (answer all);
    // a range of length -1: not satisfiable.
    static std::optional<ByteRange> parseRange(const std::string& header, std::int64_t size);
    // The cut limit armed for this answer, or -1.
    static std::int64_t cutLimit(httplib::Response& res);

    // Clears the ranges the library parsed; this server answers ranges itself.
    static void dropLibraryRanges(const httplib::Request& req);

private:
    // Answers length bytes of text from offset.
    static void slice(httplib::Response& res, int status, std::shared_ptr<const std::string> text, std::size_t offset,
                      std::size_t length, const std::string& contentType);
};

} // namespace stowra::devserver
