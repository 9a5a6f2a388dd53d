#include "ui/main/StatusDialog.h"

#include "ui/main/DialogButtons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StatusDialog::StatusDialog(TeamTalkStatusMode mode, TeamTalkGender gender, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("statusDialog"));
    const QString title = qtTrId("connectedServer.identity.status.title");
    setWindowTitle(title);
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *info = new QLabel(qtTrId("connectedServer.identity.status.message"), this);
    info->setWordWrap(true);

    m_mode = new QComboBox(this);
    m_mode->addItem(qtTrId("connectedServer.statusMode.available"), int(TeamTalkStatusMode::available));
    m_mode->addItem(qtTrId("connectedServer.statusMode.away"), int(TeamTalkStatusMode::away));
    m_mode->addItem(qtTrId("connectedServer.statusMode.question"), int(TeamTalkStatusMode::question));
    m_mode->setCurrentIndex(m_mode->findData(int(mode)));
    m_mode->setAccessibleName(qtTrId("connectedServer.identity.status.mode"));
    m_mode->setMinimumSize(280, 26);
    info->setBuddy(m_mode);

    m_gender = new QComboBox(this);
    m_gender->addItem(qtTrId("teamTalk.gender.male"), int(TeamTalkGender::male));
    m_gender->addItem(qtTrId("teamTalk.gender.female"), int(TeamTalkGender::female));
    m_gender->addItem(qtTrId("teamTalk.gender.neutral"), int(TeamTalkGender::neutral));
    m_gender->setCurrentIndex(m_gender->findData(int(gender)));
    m_gender->setAccessibleName(qtTrId("connectedServer.identity.status.gender"));
    m_gender->setMinimumSize(280, 26);

    m_message = new QLineEdit(message, this);
    m_message->setPlaceholderText(qtTrId("connectedServer.identity.status.placeholder"));
    m_message->setAccessibleName(qtTrId("connectedServer.identity.status.messageField"));
    m_message->setMinimumWidth(280);

    const DialogButtons buttons = DialogButtons::make(this, qtTrId("common.save"), qtTrId("common.cancel"));

    layout->addWidget(heading);
    layout->addWidget(info);
    layout->addSpacing(4);
    layout->addWidget(m_mode);
    layout->addWidget(m_gender);
    layout->addWidget(m_message);
    layout->addWidget(buttons.box);
    setTabOrder(m_mode, m_gender);
    setTabOrder(m_gender, m_message);
    setTabOrder(m_message, buttons.accept);
    setTabOrder(buttons.accept, buttons.cancel);
    m_mode->setFocus(Qt::OtherFocusReason);
}

TeamTalkStatusMode StatusDialog::mode() const
{
    return m_mode->currentIndex() < 0 ? TeamTalkStatusMode::available
                                      : TeamTalkStatusMode(m_mode->currentData().toInt());
}

TeamTalkGender StatusDialog::gender() const
{
    return m_gender->currentIndex() < 0 ? TeamTalkGender::neutral : TeamTalkGender(m_gender->currentData().toInt());
}

QString StatusDialog::message() const
{
    return m_message->text();
}
