/*
 * Shows transfers as rows and runs as many at once as TransferSlots allows, the rest waiting in
 * the order they were added. A transfer enters through add, gets a slot in startWaiting, is
 * launched by start and leaves its slot in ended, which looks for the next one to launch.
 * runningIds_ is the record of taken slots and can differ from the states, because a cancelled
 * transfer holds its slot until its callback comes. Callbacks and buttons carry the id and look
 * the transfer up again through find.
 */
#include "windows/TransfersPanel.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "CloudService/commands/CloudServiceCommand.h"
#include "app/AppDataManager.h"
#include "operations/TransferSlots.h"
#include "platform/LocalizedStrings.h"
#include "platform/MainQueue.h"
#include "windows/IconLibrary.h"

namespace stowra {
namespace {

QString qkey(const char* key) { return QString::fromStdString(L(key)); }

// rowTexts reads the columns before ActionColumn, so a new text column belongs ahead of it.
enum Column { NameColumn, SizeColumn, SpeedColumn, TimeLeftColumn, ResultColumn, ActionColumn, ColumnCount };

} // namespace

TransfersPanel::TransfersPanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(qkey("title_transfers"));
    layout->addWidget(title);
    list_ = new QTreeWidget;
    list_->setColumnCount(ColumnCount);
    list_->setHeaderLabels({qkey("word_transfer_name"), qkey("word_transfer_size"), qkey("word_transfer_speed"),
                            qkey("word_transfer_time_left"), qkey("word_transfer_result"), QString()});
    list_->setRootIsDecorated(false);
    // Otherwise the button column would stretch too and compete with the name for the spare width.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    list_->setColumnWidth(SizeColumn, 90);
    list_->setColumnWidth(SpeedColumn, 90);
    list_->setColumnWidth(TimeLeftColumn, 170);
    list_->setColumnWidth(ResultColumn, 90);
    list_->setColumnWidth(ActionColumn, 150);
    layout->addWidget(list_);

    // Opens the folder that holds the file, not the file itself.
    showInFolder = [](const std::string& localPath) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(localPath)).absolutePath()));
    };
    notify = [this](const std::string& title, const std::string& body) {
        // The desktop's notification service where there is one, else the tray icon's message.
        QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                               QStringLiteral("/org/freedesktop/Notifications"),
                               QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus());
        if (service.isValid()) {
            // The call waits for the reply, since an error must fall through to the tray. The 0
            // has to be unsigned to match the method's signature and asks for a new notification;
            // -1 leaves the display time to the desktop.
            const QDBusMessage answer = service.call(QStringLiteral("Notify"), QApplication::applicationDisplayName(),
                                                     0u, QApplication::desktopFileName(), QString::fromStdString(title),
                                                     QString::fromStdString(body), QStringList(), QVariantMap(), -1);
            if (answer.type() == QDBusMessage::ReplyMessage)
                return;
        }
        if (tray_ && tray_->isVisible())
            tray_->showMessage(QString::fromStdString(title), QString::fromStdString(body));
    };
    // Without a system tray tray_ stays unset, and each use of it checks for that.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
        tray_->setToolTip(qkey("title_transfers"));
    }
}

TransfersPanel::~TransfersPanel()
{
    for (auto& transfer : transfers_)
        transfer->commands->clear();
}

int TransfersPanel::add(const std::string& name, Start start, std::uint64_t listedSize, bool folder)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextId_++;
    transfer->name = name;
    transfer->listedSize = listedSize;
    transfer->start = std::move(start);
    // The tree owns the row; the transfer only points to it.
    transfer->row = new QTreeWidgetItem(list_);
    transfer->row->setText(NameColumn, QString::fromStdString(name));
    transfer->row->setIcon(NameColumn, folder ? IconLibrary::folder() : IconLibrary::forFileName(name));
    const int id = transfer->id;
    transfers_.push_back(std::move(transfer));
    refresh(*transfers_.back());
    updateRowWidgets(*transfers_.back());
    // Done before startWaiting, as a start callback may add another transfer and back() would then
    // be a different one.
    list_->scrollToItem(transfers_.back()->row);
    // The new transfer may run, or even end, within this call, so the returned id can belong to a
    // finished one.
    startWaiting();
    updateTray();
    return id;
}

TransfersPanel::Transfer* TransfersPanel::find(int id)
{
    for (auto& transfer : transfers_)
        if (transfer->id == id)
            return transfer.get();
    return nullptr;
}

const TransfersPanel::Transfer* TransfersPanel::find(int id) const
{
    // The lookup itself changes nothing, so sharing it with the const callers keeps one search.
    return const_cast<TransfersPanel*>(this)->find(id);
}

// A higher count starts waiting transfers at once. A lower one stops nothing: running transfers go
// on, and new ones start only when fewer than the new count hold slots.
void TransfersPanel::slotCountChanged() { startWaiting(); }

void TransfersPanel::startWaiting()
{
    // By index: a start callback may add a transfer, which moves the list.
    for (std::size_t i = 0; i < transfers_.size(); ++i) {
        // Checked again on each round, because the start before it took a slot and may already
        // have given it back.
        if (runningIds_.size() >= static_cast<std::size_t>(TransferSlots::count()))
            return;
        if (transfers_[i]->state == State::Waiting)
            start(*transfers_[i]);
    }
}

void TransfersPanel::start(Transfer& transfer)
{
    // The state and the slot are set before the callback runs: ended ignores a transfer that is
    // not Running, and a nested startWaiting would launch a Waiting one twice.
    transfer.state = State::Running;
    transfer.startedAt = TransferProgressMeter::Clock::now();
    // A fraction of 0 empties the history, so the estimate starts afresh.
    transfer.meter.update(0, transfer.startedAt);
    runningIds_.push_back(transfer.id);
    refresh(transfer);
    updateRowWidgets(transfer);
    const int id = transfer.id;
    auto observer = [this, alive = guard_.wrap([this] {
        // Reset before the rows are read, so progress that arrives during the refresh queues
        // another update instead of being lost.
        updateQueued_ = false;
        for (const int runningId : runningIds_)
            if (Transfer* running = find(runningId); running && running->state == State::Running)
                refresh(*running);
    })](const std::shared_ptr<CloudServiceCommand>&, float) {
        // Progress comes often from the transfers' threads; one update waits on the main queue at most.
        if (!updateQueued_.exchange(true))
            MainQueue::instance().async(alive);
    };
    // The start callback may end the transfer at once (nothing to do); ended() handles that too.
    Start begin = std::move(transfer.start);
    begin(transfer.commands, observer,
          guard_.wrap([this, id](int result, const std::string& localPath) { ended(id, result, localPath); }));
}

void TransfersPanel::ended(int id, int result, const std::string& localPath)
{
    Transfer* transfer = find(id);
    // The slot is freed whatever the state, since a transfer cancelled earlier still holds one.
    std::erase(runningIds_, id);
    // A transfer the user cancelled keeps that state, even if its callback reports success.
    if (transfer && transfer->state == State::Running) {
        // 1 is success and 4 a cancel; any other result counts as a failure.
        transfer->state = result == 1 ? State::Done : result == 4 ? State::Cancelled : State::Failed;
        transfer->localPath = localPath;
        transfer->commands->stopObserving();
        // refresh rewrites these two only while a transfer runs, so the last figures would
        // otherwise stay in the row.
        transfer->speed.clear();
        transfer->timeLeft.clear();
        refresh(*transfer);
        updateRowWidgets(*transfer);
        const auto lasted = TransferProgressMeter::Clock::now() - transfer->startedAt;
        // A failure is announced however short the transfer was, a success only after notifyAfter,
        // and a cancel not at all.
        if (transfer->state == State::Failed)
            notify(L("title_transfers"), LocalizedStrings::fill(L("message_transfer_failed"), transfer->name));
        else if (transfer->state == State::Done && lasted >= notifyAfter)
            notify(L("title_transfers"), LocalizedStrings::fill(L("message_transfer_finished"), transfer->name));
    }
    startWaiting();
    // Comes after the notice, which may need the tray icon that this call hides once nothing is
    // left to do.
    updateTray();
}

void TransfersPanel::cancel(int id)
{
    Transfer* transfer = find(id);
    if (!transfer)
        return;
    if (transfer->state == State::Waiting) {
        transfer->state = State::Cancelled;
        // It will not be launched any more, so the callback and what it holds can go. No slot was
        // taken, so none is freed.
        transfer->start = nullptr;
    } else if (transfer->state == State::Running) {
        // Its slot stays taken until its own callback comes, when its request has given up.
        transfer->commands->cancel();
        transfer->state = State::Cancelled;
        transfer->commands->stopObserving();
    } else {
        // Already ended or cancelled, so a second request changes nothing.
        return;
    }
    transfer->speed.clear();
    transfer->timeLeft.clear();
    refresh(*transfer);
    updateRowWidgets(*transfer);
    updateTray();
}

void TransfersPanel::cancelRunning()
{
    // Works on a copy, because a transfer that ends during the loop is erased from runningIds_.
    // Waiting transfers are left alone and start as the slots come free.
    for (const int id : std::vector<int>(runningIds_))
        cancel(id);
}

bool TransfersPanel::busy() const
{
    // A cancelled transfer does not count, even while its slot is still taken.
    return std::any_of(transfers_.begin(), transfers_.end(), [](const auto& transfer) {
        return transfer->state == State::Waiting || transfer->state == State::Running;
    });
}

TransfersPanel::State TransfersPanel::state(int id) const
{
    const Transfer* transfer = find(id);
    // An unknown id reads as Cancelled.
    return transfer ? transfer->state : State::Cancelled;
}

int TransfersPanel::rowCount() const { return list_->topLevelItemCount(); }

std::vector<std::string> TransfersPanel::rowTexts(int id) const
{
    std::vector<std::string> texts;
    if (const Transfer* transfer = find(id))
        for (int column = NameColumn; column < ActionColumn; ++column)
            texts.push_back(transfer->row->text(column).toStdString());
    return texts;
}

QIcon TransfersPanel::rowIcon(int id) const
{
    const Transfer* transfer = find(id);
    return transfer ? transfer->row->icon(NameColumn) : QIcon();
}

std::uint64_t TransfersPanel::totalSize(const Transfer& transfer)
{
    std::uint64_t total = 0;
    for (const auto& command : transfer.commands->snapshot())
        total += command->totleFileSize;
    // Until the commands have learnt their sizes, the size the listing gave.
    return total != 0 ? total : transfer.listedSize;
}

std::string TransfersPanel::speedText(double bytes, double seconds)
{
    // Under a second the average would swing too much to show, and a start at zero seconds would
    // divide by zero.
    if (seconds < 1 || bytes < 0)
        return {};
    // An average since the start, not the current rate: 5,000,000 bytes in 5 seconds give
    // 1,000,000 per second.
    return AppDataManager::formatFileSize(static_cast<std::int64_t>(bytes / seconds)) + "/s";
}

std::string TransfersPanel::stateText(State state)
{
    switch (state) {
    case State::Waiting:
        return L("word_transfer_waiting");
    case State::Running:
        return L("word_transfer_running");
    case State::Done:
        return L("word_transfer_done");
    case State::Failed:
        return L("word_transfer_failed");
    case State::Cancelled:
        return L("word_transfer_cancelled");
    }
    return {};
}

void TransfersPanel::refresh(Transfer& transfer)
{
    const std::uint64_t size = totalSize(transfer);
    if (transfer.state == State::Running) {
        std::vector<TransferShare> shares;
        // Read from a fresh snapshot, so the shares may be slightly newer than the size above.
        for (const auto& command : transfer.commands->snapshot())
            shares.push_back({command->totleFileSize, command->commandRes, command->progress()});
        const float fraction = TransferProgressMeter::overallFraction(shares);
        const auto now = TransferProgressMeter::Clock::now();
        const std::string label = transfer.meter.update(fraction, now);
        // The time left needs a rate, which takes two samples; before that there is none to show.
        transfer.timeLeft = transfer.meter.sampleCount() >= 2 ? label : std::string();
        // The bytes done are derived from the fraction: 0.5 of 10,000,000 is 5,000,000.
        transfer.speed = speedText(static_cast<double>(fraction) * static_cast<double>(size),
                                   std::chrono::duration<double>(now - transfer.startedAt).count());
    }
    QTreeWidgetItem& row = *transfer.row;
    row.setText(SizeColumn,
                size == 0 ? QString()
                          : QString::fromStdString(AppDataManager::formatFileSize(static_cast<std::int64_t>(size))));
    row.setText(SpeedColumn, QString::fromStdString(transfer.speed));
    row.setText(TimeLeftColumn, QString::fromStdString(transfer.timeLeft));
    row.setText(ResultColumn, QString::fromStdString(stateText(transfer.state)));
}

void TransfersPanel::updateRowWidgets(Transfer& transfer)
{
    const int id = transfer.id;
    QPushButton* button = nullptr;
    if (transfer.state == State::Waiting || transfer.state == State::Running) {
        button = new QPushButton(qkey("alert_cancel"));
        // Takes the id, not the transfer, so the click goes through the same checks as any other
        // cancel.
        QObject::connect(button, &QPushButton::clicked, this, [this, id] { cancel(id); });
    } else if (transfer.state == State::Done && !transfer.localPath.empty()) {
        button = new QPushButton(qkey("word_show_in_folder"));
        QObject::connect(button, &QPushButton::clicked, this, [this, id] {
            if (Transfer* done = find(id))
                showInFolder(done->localPath);
        });
    }
    // Replaces the former button, which the view deletes; a null button leaves the cell empty, as
    // for a failed or cancelled transfer.
    list_->setItemWidget(transfer.row, ActionColumn, button);
}

void TransfersPanel::updateTray()
{
    // The icon shows only while something waits or runs.
    if (tray_)
        tray_->setVisible(busy());
}

} // namespace stowra
