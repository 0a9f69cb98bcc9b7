// The credentials text: any text parses or not without harm, and four values joined by make()
// come back from parse() as they were. The input is split at its NUL bytes into the four values.
#include "CloudService/formats/CredentialsText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    stowra::CredentialsText::parse(text);

    std::array<std::string_view, 4> values{};
    std::string_view rest = text;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t cut = rest.find('\0');
        values[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    values[3] = rest;
    const auto parts = stowra::CredentialsText::parse(
        stowra::CredentialsText::make(values[0], values[1], values[2], values[3]));
    if (!parts)
        std::abort();
    for (std::size_t i = 0; i < 4; ++i)
        if ((*parts)[i] != values[i])
            std::abort();
    return 0;
}
