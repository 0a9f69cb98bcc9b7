// The windowed client: the Qt application with its main queue and presenters, then the windows.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "CloudService/Path.h"
#include "app/AppDataManager.h"
#include "app/ConfigSaveAlert.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/CoreDumpGuard.h"
#include "platform/MainQueue.h"
#include "platform/QuestionView.h"
#include "windows/GuiAppDelegate.h"
#include "windows/GuiLaunchOptions.h"
#include "windows/LoginWindowController.h"
#include "windows/QtAlertPresenter.h"
#include "windows/QtMainQueue.h"
#include "windows/QtQuestionPresenter.h"
#include "windows/ScreenshotRun.h"
#include "windows/SingleInstanceGuard.h"

#include <QLineEdit>

int main(int argc, char** argv)
{
    // The signed-in client holds the user's password in memory: no core dump may carry it.
    stowra::CoreDumpGuard::disableCoreDumps();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Stowra");
    QApplication::setApplicationDisplayName("Stowra");

    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    std::string error;
    const auto options = stowra::GuiLaunchOptions::parse(arguments, error);
    if (!options) {
        std::cerr << "stowra: " << error << "\n" << stowra::GuiLaunchOptions::usage();
        return 2;
    }
    if (options->help) {
        std::cout << stowra::GuiLaunchOptions::usage();
        return 0;
    }

    // One windowed client per application folder: a later start raises the first one's window.
    stowra::SingleInstanceGuard instance(stowra::Path::documentDirectory());
    if (!instance.becomePrimary()) {
        std::cerr << "stowra: already running for " << stowra::Path::documentDirectory() << "; its window is raised\n";
        return 0;
    }

    stowra::MainQueue::setInstance(std::make_shared<stowra::QtMainQueue>());
    stowra::AlertView::setPresenter(std::make_shared<stowra::QtAlertPresenter>());
    stowra::QuestionView::setPresenter(std::make_shared<stowra::QtQuestionPresenter>());

    stowra::AppDataManager& data = stowra::AppDataManager::shardAppDataManager();
    if (options->apply(*data.configDefine())) {
        stowra::ConfigSaveAlert::save(*data.configDefine());
        data.initCloudService();
    }
    stowra::StorageServiceLogic::connectWatchedFileUploads();

    stowra::GuiAppDelegate delegate(data);
    instance.setRaiseHandler([&delegate] { delegate.raiseFrontWindow(); });
    delegate.applicationDidFinishLaunching();
    stowra::LoginWindowController& login = delegate.loginWindow();
    if (options->company)
        login._companyCode->setText(QString::fromStdString(*options->company));
    if (options->user)
        login._userName->setText(QString::fromStdString(*options->user));

    std::unique_ptr<stowra::ScreenshotRun> screenshots;
    if (options->screenshotFolder) {
        const char* password = std::getenv("STOWRA_PASSWORD");
        screenshots = std::make_unique<stowra::ScreenshotRun>(
            delegate, *options->screenshotFolder,
            password ? std::optional<std::string>(password) : std::nullopt);
        screenshots->start();
    }

    const int status = application.exec();
    delegate.applicationWillTerminate();
    return status;
}
