// Thread contract: see singleinstance.h.
#include "app/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/userfolders.h"

namespace tolvar {

namespace {
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kBusy = "busy\n";
}  // namespace

std::string SingleInstance::LockPath() {
    std::string why;
    const std::string folder = RuntimeFolder(why);
    return folder.empty() ? std::string() : folder + "EX_Mutex";
}

std::string SingleInstance::ChannelPath() {
    const std::string lock = LockPath();
    return lock.empty() ? lock : lock + ".raise";
}

SingleInstance::SingleInstance() {
    std::string why;
    if (RuntimeFolder(why).empty()) {
        std::fprintf(stderr, "tolvar: runs without the single-instance guard: %s\n", why.c_str());
        acquired_ = true;
        return;
    }
    // O_NOFOLLOW: a link planted at the lock's name must not make the program create or
    // lock a file elsewhere.
    fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without a lock file (an unwritable folder) the guard cannot work; the program runs.
    if (fd_ < 0) {
        acquired_ = true;
        return;
    }
    acquired_ = flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

bool SingleInstance::AskRunningToRaise(int waitMs) {
    const QString path = QString::fromStdString(ChannelPath());
    QElapsedTimer elapsed;
    elapsed.start();
    auto left = [&] { return static_cast<int>(std::max<qint64>(0, waitMs - elapsed.elapsed())); };
    QString reason = QStringLiteral("no runtime folder");
    while (!path.isEmpty()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(std::min(500, left()))) {
            socket.write(kRaise.data(), kRaise.size());
            // The request counts as taken once the running copy closes the connection. A
            // stopped or hung copy leaves it open: the system took the connection and
            // the bytes for it, but nobody reads them.
            if (socket.waitForBytesWritten(left()) &&
                (socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(left()))) {
                if (!socket.readAll().startsWith(kBusy.toByteArray())) return true;
                reason = QStringLiteral("it is busy");
            } else if (socket.error() == QLocalSocket::SocketTimeoutError) {
                reason = QStringLiteral("no answer within %1 ms").arg(waitMs);
            } else {
                reason = socket.errorString();
            }
        } else {
            reason = socket.errorString();
        }
        if (left() == 0) break;
        QThread::msleep(std::min(100, left()));
    }
    std::fprintf(stderr, "tolvar: already running, but its windows could not be raised (%s: %s)\n",
                 path.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    return false;
}

RaiseChannel::RaiseChannel(std::function<void()> onRaise, QObject* parent)
    : QObject(parent), onRaise_(std::move(onRaise)), server_(new QLocalServer(this)) {
    const QString path = QString::fromStdString(SingleInstance::ChannelPath());
    if (path.isEmpty()) return;  // no safe folder; the guard has said so
    // The lock is ours: a socket there was left by a copy that ended without removing it.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        std::fprintf(stderr, "tolvar: a second start cannot raise this window (%s: %s)\n",
                     path.toLocal8Bit().constData(), server_->errorString().toLocal8Bit().constData());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

void RaiseChannel::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (waiting_ >= kMaxWaiting) {
            // A few bytes always fit a new connection's buffer; the second start tries again.
            socket->write(kBusy.data(), kBusy.size());
            socket->flush();
            socket->abort();
            delete socket;
            continue;
        }
        ++waiting_;
        connect(socket, &QObject::destroyed, this, [this] { --waiting_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kRequestMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only whole requests count; anything else is dropped with the connection.
            if (!socket->canReadLine() && socket->bytesAvailable() < 64) return;
            const QByteArray line = socket->readLine(64);
            socket->disconnectFromServer();
            if (line == kRaise.toByteArray() && onRaise_) onRaise_();
        });
    }
}

RaiseChannel::~RaiseChannel() { server_->close(); }

bool RaiseChannel::Listening() const { return server_->isListening(); }

void RaiseProgramWindows(QWidget& mainWindow) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &mainWindow && w->isVisible() && w->isWindow() && !(w->windowType() == Qt::Popup)) w->raise();
    if (mainWindow.isMinimized()) mainWindow.setWindowState(mainWindow.windowState() & ~Qt::WindowMinimized);
    mainWindow.show();
    mainWindow.raise();
    mainWindow.activateWindow();
}

}  // namespace tolvar
