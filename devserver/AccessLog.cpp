/*
 * Writes one line to standard output for a request: time, remote address, method, path, status,
 * bytes sent and duration. Fields are separated by single spaces, so the ones taken from the
 * request pass through printable() first. Duration and byte count come from the current
 * ConnectionStream and stay 0 when there is none.
 */
#include "devserver/AccessLog.h"

#include "devserver/ConnectionStream.h"
#include "devserver/PublishService.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace stowra::devserver {

namespace {

// Percent-encodes spaces, control characters and non-ASCII bytes, so a value cannot add a field or
// a line: "a b" becomes "a%20b". A "%" already there is kept, so encoded targets stay readable.
std::string printable(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // A dash stands for an empty value and keeps the number of fields constant.
    return out.empty() ? "-" : out;
}

std::string utcNow()
{
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return text;
}

} // namespace

std::string AccessLog::loggedPath(const httplib::Request& req)
{
    // Query and fragment are left out of the log; without either, the whole target is kept.
    std::string path = req.target.substr(0, req.target.find_first_of("?#"));
    // A download link's key lets anyone holding it fetch the file.
    const std::string links = PublishService::kPagePrefix;
    // The bare prefix carries no key and is logged as it is.
    if (path.compare(0, links.size(), links) == 0 && path.size() > links.size())
        path = links + "*";
    return printable(path);
}

void AccessLog::write(const httplib::Request& req, const httplib::Response& res)
{
    double ms = 0;
    unsigned long long bytes = 0;
    if (const ConnectionStream* stream = ConnectionStream::current()) {
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stream->requestStart())
                 .count();
        bytes = stream->bytesSentForRequest();
    }
    std::string line = utcNow() + " " + printable(req.remote_addr) + " " + printable(req.method) + " " +
                       loggedPath(req) + " " + std::to_string(res.status) + " " + std::to_string(bytes) + " ";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1fms\n", ms);
    line += duration;
    // The line goes out in one call, so lines from several threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace stowra::devserver
