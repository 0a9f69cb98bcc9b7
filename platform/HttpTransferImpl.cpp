/*
 * Runs one HTTP exchange on a libcurl easy handle, from set-up to collected answer. begin()
 * configures the handle and adds it to the session; waitFor() drives the session, and meanwhile
 * libcurl calls the static callbacks that fill the response, feed the request body and report
 * progress. Once the completion record is done, finish() turns the result code into the response's
 * status and error fields. Failed set-up, completion and cancellation all set finished_. libcurl
 * holds pointers to this object, its error buffer and its header list, so they must stay in place
 * while the handle is attached.
 */
#include "platform/HttpTransferImpl.h"

#include <algorithm>
#include <cstring>

#include "platform/TextEncoding.h"
#include "platform/TransportFailure.h"

namespace stowra {

namespace {

constexpr const char* kDefaultUserAgent = "Stowra/0.1";
// Bodies larger than this grow as they arrive instead of being reserved from the announced length.
constexpr curl_off_t kMaxReserve = 64LL * 1024 * 1024;
// The least time between two progress reports that are not forced.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// Cuts blanks from both ends but line ends only from the tail, so " text/html\r\n" becomes
// "text/html".
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool hasHeader(const HttpRequest& request, std::string_view name)
{
    for (const auto& h : request.headers)
        if (TextEncoding::equalsIgnoringCase(h.first, name))
            return true;
    return false;
}

} // namespace

HttpTransfer::Impl::Impl(std::shared_ptr<CurlMultiSession> session, HttpRequest request)
    : session_(std::move(session)), request_(std::move(request))
{
}

// Members are destroyed after this body has run, so the handle leaves the session before easy_ is
// released.
HttpTransfer::Impl::~Impl() { detach(); }

void HttpTransfer::Impl::detach()
{
    // The flag lets detach() be called again, as the destructor does after finish() or cancel().
    if (attached_) {
        session_->remove(easy_.get());
        attached_ = false;
    }
}

void HttpTransfer::Impl::failSetup(const std::string& why)
{
    response_.transportError = why;
    finished_ = true;
}

void HttpTransfer::Impl::begin()
{
    if (!easy_ || !session_->valid()) {
        failSetup("The HTTP client could not be created.");
        return;
    }
    if (!configure()) {
        failSetup("The request could not be set up.");
        return;
    }
    if (!session_->add(easy_.get(), &completion_)) {
        failSetup("The request could not be started.");
        return;
    }
    attached_ = true;
}

bool HttpTransfer::Impl::configure()
{
    CURL* h = easy_.get();
    const HttpRequest& r = request_;
    bool ok = true;
    // After the first failure ok stays false and the remaining options are skipped, so one result
    // covers them all.
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };

    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    // Larger receive and send buffers: a 1 MiB piece then takes a few callbacks instead of dozens.
    set(CURLOPT_BUFFERSIZE, 256L * 1024);
    set(CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    if (session_->share())
        set(CURLOPT_SHARE, session_->share());
    // Zero or less leaves libcurl without an overall time limit; 2.5 seconds becomes 2500 ms.
    if (r.timeoutSeconds > 0)
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000.0));

    set(CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Impl::onBody);
    set(CURLOPT_WRITEDATA, this);
    // Always our reader: without one a POST would read standard input.
    set(CURLOPT_READFUNCTION, &Impl::onRead);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &Impl::onSeek);
    set(CURLOPT_SEEKDATA, this);

    // A missing body counts as 0 bytes, so a POST without one announces an empty body instead of
    // an unknown size.
    const curl_off_t bodySize = r.body ? static_cast<curl_off_t>(r.body->size()) : 0;
    if (r.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (r.method == "POST") {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
    } else if (r.method == "PUT") {
        set(CURLOPT_UPLOAD, 1L);
        set(CURLOPT_INFILESIZE_LARGE, bodySize);
    } else {
        // The upload option gets the body sent, and the custom method then replaces only the word
        // PUT. Without a body the request behaves like a GET under another name.
        if (r.body) {
            set(CURLOPT_UPLOAD, 1L);
            set(CURLOPT_INFILESIZE_LARGE, bodySize);
        }
        set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    // The caller's headers in its order. An empty value needs curl's "Name;" form, because
    // "Name:" would remove the header instead of sending it empty.
    for (const auto& [name, value] : r.headers)
        ok = ok && headerLines_.append(value.empty() ? name + ";" : name + ": " + value);
    // A bare "Expect:" removes the header that libcurl may add to larger uploads, which would hold
    // the body back while waiting for a 100 answer. An Expect header from the caller is kept.
    if (!hasHeader(r, "Expect"))
        ok = ok && headerLines_.append("Expect:");
    set(CURLOPT_HTTPHEADER, headerLines_.get());
    set(CURLOPT_USERAGENT, r.userAgent ? r.userAgent->c_str() : kDefaultUserAgent);

    // A proxy entry with an empty host counts as no proxy.
    if (r.proxy && !r.proxy->host.empty()) {
        const std::string& host = r.proxy->host;
        // A colon in a host without brackets marks an IPv6 literal: ::1 becomes [::1], so its
        // colons are not taken for a port separator. libcurl copies the string, so a local is
        // enough.
        bool bareIpv6 = host.find(':') != std::string::npos && host.front() != '[';
        std::string proxyHost = bareIpv6 ? "[" + host + "]" : host;
        set(CURLOPT_PROXY, proxyHost.c_str());
        set(CURLOPT_PROXYTYPE, static_cast<long>(r.proxy->secure ? CURLPROXY_HTTPS : CURLPROXY_HTTP));
        if (r.proxy->port > 0)
            set(CURLOPT_PROXYPORT, static_cast<long>(r.proxy->port));
        if (r.proxy->user)
            set(CURLOPT_PROXYUSERNAME, r.proxy->user->c_str());
        if (r.proxy->password)
            set(CURLOPT_PROXYPASSWORD, r.proxy->password->c_str());
        set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    } else {
        // The caller has decided (the environment's proxy included, see SystemProxy): direct.
        set(CURLOPT_PROXY, "");
    }

    set(CURLOPT_SSL_VERIFYPEER, r.verifyPeer ? 1L : 0L);
    set(CURLOPT_SSL_VERIFYHOST, r.verifyPeer ? 2L : 0L);
    // The user's CA file (a company's own certificate) takes the place of libcurl's CA bundle.
    if (r.verifyPeer && r.caFile && !r.caFile->empty())
        set(CURLOPT_CAINFO, r.caFile->c_str());

    // The total is the divisor in reportProgress(), so it has to be positive; finish() makes the
    // same test.
    if (r.progress && r.progressTotal > 0) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        set(CURLOPT_XFERINFODATA, this);
    }
    return ok;
}

bool HttpTransfer::Impl::waitFor(double sliceSeconds)
{
    if (finished_)
        return true;
    // A negative slice counts as zero.
    auto slice = std::chrono::duration<double>(std::max(0.0, sliceSeconds));
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(slice);
    session_->drive(completion_, deadline);
    // The session moves its other transfers too. One that completes during another's wait is
    // closed here at its own next waitFor(), and finished() stays false until then.
    if (completion_.done)
        finish(completion_.code);
    return finished_;
}

void HttpTransfer::Impl::finish(CURLcode code)
{
    CURL* h = easy_.get();
    // Stays 0 when no answer arrived.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response_.status = status;
    // Tested before the code, because refusing the body makes libcurl end with a write error that
    // would hide the real reason.
    if (bodyTooLarge_) {
        response_.tooLong = true;
        response_.transportError = "The answer is longer than " + std::to_string(request_.maxResponseBytes) + " bytes.";
    } else if (code != CURLE_OK) {
        response_.transportError = TransportFailure::describe(h, code, errorBuffer_, request_.timeoutSeconds);
        response_.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        response_.certificateRejected = TransportFailure::isCertificateFailure(code);
    }
    if (request_.progress && request_.progressTotal > 0) {
        curl_off_t moved = 0;
        curl_easy_getinfo(h, request_.body ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T, &moved);
        // Forced, so the final count is not lost to the throttle.
        reportProgress(moved, true);
    }
    detach();
    finished_ = true;
}

void HttpTransfer::Impl::cancel()
{
    // A finished transfer keeps its result. For a running one, whatever has arrived so far stays
    // in the response.
    if (finished_)
        return;
    detach();
    finished_ = true;
    response_.cancelled = true;
}

void HttpTransfer::Impl::reportProgress(std::int64_t movedNow, bool force)
{
    auto now = std::chrono::steady_clock::now();
    if (!force && (movedNow == lastMoved_ || now - lastReport_ < kProgressInterval))
        return;
    // progressDone lets a request be one part of a larger total: 300 done before and 100 moved
    // now, out of 800, give 0.5.
    double fraction = static_cast<double>(request_.progressDone + movedNow) /
                      static_cast<double>(request_.progressTotal);
    float f = static_cast<float>(std::clamp(fraction, 0.0, 1.0));
    lastReport_ = now;
    lastMoved_ = movedNow;
    // The last fraction starts at -1, outside the clamped range, so a first report of 0 still goes
    // out.
    if (f == lastFraction_)
        return;
    lastFraction_ = f;
    request_.progress->setProgress(f);
}

// libcurl passes one complete header line per call and aborts the transfer if the result differs
// from its length, so lines that cannot be used are still accepted in full.
size_t HttpTransfer::Impl::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Impl*>(self);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 1xx answer): only the final answer's headers count.
        t->response_.headers.clear();
        return n;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // Obsolete line folding continues the previous header's value.
        t->response_.headers.appendToLastValue(trimmed(line));
        return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return n; // the blank line that ends the headers, or a malformed line
    t->response_.headers.add(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
    return n;
}

size_t HttpTransfer::Impl::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Impl*>(self);
    size_t n = size * count;
    // Done once, at the first piece of the body, when the headers with the announced length have
    // been read. The length stays -1 when none was announced.
    if (!t->bodyReserved_) {
        t->bodyReserved_ = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(t->easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        const std::uint64_t bound = t->request_.maxResponseBytes;
        if (announced > 0 && bound > 0 && static_cast<std::uint64_t>(announced) > bound) {
            // Announced longer than allowed: refused before a byte is kept.
            t->bodyTooLarge_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (announced > 0 && announced <= kMaxReserve)
            t->response_.body.reserve(static_cast<size_t>(announced));
    }
    // Covers answers that announce no length or send more than they announced; 0 means no limit.
    // The test comes before the insert: with a limit of 1000 and 900 bytes held, a piece of 200 is
    // refused whole.
    const std::uint64_t limit = t->request_.maxResponseBytes;
    if (limit > 0 && t->response_.body.size() + n > limit) {
        t->bodyTooLarge_ = true;
        return CURL_WRITEFUNC_ERROR; // ends the transfer; finish() reports why
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    t->response_.body.insert(t->response_.body.end(), bytes, bytes + n);
    return n;
}

size_t HttpTransfer::Impl::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* t = static_cast<Impl*>(self);
    if (!t->request_.body)
        return 0;
    const Bytes& body = *t->request_.body;
    // The inner minimum keeps the subtraction from wrapping around. With a body of 100 bytes, an
    // offset of 90 and room for 64, 10 bytes are copied; the next call returns 0, which tells
    // libcurl that the body has ended.
    size_t n = std::min(size * count, body.size() - std::min(t->uploadOffset_, body.size()));
    if (n > 0)
        std::memcpy(buffer, body.data() + t->uploadOffset_, n);
    t->uploadOffset_ += n;
    return n;
}

// libcurl calls this to rewind the body when it has to send it again, for example after an
// authentication challenge.
int HttpTransfer::Impl::onSeek(void* self, curl_off_t offset, int origin)
{
    auto* t = static_cast<Impl*>(self);
    size_t size = t->request_.body ? t->request_.body->size() : 0;
    curl_off_t base = origin == SEEK_SET   ? 0
                      : origin == SEEK_CUR ? static_cast<curl_off_t>(t->uploadOffset_)
                                           : static_cast<curl_off_t>(size);
    curl_off_t target = base + offset;
    // The end itself is a valid target, from which the next read returns 0.
    if (target < 0 || target > static_cast<curl_off_t>(size))
        return CURL_SEEKFUNC_FAIL;
    t->uploadOffset_ = static_cast<size_t>(target);
    return CURL_SEEKFUNC_OK;
}

int HttpTransfer::Impl::onProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow)
{
    auto* t = static_cast<Impl*>(self);
    // A request with a body is measured by what it sends, others by what they receive; finish()
    // chooses the same way.
    t->reportProgress(t->request_.body ? ulNow : dlNow, false);
    return 0;
}

} // namespace stowra
