#include "windows/ScreenshotRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "operations/ReuploadConflictQuestion.h"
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
    : app_(app), folder_(std::move(folder)), password_(std::move(password)), scratch_(std::make_unique<QTemporaryDir>())
{
}

ScreenshotRun::~ScreenshotRun() = default;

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

bool ScreenshotRun::saveScreen(const std::string& name) const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::string path = folder_ + "/" + name;
    const bool saved = screen && screen->grabWindow(0).save(QString::fromStdString(path));
    std::cerr << (saved ? "wrote " : "could not write ") << path << std::endl;
    return saved;
}

void ScreenshotRun::fail(const std::string& state)
{
    std::cerr << "screenshot run: could not reach " << state << std::endl;
    finish(1);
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
        // First a password the server refuses, for the alert over the login window.
        login._userPass->setText(QString::fromStdString(*password_ + "-refused"));
        login.doLogin();
        stage_ = 10;
        ticks_ = 0;
        break;
    case 10:
        if (QWidget* alert = QApplication::activeModalWidget()) {
            if (++ticks_ < 3)
                break;
            // The whole screen, so that the alert over the login window shows too.
            if (!saveScreen("login-failed.png"))
                return fail("the refused sign-in");
            alert->close();
            login._userPass->setText(QString::fromStdString(*password_));
            login.doLogin();
            stage_ = 1;
            ticks_ = 0;
        } else if (files.window()->isVisible() || ++ticks_ > 80) {
            return fail("the refused sign-in's alert");
        }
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
        } else if (QApplication::activeModalWidget() || ++ticks_ > 80) {
            // Refused again, or no answer: the screen shows why.
            saveScreen("login-refused.png");
            return fail("the file window after signing in");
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
        if (BuildSwitches::netPrintVisible() != 1) {
            stage_ = 30;
            ticks_ = 0;
            break;
        }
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
        if (!save(app_.printWindow().window(), "print-list.png"))
            return fail("the registration list");
        app_.printWindow().window()->close();
        stage_ = 30;
        ticks_ = 0;
        break;
    case 30:
        if (!openForEdit())
            return fail("an opened copy of the previewed file");
        stage_ = 31;
        break;
    case 31:
        if (!openedCopy_.empty()) {
            askForServerChange();
            stage_ = 32;
            ticks_ = 0;
        } else if (++ticks_ > 80) {
            return fail("an opened copy of the previewed file");
        }
        break;
    case 32:
        // Another device saves the server's copy (the caller of the run removes the request once
        // it has), then the edit here is saved: the client asks what to do.
        if (QWidget* question = QApplication::activeModalWidget()) {
            if (++ticks_ < 3)
                break;
            // The box itself: drawn by the run, it does not depend on the window manager's stacking.
            if (!save(question, "reupload-conflict.png"))
                return fail("the re-upload conflict question");
            question->close();
            stage_ = 33;
            ticks_ = 0;
        } else if (!editSaved_ && !std::filesystem::exists(changeRequest())) {
            std::ofstream(openedCopy_, std::ios::app) << "An edit made here.\n";
            editSaved_ = true;
        } else if (++ticks_ > 120) {
            return fail("the re-upload conflict question (nobody changed the server's copy)");
        }
        break;
    case 33:
        // Later leaves the edit watched and says so in an alert of its own.
        if (QWidget* alert = QApplication::activeModalWidget())
            alert->close();
        else if (++ticks_ < 4)
            break;
        if (!startFolderDownload())
            return fail("a folder download in the transfers panel");
        stage_ = 34;
        ticks_ = 0;
        break;
    case 34:
        if (files.transfersRunning() && ++ticks_ >= 4)
            return finish(save(files.window(), "transfers.png") ? 0 : 1);
        if (!files.transfersRunning() && ++failedTicks_ > 40)
            return fail("a running folder download in the transfers panel");
        break;
    }
    QTimer::singleShot(kTick, qApp, [this] { step(); });
}

} // namespace stowra

namespace stowra {

bool ScreenshotRun::openForEdit()
{
    FileWindowController& files = app_.fileWindow();
    const FileInfoPtr node = files.clickedNode();
    if (!node || !node->isFile() || !node->uk)
        return false;
    openedNode_ = node;
    // The copy is edited by this run, not by a desktop application.
    files.openWithDefaultApplication = [this](const std::string& localPath) {
        openedCopy_ = localPath;
        return true;
    };
    files.doMenuOpen();
    return true;
}

std::string ScreenshotRun::changeRequest() const { return folder_ + "/" + kChangeRequest; }

void ScreenshotRun::askForServerChange()
{
    // A save from this device would not count as a change by someone else, so the run asks its
    // caller: the server folder and the name, one a line.
    const std::string uk = openedNode_->uk.value_or("");
    std::ofstream(changeRequest(), std::ios::trunc) << ReuploadConflictQuestion::folderKeyOf(uk) << "\n"
                                                    << openedNode_->displayName.value_or("") << "\n";
    std::cerr << "waiting for another device to save " << uk << " (then remove " << changeRequest() << ")" << std::endl;
}

bool ScreenshotRun::startFolderDownload()
{
    // Into a scratch folder; the caller slows the server for it.
    FileWindowController& files = app_.fileWindow();
    ColumnBrowser* browser = files.browser();
    // The folder opened first: it holds the previewed file, so it has something to download.
    int folderRow = -1;
    for (int row = 0; row < browser->rowCountInColumn(0) && folderRow < 0; ++row)
        if (browser->itemAtRow(row, 0)->isFolder())
            folderRow = row;
    if (folderRow < 0)
        return false;
    const std::string target = scratch_->path().toStdString() + "/downloads";
    std::error_code ignored;
    std::filesystem::create_directories(target, ignored);
    files.chooseDirectory = [target] { return target; };
    browser->setClicked(folderRow, 0);
    browser->selectRow(folderRow, 0);
    files.doMenuDownload();
    return true;
}

} // namespace stowra
