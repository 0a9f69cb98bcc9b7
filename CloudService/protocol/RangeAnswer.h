// What a ranged read learned about the whole file besides the bytes of its piece.
#pragma once

#include <cstdint>
#include <optional>

namespace stowra {

struct RangeAnswer {
    // The whole file's size as the server announced it with the piece (its Content-Range). None
    // when the answer was the whole file at once (a 200 to a read from 0): its body is all of it.
    std::optional<std::uint64_t> total;
};

} // namespace stowra
