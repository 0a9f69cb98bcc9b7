/*
 * Creates the handle after libcurl's global initialisation and cleans it up once; a move leaves
 * the source null, so its destructor does nothing.
 */
#include "platform/CurlEasyHandle.h"

#include <utility>

#include "platform/CurlGlobal.h"

namespace stowra {

CurlEasyHandle::CurlEasyHandle()
{
    CurlGlobal::ensureInitialized();
    handle_ = curl_easy_init();
}

CurlEasyHandle::~CurlEasyHandle()
{
    if (handle_)
        curl_easy_cleanup(handle_);
}

CurlEasyHandle::CurlEasyHandle(CurlEasyHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

CurlEasyHandle& CurlEasyHandle::operator=(CurlEasyHandle&& other) noexcept
{
    // Without this test a self-move would clean up the handle being kept.
    if (this != &other) {
        if (handle_)
            curl_easy_cleanup(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

} // namespace stowra
