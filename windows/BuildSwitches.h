// Build switches of the windows, held as texts and read as integers (set with the CMake cache
// variables STOWRA_SERVER_SETTING_VISIBLE and STOWRA_NET_PRINT_VISIBLE, both "0" by default).
// STOWRA_NETPRINT_VISIBLE in the environment replaces the print switch for one run.
//
// Thread: any.
#pragma once

namespace stowra {

class BuildSwitches {
public:
    // kServerSettingVisible: 1 shows the server address boxes of the network settings.
    static int serverSettingVisible();
    // kNetPrintVisible: 1 offers the print registration command and toolbar item; the print
    // windows exist whatever it reads.
    static int netPrintVisible();
};

} // namespace stowra
