/*
 * Creates a share handle for TLS sessions and DNS answers and releases it once, with moves leaving
 * the source null. No lock callbacks are set, which ties it to one thread.
 */
#include "platform/CurlShareHandle.h"

#include <utility>

#include "platform/CurlGlobal.h"

namespace stowra {

CurlShareHandle::CurlShareHandle()
{
    CurlGlobal::ensureInitialized();
    handle_ = curl_share_init();
    if (handle_) {
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

CurlShareHandle::~CurlShareHandle()
{
    // libcurl refuses to free a share still in use, so easy handles must let go of it first.
    if (handle_)
        curl_share_cleanup(handle_);
}

CurlShareHandle::CurlShareHandle(CurlShareHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlShareHandle& CurlShareHandle::operator=(CurlShareHandle&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            curl_share_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

} // namespace stowra
