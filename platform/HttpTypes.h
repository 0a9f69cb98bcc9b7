// Plain records of one HTTP exchange: what to send and what came back.
//
// Thread: plain values, owned by whoever holds them; a request's progress receiver is called on
// the thread that waits for the request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ProgressReceiver.h"

namespace stowra {

using Bytes = std::vector<std::uint8_t>;
using BytesPtr = std::shared_ptr<Bytes>;

inline BytesPtr makeBytes(Bytes data = {}) { return std::make_shared<Bytes>(std::move(data)); }

struct HttpProxy {
    std::string host;
    int port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    bool secure = false; // TLS to the proxy itself (an https:// proxy)
};

// Answer headers in arrival order; lookups ignore case.
class HttpHeaders {
public:
    void add(std::string name, std::string value);
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return items_; }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    // Continues the value of the last header (a folded header line); nothing when there is none.
    void appendToLastValue(std::string_view more);

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent in this order; a header given twice is sent twice.
    std::vector<std::pair<std::string, std::string>> headers;
    // Request body (PUT/POST); shared so that a chunk is never copied.
    std::shared_ptr<const Bytes> body;
    double timeoutSeconds = 60.0;
    std::optional<HttpProxy> proxy;
    bool verifyPeer = true;
    // Certificates (PEM) that the server's chain is checked against instead of the system's store.
    std::optional<std::string> caFile;
    // Replaces the client's own User-Agent when present.
    std::optional<std::string> userAgent;
    // A longer answer body is refused with a transport error instead of filling memory (0: no limit).
    std::uint64_t maxResponseBytes = 1ull << 30;

    // Progress: the request continues a transfer of progressTotal bytes of which progressDone are
    // already done; the receiver gets (progressDone + bytes moved now) / progressTotal.
    ProgressReceiver* progress = nullptr;
    std::int64_t progressDone = 0;
    std::int64_t progressTotal = 0;

    void setHeader(std::string name, std::string value);
};

struct HttpResponse {
    long status = 0; // 0 when no answer came
    HttpHeaders headers;
    Bytes body;
    // The cause of a transport failure in words ("timed out after 60 s", "connection refused").
    std::optional<std::string> transportError;
    bool timedOut = false;            // the transport error was a time-out
    bool tooLong = false;             // the body passed the request's maxResponseBytes and was refused
    bool certificateRejected = false; // the server's certificate failed the check
    bool cancelled = false;

    bool hasTransportError() const { return transportError.has_value(); }
    // Body as text in the charset the answer declares; ISO 8859-1 when none is declared.
    std::string bodyText() const;
    // Body as UTF-8 text whatever the answer declares (invalid sequences replaced).
    std::string bodyTextUtf8() const;
};

} // namespace stowra
