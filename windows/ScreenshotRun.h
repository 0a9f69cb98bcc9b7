// A demo run that photographs the windows: the login window at once, then, when a password is
// given, a refused sign-in with its alert, the file window with the first folder of the root opened,
// a file with its preview, the settings and web link windows, where the build offers printing the
// registration form and list, the re-upload conflict question of an opened copy whose server copy
// changed meanwhile, and the transfers panel during a folder download; then the application quits,
// with status 1 and the state named on standard error when one could not be reached. Used by the
// --screenshot option.
//
// Thread: GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CloudService/records/fileInformation.h"

class QTemporaryDir;
class QWidget;

namespace stowra {

class GuiAppDelegate;

class ScreenshotRun {
public:
    ScreenshotRun(GuiAppDelegate& app, std::string folder, std::optional<std::string> password);
    // Written into the folder once a copy is open: the server folder and the file's name, one a
    // line. The run waits until its caller has saved another version there from another device
    // and removed the file.
    static constexpr const char* kChangeRequest = "server-change.request";

    ~ScreenshotRun();
    void start();

private:
    void step();
    bool save(QWidget* window, const std::string& name) const;
    bool saveScreen(const std::string& name) const;
    void fail(const std::string& state);
    void finish(int code);
    bool openForEdit();
    void askForServerChange();
    std::string changeRequest() const;
    bool startFolderDownload();

    GuiAppDelegate& app_;
    std::string folder_;
    std::optional<std::string> password_;
    int stage_ = 0;
    int ticks_ = 0;
    int failedTicks_ = 0;
    // Downloads and the other device's version live here, not in the pictures' folder.
    std::unique_ptr<QTemporaryDir> scratch_;
    FileInfoPtr openedNode_;
    std::string openedCopy_;
    bool editSaved_ = false;
};

} // namespace stowra
