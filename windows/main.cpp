// The windowed client: the Qt application with its main queue and presenters, then the windows.
#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "CloudService/records/Path.h"
#include "app/AppDataManager.h"
#include "app/ConfigSaveAlert.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/CoreDumpGuard.h"
#include "platform/MainQueue.h"
#include "platform/QuestionView.h"
#include "windows/DesktopIdentity.h"
#include "windows/GuiAppDelegate.h"
#include "windows/GuiLaunchOptions.h"
#include "windows/InterfaceLanguage.h"
#include "windows/LoginWindowController.h"
#include "windows/QtAlertPresenter.h"
#include "windows/QtMainQueue.h"
#include "windows/QtQuestionPresenter.h"
#include "windows/ScreenshotRun.h"
#include "windows/SingleInstanceGuard.h"

#include <QLineEdit>

// Returns 2 for a mistake in the arguments, 0 after help, version or handing over to a running
// client, and otherwise the status of the event loop.
int main(int argc, char** argv)
{
    // The signed-in client holds the user's password in memory: no core dump may carry it.
    stowra::CoreDumpGuard::disableCoreDumps();

    // Read before Qt starts: --help, --version and a mistake open no display and touch no folder.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    std::string error;
    const auto options = stowra::GuiLaunchOptions::parse(arguments, error);
    // An empty result means the arguments could not be parsed, with the reason in error. It goes
    // to the error stream with the usage, while requested help below goes to standard output.
    if (!options) {
        std::cerr << "stowra: " << error << "\n" << stowra::GuiLaunchOptions::usage();
        return 2;
    }
    if (options->help || options->version) {
        std::cout << (options->help ? stowra::GuiLaunchOptions::usage() : stowra::GuiLaunchOptions::versionText());
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Stowra");
    QApplication::setApplicationDisplayName("Stowra");
    QApplication::setApplicationVersion(STOWRA_VERSION);
    stowra::DesktopIdentity::apply();
    stowra::InterfaceLanguage::applyDesktopLanguage();

    // One windowed client per application folder: a later start raises the first one's window.
    stowra::SingleInstanceGuard instance(stowra::Path::documentDirectory());
    // A later start ends here, before it obtains the application data or changes any settings, and
    // counts as a success.
    if (!instance.becomePrimary()) {
        std::cerr << "stowra: already running for " << stowra::Path::documentDirectory() << "; its window is raised\n";
        return 0;
    }

    // The queue and the presenters are installed before the data is set up, so that an alert or
    // question raised from there on finds its presenter.
    stowra::MainQueue::setInstance(std::make_shared<stowra::QtMainQueue>());
    stowra::AlertView::setPresenter(std::make_shared<stowra::QtAlertPresenter>());
    stowra::QuestionView::setPresenter(std::make_shared<stowra::QtQuestionPresenter>());

    stowra::AppDataManager& data = stowra::AppDataManager::shardAppDataManager();
    // Only when apply() returns true are the settings saved and the cloud service initialised, in
    // this order.
    if (options->apply(*data.configDefine())) {
        stowra::ConfigSaveAlert::save(*data.configDefine());
        data.initCloudService();
    }
    stowra::StorageServiceLogic::connectWatchedFileUploads();

    stowra::GuiAppDelegate delegate(data);
    // The handler refers to delegate, a local of main, so it can be set only after the delegate
    // exists.
    instance.setRaiseHandler([&delegate] { delegate.raiseFrontWindow(); });
    delegate.applicationDidFinishLaunching();
    stowra::LoginWindowController& login = delegate.loginWindow();
    // Filled in after launching, so that a value from the command line replaces whatever the field
    // holds by then.
    if (options->company)
        login._companyCode->setText(QString::fromStdString(*options->company));
    if (options->user)
        login._userName->setText(QString::fromStdString(*options->user));

    // Declared outside the block so that the run lives through exec(); inside it, the object would
    // be destroyed before the event loop starts.
    std::unique_ptr<stowra::ScreenshotRun> screenshots;
    if (options->screenshotFolder) {
        // Taken from the environment, as arguments can show up in process listings. An unset
        // variable becomes nullopt, which stays distinct from one set to an empty text.
        const char* password = std::getenv("STOWRA_PASSWORD");
        screenshots = std::make_unique<stowra::ScreenshotRun>(
            delegate, *options->screenshotFolder, password ? std::optional<std::string>(password) : std::nullopt);
        screenshots->start();
    }

    const int status = application.exec();
    // Runs after the event loop has ended but while the delegate, the data and the application
    // object still exist.
    delegate.applicationWillTerminate();
    return status;
}
