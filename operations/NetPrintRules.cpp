#include "operations/NetPrintRules.h"

namespace stowra {

bool NetPrintRules::isValidPin(const std::string& pin)
{
    // Four digits are always a value from 0 to 9999.
    return pin.size() == 4 && pin.find_first_not_of("1234567890") == std::string::npos;
}

} // namespace stowra
