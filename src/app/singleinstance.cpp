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
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tolvar {

namespace {
constexpr QByteArrayView kRaise = "raise\n";
}

std::string SingleInstance::LockPath() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/EX_Mutex";
    const char* tmp = std::getenv("TMPDIR");
    // The temporary folder is shared by every user: the name carries the user id.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/EX_Mutex-" + std::to_string(getuid());
}

SingleInstance::SingleInstance() {
    fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
    QString reason;
    do {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(500)) {
            socket.write(kRaise.data(), kRaise.size());
            // The running copy closes the connection once it has the request.
            if (socket.waitForBytesWritten(1000)) {
                if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
                return true;
            }
        }
        reason = socket.errorString();
        QThread::msleep(100);
    } while (elapsed.elapsed() < waitMs);
    std::fprintf(stderr, "tolvar: already running, but its windows could not be raised (%s: %s)\n",
                 path.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    return false;
}

RaiseChannel::RaiseChannel(std::function<void()> onRaise, QObject* parent)
    : QObject(parent), onRaise_(std::move(onRaise)), server_(new QLocalServer(this)) {
    const QString path = QString::fromStdString(SingleInstance::ChannelPath());
    // The lock is ours: a socket there was left by a copy that ended without removing it.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        std::fprintf(stderr, "tolvar: a second start cannot raise this window (%s: %s)\n",
                     path.toLocal8Bit().constData(), server_->errorString().toLocal8Bit().constData());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only whole requests count; anything else is dropped with the connection.
                if (!socket->canReadLine() && socket->bytesAvailable() < 64) return;
                const QByteArray line = socket->readLine(64);
                socket->disconnectFromServer();
                if (line == kRaise.toByteArray() && onRaise_) onRaise_();
            });
        }
    });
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
