/*
 * The lock alone settles which role a process takes; becomePrimary reads it once and goes one of
 * two ways. The winner clears the old socket name, listens, and calls raise_ for requests it
 * reads. The loser calls askPrimaryToRaise, which retries on the name that serverName derives from
 * the same folder. Trouble with the socket is only logged and does not change the returned role.
 */
#include "windows/SingleInstanceGuard.h"

#include <filesystem>
#include <iostream>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace stowra {

namespace {
constexpr char kRaiseRequest[] = "raise\n";
constexpr int kReachPrimaryMs = 5000;
} // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& folder) : folder_(folder), lock_(folder + "/window.lock") {}

SingleInstanceGuard::~SingleInstanceGuard()
{
    // There is a server only in the process that took the lock.
    if (server_)
        server_->close();
}

QString SingleInstanceGuard::serverName(const std::string& folder)
{
    // Different spellings of one folder, such as a symbolic link to it, resolve to one path and so
    // to one name. A path that cannot be resolved is hashed as given.
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    const std::string path = ec ? folder : canonical.string();
    // 24 hex digits keep 96 bits of the digest, so the name is 31 characters long however deep the
    // folder lies.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("stowra-") + QString::fromLatin1(digest);
}

bool SingleInstanceGuard::becomePrimary()
{
    if (!lock_.isOpen()) {
        // No lock file, no way to tell: run rather than refuse to start.
        std::clog << "The window lock cannot be made (" << lock_.failure() << "): not checking for another window"
                  << std::endl;
        return true;
    }
    if (!lock_.tryLock(AdvisoryFileLock::Mode::Exclusive)) {
        if (!askPrimaryToRaise())
            std::clog << "Another window runs for this folder but did not answer" << std::endl;
        return false;
    }
    const QString name = serverName(folder_);
    // Holding the lock, any socket of that name is left over from a process that ended.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name))
        std::clog << "Later starts cannot reach this window: " << server_->errorString().toStdString() << std::endl;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Shared because take is copied into the connection: a request that arrives in two
            // pieces must gather in one buffer.
            auto received = std::make_shared<QByteArray>();
            auto take = [this, socket, received] {
                received->append(socket->readAll());
                if (!received->contains("raise"))
                    return;
                // Emptied before the handler runs, so the same bytes cannot raise the window again
                // on a later read.
                received->clear();
                if (raise_)
                    raise_();
            };
            connect(socket, &QLocalSocket::readyRead, this, take);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            take(); // the request may be in before the signal is connected
        }
    });
    return true;
}

bool SingleInstanceGuard::askPrimaryToRaise() const
{
    // The first process may hold the lock a moment before it listens: try again until it does.
    QDeadlineTimer deadline(kReachPrimaryMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName(folder_));
        // One attempt waits a second at most, and less when the deadline is nearer.
        if (socket.waitForConnected(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            socket.write(kRaiseRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            // True means the request was written, not that a window came up.
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace stowra
