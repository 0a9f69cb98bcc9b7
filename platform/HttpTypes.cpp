/*
 * Keeps the headers of requests and answers and turns answer bodies into text. Header names match
 * without regard to case, while their order and spelling stay as given. A body is decoded either
 * by its declared charset or as UTF-8 whatever the headers say.
 */
#include "platform/HttpTypes.h"

#include "platform/TextEncoding.h"

namespace stowra {

void HttpHeaders::add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::appendToLastValue(std::string_view more)
{
    // A continuation with no header before it is dropped.
    if (!items_.empty() && !more.empty())
        items_.back().second.append(" ").append(more);
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const
{
    // When a name occurs more than once, the first one wins.
    for (const auto& [n, v] : items_)
        if (TextEncoding::equalsIgnoringCase(n, name))
            return v;
    return std::nullopt;
}

void HttpRequest::setHeader(std::string name, std::string value)
{
    // Replaces the first header of that name and drops later copies; appends when absent.
    bool replaced = false;
    // With A, B, a in the list, setting "a" gives the first entry the new value, leaves its
    // spelling as A and erases the last.
    for (auto it = headers.begin(); it != headers.end();) {
        if (TextEncoding::equalsIgnoringCase(it->first, name)) {
            if (!replaced) {
                it->second = value;
                replaced = true;
                ++it;
            } else {
                it = headers.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!replaced)
        headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::bodyText() const
{
    std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    std::optional<std::string> charset;
    if (auto type = headers.value("Content-Type"))
        charset = TextEncoding::charsetOfContentType(*type);
    // Without a declared charset, bytes are read as ISO-8859-1.
    return TextEncoding::toUtf8(bytes, charset.value_or("ISO-8859-1"));
}

std::string HttpResponse::bodyTextUtf8() const
{
    return TextEncoding::sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

} // namespace stowra
