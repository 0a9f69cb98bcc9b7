/*
 * Offers a stepwise and a blocking way to run HTTP requests on a client's libcurl session. start()
 * begins an HttpTransfer::Impl and wraps it in an HttpTransfer; perform() builds on that,
 * alternating bounded waits with looks at the cancel flag and the token. Destroying an unfinished
 * transfer cancels it.
 */
#include "platform/HttpClient.h"

#include <chrono>

#include "platform/CancelToken.h"
#include "platform/CurlMultiSession.h"
#include "platform/HttpTransferImpl.h"

namespace stowra {

struct HttpClient::Impl {
    // Shared with each transfer, so one that outlives the client still has a session to detach
    // from.
    std::shared_ptr<CurlMultiSession> session = std::make_shared<CurlMultiSession>();
};

HttpClient& HttpClient::forThisThread()
{
    thread_local HttpClient client;
    return client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpTransfer> HttpClient::start(HttpRequest request)
{
    auto transferImpl = std::make_unique<HttpTransfer::Impl>(impl_->session, std::move(request));
    transferImpl->begin();
    return std::make_unique<HttpTransfer>(std::move(transferImpl));
}

HttpResponse HttpClient::perform(HttpRequest request, double sliceSeconds, std::atomic<bool>* cancelFlag,
                                 const CancelToken* token)
{
    // A slice of zero would turn the wait into a busy loop.
    if (!(sliceSeconds > 0))
        sliceSeconds = 0.05;
    const auto tokenCancelled = [token] { return token && token->cancelled(); };
    if (tokenCancelled()) {
        HttpResponse cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    auto transfer = start(std::move(request));
    auto cancelSeen = [cancelFlag] { return cancelFlag && cancelFlag->load(); };
    while (!transfer->finished() && !cancelSeen() && !tokenCancelled())
        transfer->waitFor(sliceSeconds);
    // Only the request that notices the flag consumes it, so a stop reaches one waiting request;
    // a token is its own work's alone and is left as it is.
    if ((cancelFlag && cancelFlag->exchange(false)) || (!transfer->finished() && tokenCancelled())) {
        // A set flag leads here even when the transfer has already finished; cancel() then changes
        // nothing, and the response is marked by hand below. A cancelled token counts only while
        // the transfer is unfinished.
        transfer->cancel();
        HttpResponse cancelled = transfer->takeResponse();
        cancelled.cancelled = true;
        return cancelled;
    }
    return transfer->takeResponse();
}

HttpTransfer::HttpTransfer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpTransfer::~HttpTransfer()
{
    if (impl_ && !impl_->finished())
        impl_->cancel();
}

bool HttpTransfer::waitFor(double sliceSeconds) { return impl_->waitFor(sliceSeconds); }

bool HttpTransfer::finished() const { return impl_->finished(); }

void HttpTransfer::cancel() { impl_->cancel(); }

const HttpResponse& HttpTransfer::response() const { return impl_->response(); }

HttpResponse HttpTransfer::takeResponse() { return impl_->takeResponse(); }

} // namespace stowra
