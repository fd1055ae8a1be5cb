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
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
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

// The same with bytes that may hold NULs, as an "open" request does.
int ConnectSaying(const std::string& path, const std::string& says) {
    const int fd = ConnectQuietly(path, "");
    if (fd >= 0 && !says.empty()) {
        EXPECT_EQ(send(fd, says.data(), says.size(), MSG_NOSIGNAL), ssize_t(says.size()));
    }
    return fd;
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

// A second start's files reach the running copy as the paths they are (blanks, line
// breaks, Japanese), and a channel that opens nothing raises its windows instead.
TEST_F(RuntimeFolder, AnOpenRequestHandsOverItsPaths) {
    const std::vector<std::string> files = {"/music/a b.nsf", "/music/line\nbreak.vgm", "/ファミコン/星.nsf", "/"};
    std::vector<std::vector<std::string>> opened;
    int raised = 0;
    {
        RaiseChannel channel([&raised] { ++raised; }, [&opened](std::vector<std::string> f) { opened.push_back(f); });
        ASSERT_TRUE(channel.Listening());
        std::atomic<bool> done{false};
        bool answered = false;
        std::thread second([&] {
            answered = SingleInstance::AskRunningToOpen(files, 10000);
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, 15000));
        second.join();
        EXPECT_TRUE(answered);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], files);
        EXPECT_EQ(raised, 0);
    }
    RaiseChannel raiseOnly([&raised] { ++raised; });
    std::atomic<bool> done{false};
    std::thread second([&] {
        SingleInstance::AskRunningToOpen(files, 10000);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 15000));
    second.join();
    EXPECT_EQ(raised, 1);
}

// More paths than one request may carry: the first ones go over whole, and the second
// start says how many it left out.
TEST_F(RuntimeFolder, AnOpenRequestOverTheLimitHandsOverWhatFits) {
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) files.push_back("/" + std::string(4000, 'a' + i % 26) + std::to_string(i));
    std::vector<std::string> opened;
    RaiseChannel channel([] {}, [&opened](std::vector<std::string> f) { opened = std::move(f); });
    std::atomic<bool> done{false};
    std::string said;
    std::thread second([&] {
        testing::internal::CaptureStderr();
        SingleInstance::AskRunningToOpen(files, 10000);
        said = testing::internal::GetCapturedStderr();
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 15000));
    second.join();
    ASSERT_GT(opened.size(), 200u);
    ASSERT_LT(opened.size(), files.size());
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), files.begin()));
    EXPECT_NE(said.find(std::to_string(files.size() - opened.size()) + " of the files were left out"), std::string::npos)
        << said;
}

// Requests that are not whole or not ours open nothing and raise nothing: a relative path
// (it would be read against the running copy's folder), an empty list, bytes after the end,
// an unknown word, one cut short; each connection is closed by the channel.
TEST_F(RuntimeFolder, MalformedOpenRequestsAreDropped) {
    int calls = 0;
    RaiseChannel channel([&calls] { ++calls; }, [&calls](std::vector<std::string>) { ++calls; });
    const std::string path = SingleInstance::ChannelPath();
    using namespace std::string_literals;
    const std::string requests[] = {
        "open\nmusic/a.nsf\0\0"s, "open\n\0"s, "open\n/a.nsf\0\0/b.nsf\0\0"s,
        "opened\n/a.nsf\0\0"s,    "open\n/a.nsf\0"s, "open\n/a.nsf"s,
    };
    std::vector<int> clients;
    for (const std::string& r : requests) clients.push_back(ConnectSaying(path, r));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(WaitFor([&] { return ClosedByTheChannel(clients[i]); }, 5000)) << i;
        close(clients[i]);
    }
    EXPECT_EQ(calls, 0);
}

// The socket is closed to other users, and the running copy checks the peer's user too:
// with the folder and the socket opened to everyone (a runtime folder that was not
// private after all), another user's "raise" still does nothing.
TEST_F(RuntimeFolder, AnotherUsersRequestIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    int raised = 0;
    RaiseChannel channel([&raised] { ++raised; });
    const std::string path = SingleInstance::ChannelPath();
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    // The child says how it went through a pipe (the test's Qt may reap children itself).
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = fork();
    if (child == 0) {
        auto say = [&](char code) {
            [[maybe_unused]] const ssize_t n = write(report[1], &code, 1);
            _exit(0);
        };
        if (setgid(65534) != 0 || setuid(65534) != 0) say('u');
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = AddressOf(path);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) say('c');
        if (send(fd, "raise\n", 6, MSG_NOSIGNAL) != 6) say('s');
        char c;
        say(recv(fd, &c, 1, 0) <= 0 ? 'k' : 'a');  // 'k': closed without a word
    }
    close(report[1]);
    char code = 0;
    EXPECT_TRUE(WaitFor([&] { return code != 0 || read(report[0], &code, 1) == 1; }, 10000));
    close(report[0]);
    EXPECT_EQ(code, 'k');
    QTest::qWait(50);
    EXPECT_EQ(raised, 0);
    // This user's request still gets through.
    const int own = ConnectQuietly(path, "raise\n");
    EXPECT_TRUE(WaitFor([&] { return raised == 1; }, 5000));
    close(own);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
