#include "cli/CliMessages.h"

#include "platform/LocalizedStrings.h"

namespace stowra {

std::string CliMessages::textOr(const std::string& key, const std::string& fallback)
{
    std::string text = L(key);
    return text == key ? fallback : text;
}

std::string CliMessages::withCause(const std::string& text, const OptionalError& cause)
{
    if (!cause || cause->reason.empty())
        return text;
    return text + " (" + cause->reason + ")";
}

std::optional<std::string> CliMessages::certificateAdvice(const OptionalError& cause)
{
    if (!cause || cause->domain != kCloudServiceErrorDomain || cause->code != kCertificateRejectedErrorCode)
        return std::nullopt;
    std::string reason = cause->reason.empty() ? std::string("the server's certificate was not accepted") : cause->reason;
    if (reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return reason + ". Add the company certificate to the system's store or pass --ca-file FILE.";
}

std::string CliMessages::forResult(int resultCode)
{
    return textOr("message_cli_result_" + std::to_string(resultCode),
                  "the request failed (result " + std::to_string(resultCode) + ")");
}

} // namespace stowra
