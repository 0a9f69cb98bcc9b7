// Owner of one libcurl easy handle (CURL*): cleaned up with the object, never copied.
//
// Thread: belongs to the thread that drives its transfer.
#pragma once

#include <curl/curl.h>

namespace stowra {

class CurlEasyHandle {
public:
    CurlEasyHandle();
    ~CurlEasyHandle();
    CurlEasyHandle(const CurlEasyHandle&) = delete;
    CurlEasyHandle& operator=(const CurlEasyHandle&) = delete;
    CurlEasyHandle(CurlEasyHandle&& other) noexcept;
    CurlEasyHandle& operator=(CurlEasyHandle&& other) noexcept;

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_ = nullptr;
};

} // namespace stowra
