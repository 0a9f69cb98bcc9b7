// What a print registration may ask for, checked before anything is sent: the PIN that guards
// the file at the shop's terminal is exactly four decimal digits, and the keep period is a number
// of days from 1 to kMaxKeepDays. The registration window and the command line share them.
//
// Thread: any.
#pragma once

#include <string>

namespace stowra {

class NetPrintRules {
public:
    static constexpr int kMaxKeepDays = 7;

    // True for four characters from "1234567890" ("0000" included).
    static bool isValidPin(const std::string& pin);
};

} // namespace stowra
