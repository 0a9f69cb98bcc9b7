/*
 * Creates the multi handle after libcurl's global initialisation and passes sole ownership on by
 * move. Easy handles added to it are not owned, and should be removed before it is cleaned up.
 */
#include "platform/CurlMultiHandle.h"

#include <utility>

#include "platform/CurlGlobal.h"

namespace stowra {

CurlMultiHandle::CurlMultiHandle()
{
    CurlGlobal::ensureInitialized();
    handle_ = curl_multi_init();
}

CurlMultiHandle::~CurlMultiHandle()
{
    if (handle_)
        curl_multi_cleanup(handle_);
}

CurlMultiHandle::CurlMultiHandle(CurlMultiHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlMultiHandle& CurlMultiHandle::operator=(CurlMultiHandle&& other) noexcept
{
    if (this != &other) {
        if (handle_)
            curl_multi_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

} // namespace stowra
