// The single-instance guard: an exclusive lock on a file named EX_Mutex in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a private folder in the temporary folder; see
// userfolders.h). The system drops the lock when the process ends, however it ends.
// Beside the lock the running copy listens on a local socket (the lock's path plus
// ".raise"): a second start sends "raise" there, so the person who started it again sees
// the running copy's windows in front, and then ends. A second start given files sends
// "open" and their absolute paths instead, and the running copy opens them. The running
// copy closes the connection once it has the request; when too many connections wait it
// answers "busy" and closes. Only connections of this user count (the socket is the
// user's alone, in the user's private folder, and the peer's user is checked too).
// Thread contract: the main thread; the guard before the windows exist, the channel after
// the application object.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QWidget;

namespace tolvar {

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another copy of the program holds the lock.
    bool Acquired() const { return acquired_; }
    // "" when there is no safe runtime folder: the program then runs without the guard.
    static std::string LockPath();
    static std::string ChannelPath();

    // The second start's part: asks the running copy to raise its windows. A copy that is
    // still starting has no channel yet, and a busy one says so, so this tries again; a
    // copy that is stopped or hung takes the request but never closes the connection.
    // Returns false when no copy took the request within `waitMs` (the reason on stderr).
    // Needs a QCoreApplication.
    static bool AskRunningToRaise(int waitMs = 3000);
    // The same with files for the running copy to open (absolute paths; an empty list is
    // a raise). At most kMaxRequestBytes of paths go over: the rest are left out and the
    // second start says so.
    static bool AskRunningToOpen(const std::vector<std::string>& files, int waitMs = 3000);

private:
    int fd_ = -1;
    bool acquired_ = false;
};

// The running copy's part: calls onRaise on the GUI thread for every "raise" that
// arrives, and onOpen with the paths of every "open" (or onRaise when there is no onOpen). Only the copy that holds the lock may create it (it replaces a socket left by
// a copy that crashed). A second start writes its request as it connects, so a
// connection gets a second for it; only a few may wait at once, or idle connections
// would use up the program's file descriptors.
class RaiseChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaiting = 8;
    static constexpr int kRequestMs = 1000;
    // An "open" request: its paths, each ended by a NUL, and an empty one after the last.
    static constexpr int kMaxRequestBytes = 1 << 20;
    static constexpr int kMaxFiles = 10000;

    using OpenFn = std::function<void(std::vector<std::string>)>;
    explicit RaiseChannel(std::function<void()> onRaise, OpenFn onOpen = {}, QObject* parent = nullptr);
    ~RaiseChannel() override;
    bool Listening() const;

private:
    void Accept();

    std::function<void()> onRaise_;
    OpenFn onOpen_;
    QLocalServer* server_;
    int waiting_ = 0;
};

// Brings the program's visible windows to the front, the main window last and active; a
// minimised main window is restored.
void RaiseProgramWindows(QWidget& mainWindow);

}  // namespace tolvar
