/*
 * Runs several transfers on one multi handle and routes each result to its caller through the
 * pointer stored in the easy handle. A caller adds a handle, drives until its completion is done
 * or time runs out, then removes it. Driving for one transfer also advances and completes the
 * others.
 */
#include "platform/CurlMultiSession.h"

#include <algorithm>

namespace stowra {

bool CurlMultiSession::add(CURL* easy, CurlCompletion* completion)
{
    if (!multi_ || !easy)
        return false;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, completion);
    return curl_multi_add_handle(multi_.get(), easy) == CURLM_OK;
}

void CurlMultiSession::remove(CURL* easy)
{
    if (multi_ && easy)
        curl_multi_remove_handle(multi_.get(), easy);
}

void CurlMultiSession::collectFinished()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
        // A finished handle stays in the multi handle until remove() is called.
        if (msg->msg != CURLMSG_DONE)
            continue;
        CurlCompletion* completion = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&completion));
        if (completion) {
            completion->done = true;
            completion->code = msg->data.result;
        }
    }
}

void CurlMultiSession::drive(const CurlCompletion& watched, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        int running = 0;
        // Runs at least once, even when the deadline has already passed.
        curl_multi_perform(multi_.get(), &running);
        collectFinished();
        if (watched.done)
            return;
        auto now = steady_clock::now();
        if (now >= deadline)
            return;
        // Round up so a sub-millisecond remainder still waits instead of spinning.
        auto remaining = duration_cast<milliseconds>(deadline - now) + milliseconds(1);
        // The cap keeps the value within int; the loop waits again if the deadline is further off.
        int timeoutMs = static_cast<int>(std::min<long long>(remaining.count(), 1000 * 60 * 60));
        curl_multi_poll(multi_.get(), nullptr, 0, timeoutMs, nullptr);
    }
}

} // namespace stowra
