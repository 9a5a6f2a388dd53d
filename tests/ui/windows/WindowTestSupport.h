#pragma once

#include "session/ControllerTestSupport.h"
#include "platform/AccessibilityAnnouncer.h"
#include "support/SpeechLog.h"
#include "ui/common/FilePanel.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <type_traits>

// A recording delegate that also hands each callback to whatever window a
// test has open, the way the application delegate does.
class WindowRoutingDelegate : public RecordingDelegate
{
public:
    std::function<void(const ConnectedServerSession &)> onSession;
    std::function<void(const ServerStatisticsData &)> onStatistics;
    std::function<void(const QList<UserAccountProperties> &)> onAccounts;
    std::function<void(const QList<BannedUserProperties> &)> onBans;
    std::function<void(const QList<FileTransferProgress> &, qint32)> onTransfers;
    std::function<void(const QString &, bool, bool)> onTransferFinished;

    void didUpdateSession(TeamTalkConnectionController &c, const ConnectedServerSession &session) override
    {
        RecordingDelegate::didUpdateSession(c, session);
        if (onSession)
            onSession(session);
    }
    void didReceiveServerStatistics(TeamTalkConnectionController &c, const ServerStatisticsData &stats) override
    {
        RecordingDelegate::didReceiveServerStatistics(c, stats);
        if (onStatistics)
            onStatistics(stats);
    }
    void didReceiveUserAccounts(TeamTalkConnectionController &c, const QList<UserAccountProperties> &a) override
    {
        RecordingDelegate::didReceiveUserAccounts(c, a);
        if (onAccounts)
            onAccounts(a);
    }
    void didReceiveBannedUsers(TeamTalkConnectionController &c, const QList<BannedUserProperties> &b) override
    {
        RecordingDelegate::didReceiveBannedUsers(c, b);
        if (onBans)
            onBans(b);
    }
    void didUpdateActiveTransfers(TeamTalkConnectionController &c, const QList<FileTransferProgress> &t,
                                  qint32 channelID) override
    {
        RecordingDelegate::didUpdateActiveTransfers(c, t, channelID);
        if (onTransfers)
            onTransfers(t, channelID);
    }
    void didFinishFileTransfer(TeamTalkConnectionController &c, const QString &name, bool isDownload,
                               bool success) override
    {
        RecordingDelegate::didFinishFileTransfer(c, name, isDownload, success);
        if (onTransferFinished)
            onTransferFinished(name, isDownload, success);
    }
};

// The controller fixture with a routing delegate and helpers for windows.
class WindowFixture : public ControllerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    WindowRoutingDelegate &routing() { return *m_routing; }
    // Connects and waits for the first snapshot.
    void connectAs(const QString &username, const QString &password, const QString &initialPath = QString());
    std::optional<ConnectedServerUser> userNamed(const QString &username) const;
    qint32 channelID(const QString &name) const;
    bool canLogIn(const QString &username, const QString &password) const;

    std::shared_ptr<WindowRoutingDelegate> m_routing;
    AccessibilityAnnouncer m_announcer;
    // Every text handed to the announcer, at once: a callback that did not
    // announce is seen without waiting for speech.
    QStringList m_announced;
};

// Delivers what the window system and Qt have queued (activation, focus), so
// that a test can see that something did not happen without waiting a time.
// A snapshot in channel 7 ("Lobby") with its files and transfers, the current
// user ("ann" unless given) alone in it.
ConnectedServerSession sessionInChannelWithFiles(const QList<ChannelFile> &files,
                                                 const QList<FileTransferProgress> &transfers = {},
                                                 const QString &username = QStringLiteral("ann"), bool admin = false,
                                                 bool op = false);

void flushWindowEvents();

// The widget that Tab moves to from this one: the next in the focus chain
// that takes Tab focus and can be focused now.
QWidget *nextTabStop(QWidget *widget);

// True when the speech log heard the text (or there is no speech log here).
bool heard(const SpeechLog &log, const QString &text, int timeoutMs = 10000);

// The text of the label that names the control for the screen reader (the
// labelled-by relation), empty without one.
QString labelOf(QWidget *control);

// The button of the message box with that title.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title);

// The message box or dialog of the given type that is open now, if any.
template<typename T>
T *openDialog(QWidget *parent)
{
    const QList<T *> found = parent->findChildren<T *>();
    for (T *dialog : found)
        if (dialog->isVisible())
            return dialog;
    // File panels belong to no window: they stand over their opener's.
    if constexpr (std::is_base_of_v<T, QFileDialog>)
        return FilePanel::openOver(parent);
    return nullptr;
}

// The dialog child of parent that becomes visible within the time.
template<typename T>
T *waitForDialog(QWidget *parent, int timeoutMs = 5000)
{
    T *dialog = nullptr;
    waitUntil([&] { return (dialog = openDialog<T>(parent)) != nullptr; }, timeoutMs);
    return dialog;
}
