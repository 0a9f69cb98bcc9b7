#include "windows/ScreenshotRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <iostream>

#include "windows/BuildSwitches.h"
#include "windows/ColumnBrowser.h"
#include "windows/ControllerWindow.h"
#include "windows/FileWindowController.h"
#include "windows/GuiAppDelegate.h"
#include "windows/LoginWindowController.h"
#include "windows/NetPrintListWindowController.h"
#include "windows/NetPrintWindowController.h"
#include "windows/SettingWindowController.h"
#include "windows/WebShareWindowController.h"

namespace stowra {

ScreenshotRun::ScreenshotRun(GuiAppDelegate& app, std::string folder, std::optional<std::string> password)
    : app_(app), folder_(std::move(folder)), password_(std::move(password))
{
}

void ScreenshotRun::start()
{
    QTimer::singleShot(500, qApp, [this] { step(); });
}

bool ScreenshotRun::save(QWidget* window, const std::string& name) const
{
    const std::string path = folder_ + "/" + name;
    // The folder is made on first use, as a user who names a new one expects.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const bool saved = window->grab().save(QString::fromStdString(path));
    std::cerr << (saved ? "wrote " : "could not write ") << path << std::endl;
    return saved;
}

void ScreenshotRun::finish(int code)
{
    QTimer::singleShot(0, qApp, [code] { QApplication::exit(code); });
}

void ScreenshotRun::step()
{
    constexpr int kTick = 250;
    LoginWindowController& login = app_.loginWindow();
    FileWindowController& files = app_.fileWindow();
    switch (stage_) {
    case 0:
        if (!save(login.window(), "login.png") || !password_)
            return finish(password_ ? 1 : 0);
        login._userPass->setText(QString::fromStdString(*password_));
        login.doLogin();
        stage_ = 1;
        break;
    case 1:
        if (files.window()->isVisible()) {
            // Open the first folder of the root, so the picture shows two columns.
            ColumnBrowser* browser = files.browser();
            for (int row = 0; row < browser->rowCountInColumn(0); ++row)
                if (browser->itemAtRow(row, 0)->isFolder()) {
                    browser->setClicked(row, 0);
                    browser->selectRow(row, 0);
                    break;
                }
            stage_ = 2;
            ticks_ = 0;
        } else if (login.window()->isVisible() && ++failedTicks_ > 4) {
            // Refused: the whole screen, so that the alert over the login window shows too.
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const std::string path = folder_ + "/login-failed.png";
                const bool saved = screen->grabWindow(0).save(QString::fromStdString(path));
                std::cerr << (saved ? "wrote " : "could not write ") << path << std::endl;
            }
            return finish(1);
        } else if (++ticks_ > 80) {
            std::cerr << "the file window did not open" << std::endl;
            save(login.window(), "login-failed.png");
            return finish(1);
        }
        break;
    case 2: {
        // Time for the listing and the thumbnails to arrive.
        if (++ticks_ < 8)
            break;
        if (!save(files.window(), "files.png"))
            return finish(1);
        // Then a file of the opened folder, with its preview.
        ColumnBrowser* browser = files.browser();
        const int last = browser->lastColumn();
        for (int row = 0; row < browser->rowCountInColumn(last); ++row)
            if (browser->itemAtRow(row, last)->isFile()) {
                browser->setClicked(row, last);
                browser->selectRow(row, last);
                break;
            }
        stage_ = 3;
        ticks_ = 0;
        break;
    }
    case 3:
        if (++ticks_ < 4)
            break;
        if (!save(files.window(), "preview.png"))
            return finish(1);
        // The settings window and the web link window of that file.
        files.showSetting();
        files.doMenuWebShare();
        stage_ = 8;
        ticks_ = 0;
        break;
    case 8: {
        if (++ticks_ < 4)
            break;
        auto* settings = app_.lastWindowController<SettingWindowController>();
        auto* share = app_.lastWindowController<WebShareWindowController>();
        if (settings)
            save(settings->window(), "settings.png");
        if (share)
            save(share->window(), "weblink.png");
        if (share)
            share->doCancel();
        if (settings)
            settings->window()->close();
        if (BuildSwitches::netPrintVisible() != 1)
            return finish(0);
        // Where the build offers printing: the registration form for that file, then the list.
        files.doMenuNetPrint();
        stage_ = 4;
        ticks_ = 0;
        break;
    }
    case 4:
        if (auto* form = app_.lastWindowController<NetPrintWindowController>()) {
            form->_agreeRule->click();
            if (!save(form->window(), "print-register.png"))
                return finish(1);
            form->doCommit();
            stage_ = 5;
            ticks_ = 0;
        } else if (++ticks_ > 40) {
            return finish(1);
        }
        break;
    case 5:
        if (app_.lastWindowController<NetPrintWindowController>() && ++ticks_ < 40)
            break;
        files.goNetPrintList();
        stage_ = 6;
        ticks_ = 0;
        break;
    case 6: {
        NetPrintListWindowController& list = app_.printWindow();
        if (!list.window()->isVisible() || list.browser()->rowCountInColumn(0) == 0) {
            if (++ticks_ > 40)
                return finish(1);
            break;
        }
        list.browser()->selectRow(0, 0);
        stage_ = 7;
        ticks_ = 0;
        break;
    }
    case 7:
        if (++ticks_ < 4)
            break;
        return finish(save(app_.printWindow().window(), "print-list.png") ? 0 : 1);
    }
    QTimer::singleShot(kTick, qApp, [this] { step(); });
}

} // namespace stowra
