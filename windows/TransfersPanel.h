// The transfers of the run, listed beside the browser rather than over it: each running, waiting
// and finished transfer with its name, size, speed, time left and result, a cancel button while it
// has not ended and "show in folder" once a download has arrived. Up to TransferSlots::count()
// transfers run at once and the rest wait in their order; a cancel stops its own transfer's
// commands alone, and a waiting transfer's cancel just takes it out of the queue.
// A transfer that took long or failed ends with a desktop notification; a tray icon stays while
// transfers run.
//
// Thread: GUI thread. Progress observers are called on transfer threads and only queue an update.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operations/TransferCommandList.h"
#include "windows/LifetimeGuard.h"
#include "windows/TransferProgressMeter.h"

#include <QIcon>
#include <QWidget>

class QSystemTrayIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace stowra {

class TransfersPanel : public QWidget {
public:
    enum class State { Waiting, Running, Done, Failed, Cancelled };
    // Called by a transfer when it has ended: its result (1 success, 4 cancelled) and, for a
    // download, the local path that "show in folder" shows.
    using Ended = std::function<void(int result, const std::string& localPath)>;
    // Starts a transfer: its commands go into the list with the observer; ended is called once.
    using Start = std::function<void(const TransferCommandListPtr& commands, const TransferProgressObserver& observer,
                                     Ended ended)>;

    explicit TransfersPanel(QWidget* parent = nullptr);
    ~TransfersPanel() override;

    // Queues a transfer under the name the list shows; it starts once a slot is free.
    // listedSize (0 when unknown) is shown as its size until its commands know theirs; a row of
    // a folder or of several items shows the folder icon. Returns its id.
    int add(const std::string& name, Start start, std::uint64_t listedSize = 0, bool folder = false);
    // Cancels the transfer: a waiting one leaves the queue, a running one stops alone.
    void cancel(int id);
    // The slot count grew: waiting transfers start in the new slots. A smaller count lets the
    // running ones finish and starts none until they fit.
    void slotCountChanged();
    // Cancels every running transfer (the window closes).
    void cancelRunning();
    // True while any transfer runs or waits.
    bool busy() const;
    State state(int id) const;
    int rowCount() const;
    // The texts of a row's columns (name, size, speed, time left, result).
    std::vector<std::string> rowTexts(int id) const;
    // The icon of a row's name.
    QIcon rowIcon(int id) const;

    // "12.3 KB/s" from bytes over seconds; empty before a second has passed.
    static std::string speedText(double bytes, double seconds);

    // Shows a local path's folder; tests replace it.
    std::function<void(const std::string& localPath)> showInFolder;
    // Posts a desktop notification; tests replace it.
    std::function<void(const std::string& title, const std::string& body)> notify;
    // A transfer that lasted at least this long notifies when it succeeds (failures always do).
    std::chrono::seconds notifyAfter{10};

private:
    struct Transfer {
        int id = 0;
        std::string name;
        std::uint64_t listedSize = 0;
        Start start;
        State state = State::Waiting;
        TransferCommandListPtr commands = std::make_shared<TransferCommandList>();
        TransferProgressMeter meter;
        TransferProgressMeter::Clock::time_point startedAt;
        std::string timeLeft;
        std::string speed;
        std::string localPath;
        QTreeWidgetItem* row = nullptr;
    };

    Transfer* find(int id);
    const Transfer* find(int id) const;
    void startWaiting();
    void start(Transfer& transfer);
    void ended(int id, int result, const std::string& localPath);
    void progressChanged();
    void refresh(Transfer& transfer);
    void updateRowWidgets(Transfer& transfer);
    void updateTray();
    static std::uint64_t totalSize(const Transfer& transfer);
    static std::string stateText(State state);

    QTreeWidget* list_;
    QSystemTrayIcon* tray_ = nullptr;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    int nextId_ = 1;
    // Running transfers, cancelled ones included until they call back: each holds a slot.
    std::vector<int> runningIds_;
    std::atomic<bool> updateQueued_{false};
    LifetimeGuard guard_;
};

} // namespace stowra
