/*
 * Gives operations one place for the text they put into requests and messages. Dates, path
 * escaping and credentials are passed on to the shared format helpers, while line joining and
 * placeholder filling are done here.
 */
#include "operations/OperationText.h"

#include "CloudService/formats/CredentialsText.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/records/Path.h"

namespace stowra {

std::string OperationText::rfc1123(std::chrono::system_clock::time_point time) { return HttpDate::format(time); }

// A path that cannot be converted yields an empty string, with no other sign of failure.
std::string OperationText::urlPath(const std::string& path) { return Path::urlPathFromPath(path).value_or(""); }

std::string OperationText::urlPath(const std::string& path, const std::string& alsoEscaped)
{
    return Path::urlPathFromPath(path, alsoEscaped).value_or("");
}

std::string OperationText::lines(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            text += '\n';
        text += names[i];
    }
    return text;
}

std::string OperationText::credentials(const std::string& first, const std::string& second, const std::string& third,
                                       const std::string& fourth)
{
    return CredentialsText::make(first, second, third, fourth);
}

std::string OperationText::fill(const std::string& format, const std::string& value)
{
    // "%@" is looked for in the whole format before "%s" is tried, and one placeholder is
    // replaced: "Delete %@?" with "a.txt" gives "Delete a.txt?". The inserted value is not
    // searched again, so a name containing "%s" stays intact.
    for (const char* placeholder : {"%@", "%s"}) {
        const auto at = format.find(placeholder);
        if (at != std::string::npos)
            return format.substr(0, at) + value + format.substr(at + 2);
    }
    return format + value;
}

} // namespace stowra
