// The cause of a failed libcurl transfer in words, for the user: "timed out after 60 s",
// "connection cut after 3145728 bytes", "connection refused", "the server's certificate was not
// accepted: self-signed certificate".
//
// Thread: stateless; called on the thread that finished the transfer.
#pragma once

#include <curl/curl.h>

#include <string>

namespace stowra {

class TransportFailure {
public:
    // code is the transfer's result (not CURLE_OK); errorBuffer is its CURLOPT_ERRORBUFFER text;
    // timeoutSeconds the request's time-out.
    static std::string describe(CURL* easy, CURLcode code, const char* errorBuffer, double timeoutSeconds);
    // The server's certificate (chain or host name) failed the check.
    static bool isCertificateFailure(CURLcode code);

private:
    static std::string certificateReason(CURL* easy, const char* errorBuffer);
};

} // namespace stowra
