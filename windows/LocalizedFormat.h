// Fills the placeholders of a localized format text with values already turned into text:
// "%@", "%d", "%ld", "%lu", "%u", "%i", "%s" and "%02d"-style widths take the next value in turn,
// "%1$@" and "%2$d" name theirs, "%%" is a percent sign. Missing values leave the placeholder
// empty; the texts come from the strings table, so a wrong format loses nothing but its blanks.
//
// Thread: any.
#pragma once

#include <string>
#include <vector>

namespace stowra {

class LocalizedFormat {
public:
    static std::string fill(const std::string& format, const std::vector<std::string>& values);
};

} // namespace stowra
