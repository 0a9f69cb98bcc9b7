#include "cli/CliMessages.h"

#include "platform/LocalizedStrings.h"

namespace stowra {

std::string CliMessages::textOr(const std::string& key, const std::string& fallback)
{
    std::string text = L(key);
    return text == key ? fallback : text;
}

std::string CliMessages::forResult(int resultCode)
{
    return textOr("message_cli_result_" + std::to_string(resultCode),
                  "the request failed (result " + std::to_string(resultCode) + ")");
}

} // namespace stowra
