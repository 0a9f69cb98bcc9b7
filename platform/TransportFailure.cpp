/*
 * Turns a failed libcurl transfer into a short phrase for the user. describe picks the wording by
 * result code and asks the easy handle for what the code alone does not tell: the OS error, byte
 * counts and the response status. Certificate failures go on to certificateReason, which asks for
 * the verify result, and codes without wording of their own end in libraryText. The handle must
 * still hold this transfer's state, so call describe before the handle is reset or reused.
 */
#include "platform/TransportFailure.h"

#include <openssl/x509.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace stowra {
namespace {

// Rounds to tenths, and %g drops trailing zeros: 60.0 gives "60", 1.25 gives "1.3".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::round(value * 10.0) / 10.0);
    return text;
}

// A query that fails counts as 0. The info asked for must be one that yields a curl_off_t, because
// libcurl writes through an untyped pointer.
curl_off_t info(CURL* easy, CURLINFO what)
{
    curl_off_t value = 0;
    return curl_easy_getinfo(easy, what, &value) == CURLE_OK ? value : 0;
}

// libcurl's own words, first letter lower-cased so that they read on after "cause: ".
std::string libraryText(CURLcode code, const char* errorBuffer)
{
    std::string text = errorBuffer && errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // An upper-case second letter suggests an abbreviation, which keeps its case: "Couldn't"
    // becomes "couldn't", "SSL" stays.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

bool mentions(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

bool TransportFailure::isCertificateFailure(CURLcode code) { return code == CURLE_PEER_FAILED_VERIFICATION; }

std::string TransportFailure::certificateReason(CURL* easy, const char* errorBuffer)
{
    // libcurl checks the host name itself after the handshake and leaves no verify code for it.
    const std::string_view text = errorBuffer ? std::string_view(errorBuffer) : std::string_view();
    if (mentions(text, "subject name") || mentions(text, "host name") || mentions(text, "hostname"))
        return "the certificate is not made out for this host name";
    long verify = X509_V_OK;
    // X509_V_ERR_UNSPECIFIED names no cause, so libcurl's own text is used then.
    if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != X509_V_OK &&
        verify != X509_V_ERR_UNSPECIFIED)
        return X509_verify_cert_error_string(verify);
    return libraryText(CURLE_PEER_FAILED_VERIFICATION, errorBuffer);
}

std::string TransportFailure::describe(CURL* easy, CURLcode code, const char* errorBuffer, double timeoutSeconds)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "timed out after " + seconds(timeoutSeconds) + " s";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "could not resolve host";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "could not resolve the proxy host";
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED || osError == 0)
            return "connection refused";
        return "could not connect: " + std::generic_category().message(static_cast<int>(osError));
    }
    case CURLE_PEER_FAILED_VERIFICATION:
        return "the server's certificate was not accepted: " + certificateReason(easy, errorBuffer);
    case CURLE_SSL_CACERT_BADFILE:
        return "the CA file could not be read";
    case CURLE_SSL_CONNECT_ERROR:
        return "the TLS handshake failed: " + libraryText(code, errorBuffer);
    case CURLE_GOT_NOTHING:
        return "the server closed the connection without an answer";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
        const curl_off_t received = info(easy, CURLINFO_SIZE_DOWNLOAD_T);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // A status shows that the answer had begun, so the received count is given even when it is
        // 0. Without either, the count of sent bytes tells how far the upload came.
        if (received > 0 || status != 0)
            return "connection cut after " + std::to_string(received) + " bytes";
        return "connection cut after " + std::to_string(info(easy, CURLINFO_SIZE_UPLOAD_T)) + " bytes were sent";
    }
    default:
        return libraryText(code, errorBuffer);
    }
}

} // namespace stowra
