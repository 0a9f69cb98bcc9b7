// A demo run that photographs the windows: the login window at once, then, when a password is
// given, signs in, opens the first folder of the root and photographs the file window, then a file with its
// preview, the settings and web link windows, and where the build offers printing the registration form for that file and the
// registration list; then the application quits. Used by the --screenshot option.
//
// Thread: GUI thread only.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace stowra {

class GuiAppDelegate;

class ScreenshotRun {
public:
    ScreenshotRun(GuiAppDelegate& app, std::string folder, std::optional<std::string> password);
    void start();

private:
    void step();
    bool save(QWidget* window, const std::string& name) const;
    void finish(int code);

    GuiAppDelegate& app_;
    std::string folder_;
    std::optional<std::string> password_;
    int stage_ = 0;
    int ticks_ = 0;
    int failedTicks_ = 0;
};

} // namespace stowra
