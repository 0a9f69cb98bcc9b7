/*
 * Builds the failure texts shown to the user from the strings table, with built-in English wording
 * where the table has no entry, and from the cause held in an error value.
 */
#include "cli/CliMessages.h"

#include "platform/LocalizedStrings.h"

namespace stowra {

namespace {

std::string capitalised(std::string text)
{
    // Only ASCII letters change, whatever the locale; a text starting with any other byte stays as
    // it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

std::string CliMessages::textOr(const std::string& key, const std::string& fallback)
{
    std::string text = L(key);
    // A lookup that returns the key itself is taken as a missing entry.
    return text == key ? fallback : text;
}

std::string CliMessages::withCause(const std::string& text, const OptionalError& cause)
{
    if (!cause || cause->reason.empty())
        return text;
    return text + " (" + cause->reason + ")";
}

bool CliMessages::names(const std::string& text, const std::string& cause)
{
    // "connection refused" is also found as "Connection refused"; an empty cause counts as named
    // in any text.
    return text.find(cause) != std::string::npos || text.find(capitalised(cause)) != std::string::npos;
}

std::optional<std::string> CliMessages::certificateAdvice(const OptionalError& cause)
{
    if (!cause || cause->domain != kCloudServiceErrorDomain || cause->code != kCertificateRejectedErrorCode)
        return std::nullopt;
    const std::string reason = cause->reason.empty() ? "the server's certificate was not accepted" : cause->reason;
    return capitalised(reason) + ". Add the company certificate to the system's store or pass --ca-file FILE.";
}

std::string CliMessages::forResult(int resultCode)
{
    // Result 9 looks up "message_cli_result_9" and falls back to "the request failed (result 9)".
    return textOr("message_cli_result_" + std::to_string(resultCode),
                  "the request failed (result " + std::to_string(resultCode) + ")");
}

} // namespace stowra
