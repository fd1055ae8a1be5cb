// Thread contract: see singleinstance.h.
#include "app/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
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
#include <memory>

#include "common/userfolders.h"

namespace tolvar {

namespace {
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kOpen = "open\n";
constexpr QByteArrayView kBusy = "busy\n";

enum class Request { Partial, Raise, Open, Refused };

// What the bytes of a request so far are. An "open" is followed by absolute paths, each
// ended by a NUL (no path holds one), and an empty path after the last; anything else, or
// more than the limits, is no request of ours.
Request ParseRequest(const QByteArray& bytes, std::vector<std::string>& paths) {
    paths.clear();
    if (bytes.size() > RaiseChannel::kMaxRequestBytes + kOpen.size()) return Request::Refused;
    const QByteArrayView view(bytes);
    if (view.size() < kRaise.size() && kRaise.startsWith(view)) return Request::Partial;
    if (view.startsWith(kRaise)) return Request::Raise;
    if (view.size() < kOpen.size() && kOpen.startsWith(view)) return Request::Partial;
    if (!view.startsWith(kOpen)) return Request::Refused;
    for (qsizetype at = kOpen.size();;) {
        const qsizetype end = bytes.indexOf('\0', at);
        if (end < 0) return Request::Partial;
        if (end == at) return end + 1 == bytes.size() && !paths.empty() ? Request::Open : Request::Refused;
        if (bytes[at] != '/' || static_cast<int>(paths.size()) >= RaiseChannel::kMaxFiles) return Request::Refused;
        paths.emplace_back(bytes.constData() + at, static_cast<std::size_t>(end - at));
        at = end + 1;
    }
}

// True when the other end of a local connection runs as this user. The socket is already
// closed to others; this holds even when the runtime folder was not private after all.
bool SameUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

// Sends one request and waits until the running copy has taken it; false with the reason
// on stderr (`what` says what did not happen).
bool SendRequest(const QByteArray& request, int waitMs, const char* what) {
    const QString path = QString::fromStdString(SingleInstance::ChannelPath());
    QElapsedTimer elapsed;
    elapsed.start();
    auto left = [&] { return static_cast<int>(std::max<qint64>(0, waitMs - elapsed.elapsed())); };
    QString reason = QStringLiteral("no runtime folder");
    while (!path.isEmpty()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(std::min(500, left()))) {
            socket.write(request);
            // The request counts as taken once the running copy closes the connection. A
            // stopped or hung copy leaves it open: the system took the connection and
            // the bytes for it, but nobody reads them.
            bool written = true;
            while (written && socket.bytesToWrite() > 0) written = socket.waitForBytesWritten(left());
            if (written && (socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(left()))) {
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
    std::fprintf(stderr, "tolvar: already running, but %s (%s: %s)\n", what, path.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
    return false;
}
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
    return SendRequest(kRaise.toByteArray(), waitMs, "its windows could not be raised");
}

bool SingleInstance::AskRunningToOpen(const std::vector<std::string>& files, int waitMs) {
    if (files.empty()) return AskRunningToRaise(waitMs);
    QByteArray request = kOpen.toByteArray();
    std::size_t taken = 0;
    for (const std::string& f : files) {
        if (request.size() + static_cast<qsizetype>(f.size()) + 2 - kOpen.size() > RaiseChannel::kMaxRequestBytes ||
            static_cast<int>(taken) >= RaiseChannel::kMaxFiles)
            break;
        request.append(f.data(), static_cast<qsizetype>(f.size())).append('\0');
        ++taken;
    }
    request.append('\0');
    if (taken < files.size())
        std::fprintf(stderr, "tolvar: %zu of the files were left out: more than one start can hand over\n",
                     files.size() - taken);
    return SendRequest(request, waitMs, "it could not be given the files");
}

RaiseChannel::RaiseChannel(std::function<void()> onRaise, OpenFn onOpen, QObject* parent)
    : QObject(parent), onRaise_(std::move(onRaise)), onOpen_(std::move(onOpen)), server_(new QLocalServer(this)) {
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
        if (!SameUser(socket->socketDescriptor())) {
            socket->abort();
            delete socket;
            continue;
        }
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
        auto bytes = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, bytes] {
            // Only whole requests count; anything else is dropped with the connection.
            bytes->append(socket->read(kMaxRequestBytes + 64 - bytes->size()));
            std::vector<std::string> paths;
            const Request request = ParseRequest(*bytes, paths);
            if (request == Request::Partial) return;
            socket->disconnectFromServer();
            if (request == Request::Raise && onRaise_) onRaise_();
            if (request == Request::Open) {
                if (onOpen_)
                    onOpen_(std::move(paths));
                else if (onRaise_)
                    onRaise_();
            }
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
