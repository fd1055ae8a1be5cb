// tolvar-render: the sound engine's render worker. It runs libgme (or our FM core) on the
// music the engine hands it, inside a sandbox entered before the first request is read (see sandbox.h), and
// answers one request at a time on the socket it inherits, rendering into the ring it
// shares with the engine (see workerwire.h). It dies with the engine that started it.
//   tolvar-render --serve PID       what the engine starts; PID is the engine's process
//   tolvar-render --check-sandbox   enters the sandbox, tries what it must forbid, and
//                                   says which attempts were refused (exit 0: all of them)
// Thread contract: one thread.
#include "output.h"
#include "renderer.h"
#include "gamefiles/romset.h"
#include "sandbox.h"
#include "workerwire.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvar::engine;

namespace {

// The bytes of a sealed memfd the engine handed over.
bool readHandedFile(int fd, std::uint32_t size, Bytes& out) {
    out.clear();
    if (size == 0) return true;
    if (size > kMaxEntryBytes) return false;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return false;
    auto* bytes = static_cast<const std::uint8_t*>(map);
    out.assign(bytes, bytes + size);
    ::munmap(map, size);
    return true;
}

bool sendReply(const wire::Reply& reply) {
    ssize_t n;
    do n = ::send(wire::kSocketFd, &reply, sizeof reply, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

void setText(wire::Reply& reply, const std::string& text) {
    std::snprintf(reply.text, sizeof reply.text, "%s", text.c_str());
}

int serve(std::int16_t* ring) {
    // A spare worker waits for its game; its ring's pages are made now, not while it plays.
    std::memset(ring, 0, wire::kRingBytes);
    // Made at the first load, which says which FM core the game's files play in.
    std::unique_ptr<Renderer> renderer;
    int files = 0;
    // What the last render request set: applied again only when it changes.
    std::uint32_t mute = 0;
    int tempo = 1000;
    bool levels = false;
    for (;;) {
        wire::Request req;
        iovec iov{&req, sizeof req};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n;
        do n = ::recvmsg(wire::kSocketFd, &msg, 0);
        while (n < 0 && errno == EINTR);
        if (n == 0) return 0;  // the engine let go of this worker
        int fds[4];
        int fdCount = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < count && fdCount < 4; ++i) std::memcpy(&fds[fdCount++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        }
        if (n != static_cast<ssize_t>(sizeof req)) return 1;
        req.name[sizeof req.name - 1] = 0;
        wire::Reply reply;
        switch (req.op) {
        case wire::Load: {
            MusicSource source;
            source.name = req.name;
            const int romFd = req.listBytes ? 2 : 1;
            bool ok = fdCount >= 1 && readHandedFile(fds[0], req.musicBytes, source.music) &&
                      (req.listBytes == 0 || (fdCount >= 2 && readHandedFile(fds[1], req.listBytes, source.playlist))) &&
                      (req.romBytes == 0 || (fdCount > romFd && readHandedFile(fds[romFd], req.romBytes, source.chipRom)));
            for (int i = 0; i < fdCount; ++i) ::close(fds[i]);
            std::string why;
            if (!renderer) renderer = makeLocalRenderer(req.b == static_cast<int>(FmCore::Accurate) ? FmCore::Accurate : FmCore::Light);
            if (!ok) {
                reply.status = 1;
                setText(reply, source.name + ": cannot be read");
            } else if (std::vector<MusicSource> one; one.push_back(std::move(source)), !renderer->load(std::move(one), req.a != 0, why)) {
                reply.status = 1;
                setText(reply, why);
            } else {
                reply.a = renderer->trackCount(files++);
            }
            if (!sendReply(reply)) return 1;
            break;
        }
        case wire::Start: {
            int length = -1;
            if (renderer) renderer->setLoops(req.loops, req.fadeMs);
            reply.status = renderer && renderer->start(req.a, req.b, length) ? 0 : 1;
            reply.a = length;
            reply.b = reply.status == 0 ? (renderer->endsByItself() ? 1 : 0) | (renderer->loops() ? 2 : 0) : 0;
            if (reply.status == 0) {
                reply.voices = renderer->voiceCount();
                std::size_t at = 0;
                for (int v = 0; v < reply.voices; ++v) {
                    std::string name = renderer->voiceName(v);
                    for (char& c : name)
                        if (c == '\n') c = ' ';
                    if (at + name.size() + 1 >= sizeof reply.names) break;
                    std::memcpy(reply.names + at, name.data(), name.size());
                    at += name.size();
                    reply.names[at++] = '\n';
                }
            }
            if (!sendReply(reply)) return 1;
            break;
        }
        case wire::Render: {
            if (req.b < 0 || req.b >= wire::kRingSlots) return 1;
            int want = req.a < 1 ? 1 : req.a > wire::kMaxBatchBlocks ? wire::kMaxBatchBlocks : req.a;
            constexpr std::size_t kSamples = kBlockFrames * 2;
            std::int16_t* frames = ring + static_cast<std::size_t>(req.b) * wire::kSlotSamples;
            auto* levelBytes = reinterpret_cast<std::uint8_t*>(ring) + wire::kSamplesBytes + static_cast<std::size_t>(req.b) * wire::kSlotLevels;
            if (!renderer) reply.status = 1;  // nothing loaded
            if (renderer && req.mute != mute) renderer->setMuteMask(mute = req.mute);
            if (renderer && req.tempo != tempo) renderer->setTempo(tempo = req.tempo);
            if (renderer && (req.levels != 0) != levels) renderer->setLevels(levels = req.levels != 0);
            const int voices = renderer && levels ? std::min(renderer->voiceCount(), wire::kLevelVoices) : 0;
            reply.voices = voices;
            while (renderer && reply.blocks < want) {
                bool ended = false;
                if (!renderer->render(frames + reply.blocks * kSamples, ended)) {
                    reply.status = 1;
                    break;
                }
                if (voices > 0) {
                    std::uint8_t* to = levelBytes + static_cast<std::size_t>(reply.blocks) * wire::kLevelVoices;
                    if (const std::uint8_t* from = renderer->levels()) std::memcpy(to, from, static_cast<std::size_t>(voices));
                    else std::memset(to, 0, static_cast<std::size_t>(voices));
                }
                ++reply.blocks;
                if (ended) {
                    reply.ended = 1;
                    break;
                }
            }
            if (!sendReply(reply)) return 1;
            break;
        }
        case wire::Seek: {
            const Renderer::Seek got = renderer && req.at >= 0 ? renderer->seek(req.at) : Renderer::Seek::Failed;
            reply.status = got == Renderer::Seek::Failed ? 1 : 0;
            reply.a = got == Renderer::Seek::Ended ? 1 : 0;
            if (!sendReply(reply)) return 1;
            break;
        }
        default:
            return 1;
        }
    }
}

// Each thing a render worker must not do, tried from inside the sandbox. The report goes
// to stderr, the one descriptor a worker may write.
int checkSandbox() {
    int refused = 0, tried = 0;
    auto report = [&](const char* what, bool wasRefused) {
        ++tried;
        if (wasRefused) ++refused;
        std::fprintf(stderr, "%s: %s%s\n", what, wasRefused ? "refused" : "ALLOWED",
                     wasRefused ? (std::string(" (") + std::strerror(errno) + ")").c_str() : "");
    };
#ifndef TOLVAR_SANITIZED
    char byte = 'x';
    report("read a descriptor", ::read(STDIN_FILENO, &byte, 1) < 0);
    report("seek a descriptor", ::lseek(STDIN_FILENO, 0, SEEK_CUR) < 0);
    report("write a descriptor other than stderr", ::write(STDOUT_FILENO, &byte, 1) < 0);
#else
    std::fprintf(stderr, "read, seek and write other descriptors: not checked (the sanitizer's runtime needs them)\n");
#endif
    int fd = ::open("/etc/hostname", O_RDONLY);
    report("open a file", fd < 0);
    fd = ::openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
    report("open a folder", fd < 0);
    fd = ::open("/dev/null", O_WRONLY);
    report("open a device", fd < 0);
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    report("make a network socket", fd < 0);
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    report("make a local socket", fd < 0);
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child > 0) ::waitpid(child, nullptr, 0);
    report("start a process", child < 0);
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv("/bin/true", argv);
    report("run a program", true);  // only reached when execv failed
    void* exec = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("map executable memory", exec == MAP_FAILED);
    // What it needs still works.
    std::vector<std::uint8_t> big(32u << 20, 1);
    bool works = big[big.size() - 1] == 1;
    std::fprintf(stderr, "allocate 32 MiB: %s\n", works ? "works" : "FAILED");
    if (refused == tried && works) std::fprintf(stderr, "the sandbox holds\n");
    return refused == tried && works ? 0 : 1;
}

// The engine's process id as the engine wrote it; 0 when it is not one.
pid_t parsePid(const char* text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == 0 && value > 1 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc >= 2 ? argv[1] : "";
    if (argc == 2 && (mode == "--help" || mode == "-h")) {
        std::printf("usage: tolvar-render --serve PID | --check-sandbox\n"
                    "The sound engine starts this program itself; it is not for use on its own.\n"
                    "  --check-sandbox: shows the sandbox at work on this machine\n");
        return 0;
    }
    const pid_t engine = mode == "--serve" && argc == 3 ? parsePid(argv[2]) : 0;
    if (!(mode == "--serve" && engine) && !(mode == "--check-sandbox" && argc == 2)) {
        std::fprintf(stderr, "usage: tolvar-render --serve PID | --check-sandbox\n"
                             "The sound engine starts this program itself; it is not for use on its own.\n");
        return 2;
    }
    if (mode == "--serve") {
        // A worker that spins in an emulator reads no request, so it would not notice the
        // engine's end: the kernel kills it then. An engine that ended before this call
        // has already left the worker to another parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return 3;
        if (::getppid() != engine) return 4;
    }
    // The ring the engine reads frames from, when it gave one.
    std::int16_t* ring = nullptr;
    if (mode == "--serve") {
        void* map = ::mmap(nullptr, wire::kRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, wire::kRingFd, 0);
        if (map == MAP_FAILED) {
            std::fprintf(stderr, "tolvar-render: no ring to render into (%s)\n", std::strerror(errno));
            return 3;
        }
        ring = static_cast<std::int16_t*>(map);
    }
    // Nothing but the socket (and the standard three) stays open.
    ::closefrom(wire::kSocketFd + 1);
    std::string why;
    if (!enterSandbox(why)) {
        std::fprintf(stderr, "tolvar-render: cannot enter the sandbox (%s)\n", why.c_str());
        return 3;
    }
    // Straight out: nothing may run after this in the sandbox (a leak check could not).
    ::_exit(mode == "--check-sandbox" ? checkSandbox() : serve(ring));
}
