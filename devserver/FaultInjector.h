// Faults that tests arm through the admin interface: for requests whose path matches a pattern, answer
// with a given status and body, delay, stall, cut the connection after some bytes, answer a shorter
// piece than asked under a correct-looking header, ignore the requested range, or end a body without
// a length early, for the next N matching requests. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace stowra::devserver {

struct Fault {
    enum class Kind {
        Status,      // answer status with body instead of the normal answer
        Delay,       // wait, then answer normally
        Stall,       // hold the request, then drop the connection
        Cut,         // let cutAfter bytes through, then drop the connection
        ShortPiece,  // the normal answer's status and Content-Range, but only fraction of its body
        IgnoreRange, // answer as if no range had been asked for: 200 with the whole content
        CutBody,     // the normal answer without a length, ended by closing after fraction of its body
    };
    // The kind of an admin request's "kind" text; none for an unknown name.
    static std::optional<Kind> kindNamed(const std::string& name);

    Kind kind = Kind::Status;
    int status = 500;
    std::string body;
    std::string contentType = "application/xml; charset=UTF-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::int64_t delayMs = 0;  // Delay: before the normal answer; Stall: how long to hold (default 120 s)
    std::int64_t cutAfter = 0; // Cut: bytes of the answer (or of an upload's body) let through
    double fraction = 0.5;     // ShortPiece, CutBody: share of the answer's body that is sent
};

class FaultInjector {
public:
    // Arms a fault; false when the pattern is not a valid regular expression.
    bool add(const std::string& pattern, const std::string& method, int count, const Fault& fault, std::string& error);
    void clear();
    // The fault for this request, counting it; none when no armed fault matches. A pattern matches the
    // decoded path or the raw target with its query (so "?md5=" status queries can be singled out).
    std::optional<Fault> take(const std::string& method, const std::string& path, const std::string& target);

    // Holds the calling thread for up to ms milliseconds; returns early when the server stops.
    void sleepFor(std::int64_t ms);
    void wakeAll();

private:
    struct Rule {
        std::regex pattern;
        std::string method;
        int remaining = 1;
        Fault fault;
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace stowra::devserver
