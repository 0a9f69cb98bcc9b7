// Owner of one libcurl multi handle (CURLM*): its connection cache outlives single transfers.
//
// Thread: belongs to the thread that created it.
#pragma once

#include <curl/curl.h>

namespace stowra {

class CurlMultiHandle {
public:
    CurlMultiHandle();
    ~CurlMultiHandle();
    CurlMultiHandle(const CurlMultiHandle&) = delete;
    CurlMultiHandle& operator=(const CurlMultiHandle&) = delete;
    CurlMultiHandle(CurlMultiHandle&& other) noexcept;
    CurlMultiHandle& operator=(CurlMultiHandle&& other) noexcept;

    CURLM* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURLM* handle_ = nullptr;
};

} // namespace stowra
