// The "Content-Range" header of a ranged answer: "bytes FIRST-LAST/TOTAL" for a piece, or
// "bytes */TOTAL" for a range the server cannot satisfy. Pure values: safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stowra {

struct ContentRange {
    // None for the "*/TOTAL" form.
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    // None when the server writes "*" for an unknown size.
    std::optional<std::uint64_t> total;

    // None when the text is not one of the two forms, or its numbers contradict each other
    // (last before first, last at or past a known total).
    static std::optional<ContentRange> parse(std::string_view header);
};

} // namespace stowra
