// The application's start and quit steps that need no window, shared by the command line and the
// windowed application (which adds its windows around them).
//
// Thread: main thread.
#pragma once

#include <string>

#include "app/AppDataManager.h"

namespace stowra {

class AppDelegate {
public:
    // The help page opened by the Help menu; STOWRA_HELP_URL replaces it.
    static constexpr const char* kDefaultHelpPage = "https://stowra.invalid/help/";

    explicit AppDelegate(AppDataManager& data = AppDataManager::shardAppDataManager()) : data_(data) {}

    // Start: the shared state exists (configuration loaded, cache cleared) and the watcher of
    // opened files runs.
    void applicationDidFinishLaunching();
    // Quit: the working folder is emptied unless another process uses it.
    void applicationWillTerminate();

    static std::string helpPageAddress();
    // A menu title with the product word replaced by the application's name.
    static std::string menuTitle(const std::string& title, const std::string& applicationName);

    AppDataManager& data() { return data_; }

private:
    AppDataManager& data_;
};

} // namespace stowra
