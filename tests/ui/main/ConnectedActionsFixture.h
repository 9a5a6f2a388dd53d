#pragma once

#include "ConnectedViewFixture.h"

#include "platform/AccessibilityAnnouncer.h"
#include "protocol/Protocol.h"
#include "support/SpeechLog.h"
#include "ui/main/ConnectedServerOutlineView.h"

#include <QAccessible>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The connected view against the conference server, with the dialogs of its
// actions driven as a user would: found open on the view, filled, confirmed.
class ConnectedActionsFixture : public ConnectedViewFixture
{
protected:
    void connectAndShowActions(const QString &username, const QString &password,
                               const QString &channelPath = QStringLiteral("/Lobby/"))
    {
        connectAndShow(username, password, channelPath);
        if (!m_view)
            return;
        m_view->setErrorPresenter([this](const QString &message) { m_plainErrors.append(message); });
        m_view->setAnnouncementDelay(10);
        m_spoken = std::make_unique<QSignalSpy>(m_announcer.get(), &AccessibilityAnnouncer::announced);
        if (SpeechLog::available())
            m_speechLog = std::make_unique<SpeechLog>();
    }

    // The dialog of that name once it is open on the view.
    template <class Dialog = QDialog>
    Dialog *openDialog(const QString &objectName, int timeoutMs = 10000)
    {
        Dialog *found = nullptr;
        waitUntil(
            [&] {
                found = m_view ? m_view->findChild<Dialog *>(objectName) : nullptr;
                return found && found->isVisible();
            },
            timeoutMs);
        return found && found->isVisible() ? found : nullptr;
    }

    // Presses the alert's button with that title.
    static bool press(QMessageBox *alert, const QString &title)
    {
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == title) {
                button->click();
                return true;
            }
        }
        return false;
    }

    bool noDialogOpen(const QString &objectName, int forMs = 300)
    {
        return !waitUntil([&] { return m_view && m_view->findChild<QDialog *>(objectName); }, forMs);
    }

    // Said by the view and heard from the speech server (where the test
    // environment has one).
    bool spoke(const QString &text, int timeoutMs = 10000)
    {
        if (!waitUntil([&] { return spokenTexts().join(QStringLiteral(". ")).contains(text); }, timeoutMs))
            return false;
        return !m_speechLog || m_speechLog->waitFor(text, timeoutMs);
    }

    QStringList spokenTexts() const
    {
        QStringList texts;
        for (const QList<QVariant> &arguments : std::as_const(*m_spoken))
            texts.append(arguments.first().toString());
        return texts;
    }

    bool selectUser(const QString &username)
    {
        return m_view->selectNode(ConnectedServerViewController::SelectionKey::user(userID(username)));
    }

    bool selectChannel(const QString &name)
    {
        return m_view->selectNode(ConnectedServerViewController::SelectionKey::channel(channelID(name)));
    }

    // The peer's own channel, as the server told the peer.
    static bool peerReaches(PeerClient &peer, const std::function<bool()> &condition, int timeoutMs = 10000)
    {
        return waitUntil(
            [&] {
                peer.waitFor([](const TTMessage &) { return true; }, 20);
                return condition();
            },
            timeoutMs);
    }

    QStringList m_plainErrors;
    std::unique_ptr<QSignalSpy> m_spoken;
    std::unique_ptr<SpeechLog> m_speechLog;
};
