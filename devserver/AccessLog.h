// One line per answered request on standard output:
//   <UTC time> <client address> <method> <path> <status> <bytes sent> <duration>ms
// The path is the raw one without its query, with control, space and non-ASCII bytes percent-encoded
// and the key of a download link hidden; no header and no query is written, so neither credentials
// nor tokens reach the log. Called on the request's thread once its answer is written.
#pragma once

#include <httplib.h>

#include <string>

namespace stowra::devserver {

class AccessLog {
public:
    static void write(const httplib::Request& req, const httplib::Response& res);
    // The path as it is logged.
    static std::string loggedPath(const httplib::Request& req);
};

} // namespace stowra::devserver
