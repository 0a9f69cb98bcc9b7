// The order in which names are listed: letters without regard to case (ASCII), and runs of digits
// by their value, so "file_2" comes before "file_10". Names equal in that loose sense are then
// told apart by a tie-break: the run with fewer leading zeros first, then byte order (so "A.txt"
// comes before "a.txt"). Only identical names compare equal, so a listing's order never depends on
// the order the server sent the names in.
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

    // The two steps of compare(): the loose order alone (zero for "file_02" and "File_2"), and the
    // tie-break between names that are loosely equal. A column sorted the other way round reverses
    // the first only, so names differing in case alone keep their order.
    static int compareLoosely(std::string_view a, std::string_view b);
    static int breakTie(std::string_view a, std::string_view b);
};

} // namespace stowra
