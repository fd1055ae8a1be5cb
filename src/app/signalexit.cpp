// Thread contract: see signalexit.h.
#include "app/signalexit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvar {

namespace {
// One program-wide pipe: a signal handler can reach nothing else.
int g_writeEnd = -1;
int g_readEnd = -1;

extern "C" void WriteSignalNumber(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a signal that will be handled: dropping this one is fine.
    [[maybe_unused]] ssize_t n = write(g_writeEnd, &byte, 1);
    errno = saved;
}
}  // namespace

void KeepSignalsFromSdl() { setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1); }

SignalExit::SignalExit(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    int fds[2];
    if (g_writeEnd >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "tolvar: signals keep their default action: %s\n",
                     g_writeEnd >= 0 ? "a handler is already installed" : std::strerror(errno));
        return;
    }
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(g_readEnd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });

    struct sigaction sa = {};
    sa.sa_handler = WriteSignalNumber;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        if (sigaction(kSignals[i], &sa, &previous_[i]) == 0)
            installed_[i] = true;
        else
            std::fprintf(stderr, "tolvar: signal %d keeps its default action: %s\n", kSignals[i],
                         std::strerror(errno));
    }
    active_ = installed_[0] && installed_[1] && installed_[2];
}

SignalExit::~SignalExit() {
    for (int i = 0; i < 3; ++i)
        if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    notifier_.reset();
    if (g_readEnd >= 0) {
        close(g_readEnd);
        close(g_writeEnd);
        g_readEnd = g_writeEnd = -1;
    }
}

void SignalExit::Drain() {
    unsigned char bytes[16];
    int first = 0;
    ssize_t n;
    while ((n = read(g_readEnd, bytes, sizeof bytes)) > 0)
        if (!first) first = bytes[0];
    if (!first || handled_) return;
    handled_ = true;
    if (onSignal_) onSignal_(first);
}

}  // namespace tolvar
