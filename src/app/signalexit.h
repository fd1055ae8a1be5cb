// Ending on SIGTERM, SIGINT and SIGHUP (a logout, a plain `kill`, Ctrl+C in a terminal, a
// closed terminal) through the same steps as closing the main window, so the settings
// are saved and the engine stops cleanly. The handler only writes the signal's number to
// a pipe; a socket notifier reads it on the GUI thread, where the real work runs.
// Thread contract: create and destroy on the GUI thread, after the application object.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

namespace tolvar {

class SignalExit : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the GUI thread for the first of the signals; later ones are taken
    // and dropped, so a second `kill` during the save cannot end the program half-way.
    explicit SignalExit(std::function<void(int)> onSignal, QObject* parent = nullptr);
    // Restores the previous handlers.
    ~SignalExit() override;
    SignalExit(const SignalExit&) = delete;
    SignalExit& operator=(const SignalExit&) = delete;

    // False when the pipe or a handler could not be set up (the reason went to stderr);
    // the signals then keep the system's default action.
    bool Active() const { return active_; }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    void Drain();

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[3] = {};
    bool installed_[3] = {};
    bool active_ = false;
    bool handled_ = false;
};

// SDL installs handlers of its own for SIGINT and SIGTERM with its audio subsystem, which
// would swallow these signals; this asks it not to. Call before the engine starts.
void KeepSignalsFromSdl();

}  // namespace tolvar
