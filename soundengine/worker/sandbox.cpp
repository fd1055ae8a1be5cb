// Thread contract: see sandbox.h. seccomp-bpf with an allow-list: calls not on it fail with
// EPERM (so a probing emulator gets an error, not a new capability), an unknown
// architecture's calls kill the process.
#include "sandbox.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#define TOLVAR_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define TOLVAR_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "the render worker's sandbox knows x86-64 and AArch64 only"
#endif

namespace tolvar::engine {
namespace {

// What the worker calls once it serves (as traced): requests and replies on its socket,
// memory for libgme's allocations and the files handed over, closing those, ending; and
// what abort() needs to end it. Writing is allowed to stderr only (see buildFilter).
const long kAllowed[] = {
    SYS_recvmsg, SYS_sendto, SYS_close,
    SYS_munmap, SYS_mremap, SYS_brk, SYS_madvise,
    SYS_futex, SYS_exit, SYS_exit_group,
    SYS_getpid, SYS_gettid, SYS_rt_sigprocmask,
#ifdef TOLVAR_SANITIZED
    // The sanitizers' runtime reads and writes descriptors of its own (it tells readable
    // memory by writing it to a pipe), and sleeps, yields and handles signals.
    SYS_read, SYS_write, SYS_writev, SYS_lseek, SYS_pread64, SYS_pipe2,
#ifdef SYS_pipe
    SYS_pipe,
#endif
    SYS_sendmsg, SYS_recvfrom,
    SYS_sched_yield, SYS_nanosleep, SYS_clock_nanosleep, SYS_clock_gettime, SYS_clock_getres,
    SYS_gettimeofday, SYS_getrandom, SYS_rt_sigreturn, SYS_rt_sigaction, SYS_sigaltstack,
    SYS_restart_syscall,
#endif
};

constexpr std::uint32_t kNr = offsetof(seccomp_data, nr);
constexpr std::uint32_t kArch = offsetof(seccomp_data, arch);
constexpr std::uint32_t arg(int i) { return offsetof(seccomp_data, args) + 8 * i; }  // low half: little-endian

sock_filter stmt(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) { return BPF_JUMP(code, k, jt, jf); }

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// Call `nr` decided by its argument `index`: allowed when `test` (BPF_JEQ or BPF_JSET with
// `k`) comes out as `allowWhen`, refused otherwise.
void byArgument(std::vector<sock_filter>& f, long nr, int index, std::uint16_t test, std::uint32_t k, bool allowWhen) {
    f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
    f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, arg(index)));
    f.push_back(jump(BPF_JMP | test | BPF_K, k, 0, 1));
    f.push_back(stmt(BPF_RET | BPF_K, allowWhen ? kAllow : kRefuse));
    f.push_back(stmt(BPF_RET | BPF_K, allowWhen ? kRefuse : kAllow));
}

std::vector<sock_filter> buildFilter() {
    std::vector<sock_filter> f;
    f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kArch));
    f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, TOLVAR_AUDIT_ARCH, 1, 0));
    f.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kNr));
#if defined(__x86_64__)
    // The x32 calls share the architecture number; none is on the list.
    f.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    f.push_back(stmt(BPF_RET | BPF_K, kRefuse));
#endif
    for (long nr : kAllowed) {
        f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        f.push_back(stmt(BPF_RET | BPF_K, kAllow));
    }
    // Memory, but never executable memory.
    for (long nr : {long(SYS_mmap), long(SYS_mprotect)}) byArgument(f, nr, 2, BPF_JSET, PROT_EXEC, false);
    // Messages (glibc's, an assertion's) go to stderr, the engine's pipe; no other
    // descriptor is written, so the socket carries replies only.
    for (long nr : {long(SYS_write), long(SYS_writev)}) byArgument(f, nr, 0, BPF_JEQ, STDERR_FILENO, true);
    // abort() signals the worker itself; no other process.
    byArgument(f, SYS_tgkill, 0, BPF_JEQ, static_cast<std::uint32_t>(::getpid()), true);
    f.push_back(stmt(BPF_RET | BPF_K, kRefuse));
    return f;
}

bool limit(int resource, rlim_t value) {
    rlimit r{value, value};
    return ::setrlimit(resource, &r) == 0;
}

}  // namespace

bool enterSandbox(std::string& why) {
    auto fail = [&](const char* what) {
        why = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    // No core file and no debugger attaching from outside.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return fail("PR_SET_DUMPABLE");
    if (!limit(RLIMIT_CORE, 0)) return fail("setrlimit CORE");
    // The socket, the four descriptors a load hands over at most, and the standard three.
    if (!limit(RLIMIT_NOFILE, 8)) return fail("setrlimit NOFILE");
    // A game's files come to 256 MiB at most; libgme keeps a copy and its buffers.
    // (A sanitizer's shadow memory reserves terabytes of address space, so its builds go
    // without this one.)
#ifndef TOLVAR_SANITIZED
    if (!limit(RLIMIT_AS, 1024ull * 1024 * 1024)) return fail("setrlimit AS");
#endif
    // Emulating costs a few per cent of real time; four hours of CPU is days of play.
    // The engine's budget per request is what stops a runaway quickly.
    if (!limit(RLIMIT_CPU, 4 * 3600)) return fail("setrlimit CPU");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail("PR_SET_NO_NEW_PRIVS");
    std::vector<sock_filter> filter = buildFilter();
    sock_fprog prog{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &prog) != 0)
        return fail("seccomp");
    return true;
}

}  // namespace tolvar::engine
