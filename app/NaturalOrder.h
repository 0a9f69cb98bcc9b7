// The order in which names are listed: letters without regard to case (ASCII), and runs of digits
// by their value, so "file_2" comes before "file_10". Equal values keep the run with fewer
// leading zeros first, so distinct names never compare equal unless they differ only in case.
//
// Thread: any; pure.
#pragma once

#include <string_view>

namespace stowra {

class NaturalOrder {
public:
    // Negative, zero or positive as a sorts before, with or after b.
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
};

} // namespace stowra
