#include "windows/BuildSwitches.h"

#include <cstdlib>

namespace stowra {

int BuildSwitches::serverSettingVisible() { return std::atoi(STOWRA_SERVER_SETTING_VISIBLE_TEXT); }

int BuildSwitches::netPrintVisible() { return std::atoi(STOWRA_NET_PRINT_VISIBLE_TEXT); }

} // namespace stowra
