// The single-instance guard and its raise channel against hostile neighbours: idle
// connections in numbers, a running copy that takes no request, and names planted in a
// shared temporary folder. Thread contract: the test's thread runs the channel's event
// loop; a second start that must wait for it runs on a thread of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/singleinstance.h"
#include "scratchfolder.h"

namespace fs = std::filesystem;
using namespace tolvar;
using test_support::WaitFor;

namespace {

int OpenFds() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

// A client that connects and then says what it is told, as a prober's script would; the
// channel runs on this thread, so a full backlog is drained between tries.
int ConnectQuietly(const std::string& path, const char* says) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un a = AddressOf(path);
    for (int tries = 0; tries < 500; ++tries) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            if (*says) {
                EXPECT_EQ(send(fd, says, std::strlen(says), MSG_NOSIGNAL), ssize_t(std::strlen(says)));
            }
            return fd;
        }
        if (errno != EAGAIN) break;
        QCoreApplication::processEvents();
    }
    ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
    close(fd);
    return -1;
}

// True once the channel has closed the connection (after "busy", or after nothing).
bool ClosedByTheChannel(int fd) {
    char buf[16];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
    }
}

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tolvar-instance-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

}  // namespace

// Idle connections that never finish a request are dropped after a second, only a few
// wait at once (the rest are told "busy"), and a real second start still gets through
// while the flood holds the channel.
TEST_F(RuntimeFolder, IdleConnectionsAreBoundedAndDropped) {
    int raised = 0;
    RaiseChannel channel([&raised] { ++raised; });
    ASSERT_TRUE(channel.Listening());
    const std::string path = SingleInstance::ChannelPath();
    constexpr int kFlood = 100;
    const int before = OpenFds();
    std::vector<int> clients;
    for (int i = 0; i < kFlood; ++i) clients.push_back(ConnectQuietly(path, i % 2 ? "rai" : ""));
    QCoreApplication::processEvents();
    // Each client holds one descriptor; the channel may hold only the few it waits on.
    EXPECT_LE(OpenFds() - before - kFlood, RaiseChannel::kMaxWaiting + 2);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (int fd : clients)
                if (!ClosedByTheChannel(fd)) return false;
            return true;
        },
        20000));
    for (int fd : clients) close(fd);
    EXPECT_TRUE(WaitFor([&] { return OpenFds() <= before + 2; }, 5000)) << OpenFds() - before;
    EXPECT_EQ(raised, 0);

    clients.clear();
    for (int i = 0; i < 2 * RaiseChannel::kMaxWaiting; ++i) clients.push_back(ConnectQuietly(path, "rai"));
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread second([&] {
        answered = SingleInstance::AskRunningToRaise(20000);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 30000));
    second.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(raised, 1);
    for (int fd : clients) close(fd);
}

// A copy that is stopped (SIGSTOP) or hung: the system takes the connection and the
// request for it, but nobody reads them. The second start waits its time, says why
// nothing came to the front, and reports that no copy answered.
TEST_F(RuntimeFolder, ACopyThatTakesNoRequestIsReportedAfterTheWait) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = AddressOf(SingleInstance::ChannelPath());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener, 4), 0);
    testing::internal::CaptureStderr();
    const bool answered = SingleInstance::AskRunningToRaise(1000);
    const std::string said = testing::internal::GetCapturedStderr();
    close(listener);
    EXPECT_FALSE(answered);
    EXPECT_NE(said.find("already running, but its windows could not be raised"), std::string::npos) << said;
    EXPECT_NE(said.find("no answer"), std::string::npos) << said;
}

// Without $XDG_RUNTIME_DIR the lock lives in a folder of the user's own in the temporary
// folder: a lock another user planted under the old shared name does not stop the
// program, and a folder planted at the private folder's name is refused (the program then
// runs without the guard and says so, and makes no channel).
TEST_F(RuntimeFolder, TheSharedTemporaryFolderCannotBeUsedAgainstTheGuard) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", root_.c_str(), 1);
    const std::string uid = std::to_string(geteuid());
    const std::string planted = (root_ / ("EX_Mutex-" + uid)).string();
    const int other = open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    {
        SingleInstance guard;
        EXPECT_TRUE(guard.Acquired());
        EXPECT_EQ(SingleInstance::LockPath(), (root_ / ("tolvar-" + uid) / "EX_Mutex").string());
        struct stat st {};
        ASSERT_EQ(lstat((root_ / ("tolvar-" + uid)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A second copy meets the first one's lock.
        EXPECT_FALSE(SingleInstance().Acquired());
    }
    close(other);

    // Someone else's folder (or one open to others) under the private name.
    fs::remove_all(root_ / ("tolvar-" + uid));
    fs::create_directory(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / ("tolvar-" + uid));
    testing::internal::CaptureStderr();
    {
        SingleInstance guard;
        EXPECT_TRUE(guard.Acquired());
        RaiseChannel channel([] {});
        EXPECT_FALSE(channel.Listening());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("runs without the single-instance guard"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

// A link planted at the lock's name is not followed: nothing is created where it points.
TEST_F(RuntimeFolder, ALinkAtTheLocksNameIsNotFollowed) {
    const fs::path target = root_ / "made-through-the-link";
    fs::create_symlink(target, root_ / "EX_Mutex");
    SingleInstance guard;
    EXPECT_TRUE(guard.Acquired());
    EXPECT_FALSE(fs::exists(target));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
