// MPRIS2 on the session bus: desktop media keys, panels and `playerctl` see Tolvar as
// org.mpris.MediaPlayer2.tolvar and drive it as its buttons do. Without a session bus (or
// with the name taken) the program runs as before, without it.
// Thread contract: a GUI-thread object; QtDBus delivers the calls to this thread. The
// player's PlaybackChanged may come from any thread: it reaches here queued, and the
// changed properties are signalled once the GUI thread is done with its current work.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>

namespace tolvar {

class MainWindow;

class Mpris : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.mpris.MediaPlayer2.tolvar";
    static constexpr const char* kPath = "/org/mpris/MediaPlayer2";

    // raise: brings the program's windows to the front.
    Mpris(MainWindow& form, std::function<void()> raise, QObject* parent = nullptr);
    ~Mpris() override;

    // True when the object and the name are on the session bus.
    bool Registered() const { return registered_; }

    // ---- What the interfaces show (GUI thread) ----
    QString PlaybackStatus() const;  // "Playing", "Paused" or "Stopped"
    QVariantMap Metadata() const;
    qlonglong Position() const;      // microseconds of the clock
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;

    // ---- What the interfaces do ----
    void Raise();
    void Quit();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();

private:
    // The player changed: the difference is sent when the GUI thread is idle again, so a
    // song change's steps (clock reset, new song, clock start) give one signal.
    void Changed();
    void SendChanges();
    QVariantMap SignalledProperties() const;
    bool Controllable() const;

    MainWindow& form_;
    std::function<void()> raise_;
    QTimer pending_;
    QVariantMap sent_;
    bool registered_ = false;
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRootAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tolvar"); }
    QString DesktopEntry() const { return QStringLiteral("tolvar"); }
    // Games are chosen in the Load File window; nothing is opened by address or file type.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }
public slots:
    void Raise() { owner_->Raise(); }
    void Quit() { owner_->Quit(); }

private:
    Mpris* owner_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit MprisPlayerAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}
    QString PlaybackStatus() const { return owner_->PlaybackStatus(); }
    QVariantMap Metadata() const { return owner_->Metadata(); }
    qlonglong Position() const { return owner_->Position(); }
    // The player has one speed and no volume of its own; there is no seeking in a song.
    double Rate() const { return 1.0; }
    double Volume() const { return 1.0; }
    bool CanGoNext() const { return owner_->CanGoNext(); }
    bool CanGoPrevious() const { return owner_->CanGoPrevious(); }
    bool CanPlay() const { return owner_->CanPlay(); }
    bool CanPause() const { return owner_->CanPause(); }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }
public slots:
    void Play() { owner_->Play(); }
    void Pause() { owner_->Pause(); }
    void PlayPause() { owner_->PlayPause(); }
    void Stop() { owner_->Stop(); }
    void Next() { owner_->Next(); }
    void Previous() { owner_->Previous(); }
    // Part of the interface every client may call. A song has no seeking (CanSeek is
    // false) and the player opens games, not addresses (no URI schemes), so these do
    // nothing, as the interface asks of a player without them.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

private:
    Mpris* owner_;
};

}  // namespace tolvar
