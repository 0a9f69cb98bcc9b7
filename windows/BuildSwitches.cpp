#include "windows/BuildSwitches.h"

#include <cstdlib>

namespace stowra {

int BuildSwitches::serverSettingVisible() { return std::atoi(STOWRA_SERVER_SETTING_VISIBLE_TEXT); }

int BuildSwitches::netPrintVisible()
{
    // A run may override the build's value, so that demos and tests can show the print commands.
    if (const char* run = std::getenv("STOWRA_NETPRINT_VISIBLE"); run && *run)
        return std::atoi(run);
    return std::atoi(STOWRA_NET_PRINT_VISIBLE_TEXT);
}

} // namespace stowra
