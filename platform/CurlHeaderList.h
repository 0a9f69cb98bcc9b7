// Owner of a curl_slist of request header lines; freed with the object.
//
// Thread: any, but not shared.
#pragma once

#include <string>

#include <curl/curl.h>

namespace stowra {

class CurlHeaderList {
public:
    CurlHeaderList() = default;
    ~CurlHeaderList();
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;
    CurlHeaderList(CurlHeaderList&& other) noexcept;
    CurlHeaderList& operator=(CurlHeaderList&& other) noexcept;

    // Returns false when the line could not be stored (out of memory).
    bool append(const std::string& line);
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

} // namespace stowra
