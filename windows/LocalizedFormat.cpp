/*
 * Builds the text in one left-to-right pass: plain characters are copied, and each recognised
 * placeholder is replaced by a value, padded on the left up to its width. The values are already
 * text, so the type letter only marks where a placeholder ends.
 */
#include "windows/LocalizedFormat.h"

#include <cctype>

namespace stowra {

std::string LocalizedFormat::fill(const std::string& format, const std::vector<std::string>& values)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Optional position "n$".
        std::size_t position = 0;
        // Looks ahead with k because digits may be a position or a width. In "%02d" no "$"
        // follows, so j stays put and the digits are read again below; "%2$03d" with values "a"
        // and "7" gives "007".
        std::size_t k = j;
        while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k])))
            ++k;
        if (k < format.size() && format[k] == '$' && k > j) {
            position = std::stoul(format.substr(j, k - j));
            j = k + 1;
        }
        // Flags and width: "0", "-", digits.
        bool zeroPad = false;
        std::size_t width = 0;
        while (j < format.size() && (format[j] == '0' || format[j] == '-')) {
            zeroPad = zeroPad || format[j] == '0';
            ++j;
        }
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            width = width * 10 + static_cast<std::size_t>(format[j++] - '0');
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q'))
            ++j;
        if (j >= format.size() || std::string("@dusixX").find(format[j]) == std::string::npos) {
            // Only the "%" is written and i stays on it, so the next turns copy what follows as
            // plain text.
            out += format[i]; // not a placeholder we know: keep the text as it stands
            continue;
        }
        // A named position leaves next alone, so unnamed placeholders keep their own count.
        const std::size_t index = position > 0 ? position - 1 : next++;
        std::string value = index < values.size() ? values[index] : std::string();
        if (value.size() < width)
            value.insert(0, width - value.size(), zeroPad ? '0' : ' ');
        out += value;
        i = j;
    }
    return out;
}

} // namespace stowra
