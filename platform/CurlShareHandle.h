// Owner of one libcurl share handle (CURLSH*) that shares TLS sessions and DNS answers between
// the transfers of one thread, so a reconnect resumes its TLS session instead of a full handshake.
//
// Thread: belongs to the thread that created it; used without locks, so never share it across threads.
#pragma once

#include <curl/curl.h>

namespace stowra {

class CurlShareHandle {
public:
    CurlShareHandle();
    ~CurlShareHandle();
    CurlShareHandle(const CurlShareHandle&) = delete;
    CurlShareHandle& operator=(const CurlShareHandle&) = delete;
    CurlShareHandle(CurlShareHandle&& other) noexcept;
    CurlShareHandle& operator=(CurlShareHandle&& other) noexcept;

    CURLSH* get() const { return handle_; }

private:
    CURLSH* handle_ = nullptr;
};

} // namespace stowra
