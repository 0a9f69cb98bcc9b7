// Keeps the windowed client to one process per application folder. The first start holds an
// exclusive lock on a file in the folder and listens on a local socket named after a digest of
// the folder's path; a later start finds the lock taken, asks the first one over that socket to
// raise its window, and ends. The lock decides, so two starts at the same moment cannot both win;
// the socket only carries the request to raise.
//
// Thread: GUI thread; the raise handler runs there, from the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "platform/AdvisoryFileLock.h"

class QLocalServer;

namespace stowra {

class SingleInstanceGuard : public QObject {
public:
    explicit SingleInstanceGuard(const std::string& folder);
    ~SingleInstanceGuard() override;

    // True when this process is the one for the folder; it then listens for later starts.
    // False when another process is: it has been asked to raise its window (as far as it could be
    // reached within a few seconds).
    bool becomePrimary();
    // What a later start's request does in the first process.
    void setRaiseHandler(std::function<void()> handler) { raise_ = std::move(handler); }

    // The local socket's name for an application folder.
    static QString serverName(const std::string& folder);

private:
    bool askPrimaryToRaise() const;

    std::string folder_;
    AdvisoryFileLock lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> raise_;
};

} // namespace stowra
