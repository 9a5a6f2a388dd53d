/*
 * Shows the conversation list beside the messages and the input field, and keeps them in step with
 * session snapshots. A snapshot, a click in the list and a call from outside all settle the
 * selected peer first, then reload the messages, then the input, then tell the connection
 * controller what is in view. The selection is a peer's user ID, while the field is tied to a
 * conversation ID, which lets a draft survive a peer's new user ID. Typed text goes straight into
 * the drafts object, and send completions report to it even after this view is gone.
 */
#include "ui/windows/PrivateMessagesViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/SpokenText.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/AppPreferencesStore.h"
#include "ui/common/AccessibleItemRows.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/ChannelChatTableCellView.h"
#include "ui/common/FocusKeepingEnabler.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"
#include "ui/common/NewestRowFocus.h"
#include "ui/common/TimestampText.h"
#include "ui/common/TypedText.h"
#include "ui/windows/PrivateConversationRowView.h"
#include "ui/windows/PrivateConversationsModel.h"
#include "ui/windows/PrivateMessageDrafts.h"
#include "ui/windows/PrivateMessagesModel.h"
#include "ui/windows/WindowAlerts.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

// Without a drafts object the view makes its own as a child, and those drafts end with the view.
// One passed in keeps its owner and can outlive it.
PrivateMessagesViewController::PrivateMessagesViewController(const ConnectedServerSession &session,
                                                             TeamTalkConnectionController *connectionController,
                                                             AppPreferencesStore &preferencesStore,
                                                             AccessibilityAnnouncer &announcer,
                                                             PrivateMessageDrafts *drafts, QWidget *parent)
    : QWidget(parent), m_connectionController(connectionController), m_preferencesStore(preferencesStore),
      m_announcer(announcer), m_session(session),
      m_isApplicationActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }),
      m_drafts(drafts ? drafts : new PrivateMessageDrafts(this))
{
    m_selectedConversationUserID = defaultSelection(session);
    // The widgets and models must exist before applySession, which fills them.
    configureUI();
    // Not shown yet: every message present counts as known and nothing is spoken.
    applySession(session, false, false);
}

// Meant to run once, from the constructor: a second run would build a second set of widgets and
// connect the drafts' signals twice.
void PrivateMessagesViewController::configureUI()
{
    m_titleLabel = new HeadingLabel(qtTrId("privateMessages.window.title"), this);
    m_subtitleLabel = new QLabel(qtTrId("privateMessages.subtitle"), this);
    m_subtitleLabel->setWordWrap(true);
    m_conversationsModel = new PrivateConversationsModel(this);
    m_conversationsTableView = new QListView(this);
    m_conversationsTableView->setModel(m_conversationsModel);
    m_conversationsTableView->setItemDelegate(new PrivateConversationRowView(m_conversationsTableView));
    m_conversationsTableView->setAccessibleName(qtTrId("privateMessages.conversations.accessibilityLabel"));
    m_conversationsTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_conversationsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_conversationsTableView->setMinimumHeight(320);
    m_conversationsTableView->setWordWrap(true);
    AccessibleItemRows::install(m_conversationsTableView);
    connect(m_conversationsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Only the user's own choice changes the conversation here.
        if (!m_updatingSelection)
            conversationSelectionChanged();
    });

    auto *left = new QWidget(this);
    m_leftPane = left;
    auto *leftLayout = new QVBoxLayout(left);
    WindowLayout::setMargin(leftLayout);
    leftLayout->setSpacing(12);
    leftLayout->addWidget(m_titleLabel);
    leftLayout->addWidget(m_subtitleLabel);
    leftLayout->addWidget(m_conversationsTableView, 1);
    // The splitter gives its panes the whole height whatever their width: the
    // list keeps a useful width, and the subtitle the lines it wraps to there.
    constexpr int leftMinimumWidth = 240;
    left->setMinimumWidth(leftMinimumWidth);
    // Measured for a text width of 240 - 36 = 204 pixels, the narrowest the pane gets, where the
    // text wraps to the most lines.
    m_subtitleLabel->setMinimumHeight(m_subtitleLabel->heightForWidth(leftMinimumWidth - 36));

    m_emptyLabel = new QLabel(qtTrId("privateMessages.empty"), this);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // The formatter is stored in the model, so it holds a guarded pointer and gives an empty time
    // once the view is gone.
    QPointer<PrivateMessagesViewController> self(this);
    m_messagesModel = new PrivateMessagesModel(
        [self](const QDateTime &date) { return self ? self->formattedTime(date) : QString(); }, this);
    m_messagesTableView = new QListView(this);
    m_messagesTableView->setModel(m_messagesModel);
    m_messageCell = new ChannelChatTableCellView(m_messagesTableView);
    m_messagesTableView->setItemDelegate(m_messageCell);
    m_messagesTableView->setMouseTracking(true);
    m_messagesTableView->setResizeMode(QListView::Adjust);
    m_messagesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_messagesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_messagesTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_messagesTableView->setAccessibleName(qtTrId("privateMessages.messages.accessibilityLabel"));
    m_messagesTableView->setMinimumHeight(320);
    m_messagesTableView->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Lets eventFilter see the context menu and the copy key before the list handles them.
    m_messagesTableView->installEventFilter(this);
    AccessibleItemRows::install(m_messagesTableView);
    NewestRowFocus::install(m_messagesTableView);

    m_messageField = new QLineEdit(this);
    m_messageField->setPlaceholderText(qtTrId("privateMessages.input.placeholder"));
    m_messageField->setAccessibleName(qtTrId("privateMessages.input.accessibilityLabel"));
    // Room for a sentence, at the window's smallest too: twice the Send button's width at least.
    m_messageField->setMinimumWidth(
        qMax(m_messageField->fontMetrics().horizontalAdvance(m_messageField->placeholderText()) + 16, 2 * 110));
    // Stored as typed, so nothing that takes the window away loses it: every
    // way of closing the window closes it, and the user hears that the draft
    // was kept.
    TypedText::markStoredAsTyped(m_messageField);
    // textChanged comes for setText as well as for typing; storeDraft tells them apart by
    // m_showingDraft, while the Send button has to follow both.
    connect(m_messageField, &QLineEdit::textChanged, this, [this](const QString &text) {
        storeDraft(text);
        updateInputState();
    });
    // A send that completes (or a message the server refused) changes a
    // draft from outside the field; the field follows when it shows it.
    connect(m_drafts, &PrivateMessageDrafts::textChanged, this, [this](const QUuid &conversationID) {
        // A draft changed for a conversation that is not in the field must leave the field alone.
        // With no conversation shown, the empty m_draftOwner equals no ID.
        if (m_draftOwner == conversationID)
            showDraft(m_drafts->text(conversationID));
        updateInputState();
    });
    connect(m_drafts, &PrivateMessageDrafts::sendingChanged, this, [this] { updateInputState(); });
    connect(m_messageField, &QLineEdit::returnPressed, this, &PrivateMessagesViewController::sendCurrentMessage);
    m_sendButton = new QPushButton(qtTrId("privateMessages.send"), this);
    m_sendButton->setAccessibleName(qtTrId("privateMessages.send.accessibilityLabel"));
    // In a dialog, an auto-default button answers Return as well, beside the field's own
    // returnPressed connection.
    m_sendButton->setAutoDefault(false);
    m_sendButton->setMinimumWidth(110);
    connect(m_sendButton, &QPushButton::clicked, this, &PrivateMessagesViewController::sendCurrentMessage);

    // Names the conversation shown. The messages list carries the name too
    // (its description), for the screen reader, which does not read this
    // heading when the list takes the focus.
    m_conversationLabel = new HeadingLabel(QString(), this);
    m_conversationLabel->setFont(m_titleLabel->font());
    m_conversationLabel->setWordWrap(true);
    m_conversationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_conversationLabel->hide();
    // The messages start level with the conversation list, below the heading
    // and the subtitle of its pane.
    m_leftPane->installEventFilter(this);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    WindowLayout::setMargin(rightLayout);
    rightLayout->setSpacing(12);
    rightLayout->addWidget(m_conversationLabel);
    rightLayout->addWidget(m_emptyLabel, 1);
    rightLayout->addWidget(m_messagesTableView, 1);
    auto *input = new QHBoxLayout;
    input->setSpacing(12);
    input->addWidget(m_messageField, 1);
    input->addWidget(m_sendButton);
    rightLayout->addLayout(input);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Keeps either pane from being dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({300, 560});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Tab goes from the conversations to the messages, the field and the button; each call links
    // one pair, so the chain depends on their order.
    setTabOrder(m_conversationsTableView, m_messagesTableView);
    setTabOrder(m_messagesTableView, m_messageField);
    setTabOrder(m_messageField, m_sendButton);

    m_relativeTimestampTimer = new QTimer(this);
    // The preference is read again at each tick, so turning relative times off stops the timer at
    // the next one. showEvent starts it again through startRelativeTimestampTimerIfNeeded.
    connect(m_relativeTimestampTimer, &QTimer::timeout, this, [this] {
        if (!m_preferencesStore.preferences().useRelativeTimestamps) {
            m_relativeTimestampTimer->stop();
            return;
        }
        m_messagesModel->refreshTimes();
    });
}

QString PrivateMessagesViewController::formattedTime(const QDateTime &date) const
{
    // Reads the preference on each call, so repainted rows follow a change of it without new
    // messages.
    return TimestampText::format(date, m_preferencesStore.preferences().useRelativeTimestamps);
}

std::optional<qint32> PrivateMessagesViewController::defaultSelection(const ConnectedServerSession &session)
{
    // The session's own choice wins even if that peer has no conversation; selectedConversation
    // then returns null and the empty text shows.
    if (session.selectedPrivateConversationUserID)
        return session.selectedPrivateConversationUserID;
    if (!session.privateConversations.isEmpty())
        return session.privateConversations.first().peerUserID;
    return std::nullopt;
}

// Null when no peer is selected or the peer has no conversation. The pointer goes into m_session,
// so it must not be kept past the next applySession, which replaces that session.
const PrivateConversation *PrivateMessagesViewController::selectedConversation() const
{
    if (!m_selectedConversationUserID)
        return nullptr;
    for (const PrivateConversation &conversation : m_session.privateConversations)
        if (conversation.peerUserID == *m_selectedConversationUserID)
            return &conversation;
    return nullptr;
}

bool PrivateMessagesViewController::isWindowVisible() const
{
    // Qt keeps a minimized window visible; the user sees none of it.
    return window()->isVisible() && !window()->isMinimized();
}

void PrivateMessagesViewController::applySession(const ConnectedServerSession &session, bool keepSelection,
                                                 bool markRead)
{
    // Copied before the set is rebuilt below, since it is what tells a new message from one
    // already seen.
    const QSet<QUuid> previouslyKnown = m_knownPrivateMessageIDs;
    m_session = session;

    std::optional<PrivateChatMessage> lastIncoming;
    // Rebuilt rather than added to, so IDs that left the session do not pile up.
    m_knownPrivateMessageIDs.clear();
    for (const PrivateConversation &conversation : m_session.privateConversations) {
        for (const PrivateChatMessage &message : conversation.messages) {
            // The last new message in list order wins, so one snapshot speaks at most one message.
            // With new ones in the first and the third conversation, the one in the third is
            // spoken.
            if (!message.isOwnMessage && !previouslyKnown.contains(message.id))
                lastIncoming = message;
            m_knownPrivateMessageIDs.insert(message.id);
        }
    }

    // The conversation shown stays shown, also when its peer came back
    // under another user id after a reconnection.
    if (keepSelection && m_draftOwner) {
        // m_draftOwner still names the conversation that was shown before this snapshot. If its
        // peer went from user ID 12 to 27, the selection becomes 27 and the field keeps its text.
        for (const PrivateConversation &conversation : m_session.privateConversations) {
            if (conversation.id == *m_draftOwner) {
                m_selectedConversationUserID = conversation.peerUserID;
                break;
            }
        }
    }
    // The default also steps in when the selection was to be kept but its conversation is no
    // longer in the session.
    if (!(keepSelection && selectedConversation()))
        m_selectedConversationUserID = defaultSelection(session);
    // These run after the selection is settled, since each of them reads it.
    // reloadConversationsSelection does not reload the messages itself, because its selection
    // change is kept from the handler.
    reloadConversationsSelection();
    reloadMessages();
    updateInputState();
    reportConsultation(markRead);

    // A message that arrives while any of these holds is not spoken later: its ID is already among
    // the known ones.
    if (!lastIncoming || !m_preferencesStore.preferences().voiceOverAnnouncements.privateMessagesEnabled
        || !isWindowVisible() || !m_isApplicationActive())
        return;
    // For the conversation on display a different phrase is used than for a message that came in
    // elsewhere.
    const bool shown = m_selectedConversationUserID && lastIncoming->peerUserID == *m_selectedConversationUserID;
    const QString format = shown ? qtTrId("privateMessages.accessibility.messageSpoken")
                                 : qtTrId("privateMessages.accessibility.newMessage");
    // Name and message are filled in together, so a "%2" typed in a display name stays as it is.
    m_announcer.announce(format.arg(lastIncoming->senderDisplayName, lastIncoming->message));
}

void PrivateMessagesViewController::reloadConversationsSelection()
{
    // selectionChanged is emitted while the selection is being set. With the flag up the handler
    // ignores it; otherwise a mere snapshot would count as the user's choice and mark the
    // conversation as read.
    m_updatingSelection = true;
    m_conversationsModel->setConversations(m_session.privateConversations);
    QItemSelectionModel *selection = m_conversationsTableView->selectionModel();
    const int row = m_selectedConversationUserID ? m_conversationsModel->rowOf(*m_selectedConversationUserID) : -1;
    if (row >= 0) {
        const QModelIndex index = m_conversationsModel->index(row);
        // A model reset drops the current row and the selection, so they are set again here. When
        // only rows were updated both still hold, and nothing is touched.
        if (m_conversationsTableView->currentIndex() != index || !selection->isSelected(index))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_conversationsTableView->scrollTo(index);
    } else {
        selection->clearSelection();
    }
    m_updatingSelection = false;
}

void PrivateMessagesViewController::reloadMessages()
{
    const PrivateConversation *conversation = selectedConversation();
    // Without a conversation the list is emptied, so no messages of the previous peer stay in the
    // model behind the empty text.
    m_messagesModel->setMessages(conversation ? conversation->messages : QList<PrivateChatMessage>());
    if (conversation && !conversation->messages.isEmpty())
        m_messagesTableView->scrollTo(m_messagesModel->index(m_messagesModel->rowCount() - 1));
    // A selection naming a peer without a conversation shows the empty text.
    m_emptyLabel->setVisible(!conversation);
    m_messagesTableView->setVisible(conversation != nullptr);
    const QString peer = conversation ? conversation->peerDisplayName : QString();
    m_conversationLabel->setText(peer);
    m_conversationLabel->setVisible(conversation != nullptr);
    AccessibleText::setDescription(m_messagesTableView, peer);
}

void PrivateMessagesViewController::updateInputState()
{
    // Comes first because it may change the field's text, which decides below whether Send is
    // enabled.
    showDraftOfShownConversation();
    if (!selectedConversation()) {
        FocusKeepingEnabler::setEnabled(m_messageField, false);
        FocusKeepingEnabler::setEnabled(m_sendButton, false);
        return;
    }
    FocusKeepingEnabler::setEnabled(m_messageField, true);
    // The same test as in sendCurrentMessage: a field with only spaces has nothing to send.
    FocusKeepingEnabler::setEnabled(m_sendButton, !m_messageField->text().trimmed().isEmpty());
}

bool PrivateMessagesViewController::isSending() const
{
    return m_draftOwner && m_drafts->isSending(*m_draftOwner);
}

void PrivateMessagesViewController::showDraftOfShownConversation()
{
    std::optional<QUuid> owner;
    if (const PrivateConversation *conversation = selectedConversation())
        owner = conversation->id;
    // Compared by conversation ID, so a snapshot that leaves the same conversation in view touches
    // neither the field nor the cursor, even if the peer's user ID changed.
    if (owner == m_draftOwner)
        return;
    // The field's text is already stored as its conversation's draft (as it
    // was typed): only the field changes here, never a draft.
    m_draftOwner = owner;
    // The owner is already the new one here, so a draft signal raised from now on is matched
    // against the conversation being shown.
    showDraft(owner ? m_drafts->text(*owner) : QString());
}

void PrivateMessagesViewController::showDraft(const QString &draft)
{
    // Typing a letter stores the draft, the drafts object signals the change, and that leads back
    // here with the text the field already holds. Returning now leaves the cursor in place;
    // setting the text would throw it to the end at each letter typed in the middle.
    if (m_messageField->text() == draft)
        return;
    // setText emits textChanged before it returns, and the flag keeps storeDraft from writing the
    // shown text back as if it had been typed.
    m_showingDraft = true;
    m_messageField->setText(draft);
    m_showingDraft = false;
    m_messageField->end(false);
    // Typed and not sent, as it was when the user left it.
    m_messageField->setModified(!draft.trimmed().isEmpty());
}

void PrivateMessagesViewController::storeDraft(const QString &text)
{
    // Stored with its spaces, as typed; trimming waits until the text is sent. Without an owner
    // there is no conversation to store it under.
    if (!m_showingDraft && m_draftOwner)
        m_drafts->setText(*m_draftOwner, text);
}

void PrivateMessagesViewController::reportConsultation(bool markRead)
{
    if (!m_connectionController)
        return;
    // Read once, so both calls below work from the same answer.
    const bool visible = isWindowVisible();
    // While the window is hidden or minimized no peer is named, even though one stays selected
    // here.
    m_connectionController->updatePrivateMessagesConsultation(visible,
                                                              visible ? m_selectedConversationUserID : std::nullopt);
    // A conversation the user cannot see is not marked as read, whatever the caller asked for.
    if (markRead && visible && m_selectedConversationUserID)
        m_connectionController->markPrivateConversationAsRead(*m_selectedConversationUserID);
}

void PrivateMessagesViewController::selectConversation(std::optional<qint32> peerUserID, bool markRead,
                                                       bool focusInput)
{
    // A given peer is taken as it is, even without a conversation yet.
    if (peerUserID)
        m_selectedConversationUserID = peerUserID;
    else if (!m_session.privateConversations.isEmpty())
        m_selectedConversationUserID = m_session.privateConversations.first().peerUserID;
    else
        m_selectedConversationUserID.reset();
    // The same order as in applySession: the list, the messages, the input, then the report.
    reloadConversationsSelection();
    reloadMessages();
    updateInputState();
    reportConsultation(markRead);
    if (!focusInput)
        return;
    QPointer<PrivateMessagesViewController> guard(this);
    // Runs once control is back in the event loop, after the caller has finished with the window.
    // The field is asked then whether it is enabled, as its state may have changed in between.
    QTimer::singleShot(0, this, [guard] {
        if (guard && FocusKeepingEnabler::isEnabled(guard->m_messageField))
            guard->m_messageField->setFocus(Qt::OtherFocusReason);
    });
}

void PrivateMessagesViewController::conversationSelectionChanged()
{
    // The model was filled from m_session.privateConversations in the same order, so the row
    // indexes that list directly. The size check covers a row the list does not have.
    const QModelIndexList rows = m_conversationsTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_session.privateConversations.size())
        return;
    m_selectedConversationUserID = m_session.privateConversations.at(rows.first().row()).peerUserID;
    reloadMessages();
    updateInputState();
    // A choice made by the user counts as reading the conversation, so it is marked as read when
    // the window is visible.
    reportConsultation(true);
}

void PrivateMessagesViewController::sendCurrentMessage()
{
    // Each Return sends what the field holds, also while earlier messages are
    // on their way: the field was emptied as they went, so nothing goes twice.
    if (!m_connectionController)
        return;
    const PrivateConversation *conversation = selectedConversation();
    if (!conversation || !m_draftOwner)
        return;
    // " hello " goes out as "hello", and this trimmed text is also what comes back into the draft
    // if the send fails.
    const QString text = m_messageField->text().trimmed();
    if (text.isEmpty())
        return;
    // Copied, because the completion may run when another conversation is shown or the window is
    // closed.
    const QUuid owner = *m_draftOwner;
    QPointer<PrivateMessagesViewController> guard(this);
    // The view, the drafts and the announcer can go away at different times, so each has its own
    // guarded pointer and is checked on its own.
    QPointer<PrivateMessageDrafts> drafts(m_drafts);
    QPointer<AccessibilityAnnouncer> announcer(&m_announcer);
    // Taken now as a copy: the conversation pointer leads into m_session, which a snapshot may
    // replace before the send completes.
    const QString peerName = conversation->peerDisplayName;
    // The text leaves the field as it goes: what is typed now is the next
    // message, and what went is never offered again.
    const quint64 sendID = m_drafts->beginSending(owner, text);
    // The send is registered in the drafts first, so a completion, however soon it comes, finds
    // its entry by sendID.
    m_connectionController->sendPrivateMessage(
        conversation->peerUserID, text,
        [guard, drafts, announcer, owner, sendID, peerName](const std::optional<TeamTalkConnectionError> &error) {
            // Called on success as well, since it also takes the message off the list of those on
            // their way.
            const PrivateMessageDrafts::SendOutcome outcome =
                drafts ? drafts->finishSending(owner, sendID, !error) : PrivateMessageDrafts::SendOutcome::notKept;
            if (!error) {
                // The focus returns to the field only while it still belongs to the conversation
                // the message was sent from.
                if (guard && guard->m_draftOwner == owner)
                    guard->m_messageField->setFocus(Qt::OtherFocusReason);
                return;
            }
            // Shown as not delivered in its conversation, the user was told
            // where its text is when the snapshot came.
            if (outcome == PrivateMessageDrafts::SendOutcome::toldAlready)
                return;
            // Back in its draft: a window on screen showing that conversation
            // holds it in its field, and an alert says why; elsewhere the
            // words say where it is.
            const bool backInDraft = outcome == PrivateMessageDrafts::SendOutcome::backInDraft;
            if (backInDraft && guard && guard->showsDraftOf(owner)) {
                WindowAlerts::showError(guard, qtTrId("privateMessages.error.title"), error->errorDescription());
                return;
            }
            // An outcome of notKept leads to nowhere, and so does a drafts object that is gone.
            const UndeliveredTextPlace place = backInDraft ? UndeliveredTextPlace::draft : UndeliveredTextPlace::nowhere;
            // Spoken even when the view is gone, which is why the peer's name was captured along
            // with the announcer.
            if (announcer)
                announcer->announce(notDeliveredText(peerName, error->errorDescription(), place));
        });
}

void PrivateMessagesViewController::announceKeptDraft()
{
    // Silent when no conversation is shown or its draft is blank. The text is read from the
    // drafts, where typing has already stored it.
    const PrivateConversation *conversation = selectedConversation();
    if (conversation && m_draftOwner && !m_drafts->text(*m_draftOwner).trimmed().isEmpty())
        m_announcer.announce(qtTrId("privateMessages.draft.kept").arg(conversation->peerDisplayName));
}

bool PrivateMessagesViewController::showsDraftOf(const QUuid &conversationID) const
{
    return isWindowVisible() && m_draftOwner == conversationID;
}

QString PrivateMessagesViewController::notDeliveredText(const QString &peerName, const QString &reason,
                                                        UndeliveredTextPlace place)
{
    // The macro only marks the ID for translation tools; the lookup happens in qtTrId below, once
    // the place has picked the key. The first key stays for a text that is kept nowhere.
    const char *key = QT_TRID_NOOP("privateMessages.notDelivered");
    switch (place) {
    case UndeliveredTextPlace::messageField:
        key = QT_TRID_NOOP("privateMessages.notDelivered.textInField");
        break;
    case UndeliveredTextPlace::draft:
        key = QT_TRID_NOOP("privateMessages.notDelivered.textInDraft");
        break;
    case UndeliveredTextPlace::conversation:
        key = QT_TRID_NOOP("privateMessages.notDelivered.textInConversation");
        break;
    case UndeliveredTextPlace::nowhere:
        break;
    }
    return SpokenText::format(qtTrId(key), {peerName, reason});
}

void PrivateMessagesViewController::copySelectedPrivateMessage()
{
    // m_menuRow is valid only while the menu's Copy action runs. The copy key leaves it invalid,
    // and the current row is taken.
    QModelIndex index = m_menuRow;
    if (!index.isValid())
        index = m_messagesTableView->currentIndex();
    if (!index.isValid() || !selectedConversation() || index.row() >= m_messagesModel->rowCount())
        return;
    QGuiApplication::clipboard()->setText(m_messagesModel->messages().at(index.row()).message);
}

void PrivateMessagesViewController::showMessagesMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    // A popup, not a nested event loop: a snapshot may retire the window while it is open.
    auto *menu = new QMenu(this);
    // The menu deletes itself when it closes; as a child of the view it also goes if the view is
    // destroyed first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(qtTrId("chat.contextMenu.copyMessage"));
    copy->setShortcut(QKeySequence::Copy);
    // A click below the last row gives an invalid index: the menu still opens, with Copy disabled.
    copy->setEnabled(index.isValid());
    // A persistent index, because messages may arrive while the menu is open; a plain one would
    // not be kept up to date by the model.
    connect(copy, &QAction::triggered, this, [this, row = QPersistentModelIndex(index)] {
        m_menuRow = row;
        copySelectedPrivateMessage();
        m_menuRow = QPersistentModelIndex();
    });
    menu->popup(globalPosition);
}

// Watches the left pane, the window around the view and the messages list. Events of the first two
// are observed and passed on; the list's context menu and copy key are consumed here.
bool PrivateMessagesViewController::eventFilter(QObject *watched, QEvent *event)
{
    // One resize can bring several of these events, and the flag folds them into a single
    // measurement.
    if (watched == m_leftPane && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        && !m_headingSyncScheduled) {
        // Once the pane's layout has placed its heading and subtitle.
        m_headingSyncScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_headingSyncScheduled = false;
            // The heading over the messages as high as the heading and the
            // subtitle over the list: both panes have the same margins and spacing.
            const int above = m_subtitleLabel->geometry().bottom() + 1 - m_titleLabel->geometry().top();
            // bottom() is the last pixel row inside the rectangle, hence the 1 added above: a
            // heading from 20 and a subtitle down to 79 give 79 + 1 - 20 = 60. An unchanged height
            // is not set again, which spares the right pane a new layout.
            if (above > 0 && m_conversationLabel->minimumHeight() != above)
                m_conversationLabel->setMinimumHeight(above);
        });
    }
    if (watched == window() && watched != this && event->type() == QEvent::WindowStateChange) {
        // Minimized, the conversation is no longer shown; brought back, it is
        // shown again and read, as when the window opens.
        const bool wasMinimized = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
        // Maximizing changes the window state too, but not this part of it, and is left out.
        // wasMinimized doubles as markRead: true when the window comes back, false when it goes
        // away.
        if (wasMinimized != window()->isMinimized())
            reportConsultation(wasMinimized);
    }
    if (watched == m_messagesTableView) {
        if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            QModelIndex index;
            QPoint position;
            if (menuEvent->reason() == QContextMenuEvent::Mouse) {
                // The event's position is in the list's coordinates, while indexAt expects those
                // of the viewport inside its frame.
                index = m_messagesTableView->indexAt(m_messagesTableView->viewport()->mapFrom(
                    m_messagesTableView, menuEvent->pos()));
                position = menuEvent->globalPos();
            } else {
                // From the keyboard: at the current row.
                index = m_messagesTableView->currentIndex();
                const QRect rect = m_messagesTableView->visualRect(index);
                // With no current row the rectangle is not valid, and the menu opens at the top
                // left corner of the viewport.
                position = m_messagesTableView->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint());
            }
            showMessagesMenu(index, position);
            // Returning true keeps the event from the list, so it is not handled a second time.
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            copySelectedPrivateMessage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PrivateMessagesViewController::focusPrimaryArea()
{
    m_conversationsTableView->setFocus(Qt::ShortcutFocusReason);
}

void PrivateMessagesViewController::focusSecondaryArea()
{
    m_messagesTableView->setFocus(Qt::ShortcutFocusReason);
}

void PrivateMessagesViewController::focusMessageArea()
{
    // A disabled field does not take the focus, so without a conversation the call leaves the
    // focus where it is.
    if (FocusKeepingEnabler::isEnabled(m_messageField))
        m_messageField->setFocus(Qt::ShortcutFocusReason);
}

void PrivateMessagesViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored. The
    // window state change in eventFilter deals with that, and the focus stays where the user left
    // it.
    if (event->spontaneous())
        return;
    // The window is known only once the view sits in it. Installing the same filter again at a
    // later show does not make it run twice. When the view is its own window there is nothing to
    // install.
    if (window() != this)
        window()->installEventFilter(this);
    m_conversationsTableView->setFocus(Qt::OtherFocusReason);
    reportConsultation(true);
    startRelativeTimestampTimerIfNeeded();
}

void PrivateMessagesViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Says hidden outright instead of going through reportConsultation, so it also holds when the
    // view is hidden inside a window that stays visible.
    if (m_connectionController)
        m_connectionController->updatePrivateMessagesConsultation(false, std::nullopt);
}

// Qt passes WindowActivate on to the widgets inside the window, which is how it reaches this view.
// The base class still gets the event afterwards.
bool PrivateMessagesViewController::event(QEvent *event)
{
    // The user came to the window (one that came up behind another, raised
    // now): the conversation in front of them is read, as when it opens for them.
    if (event->type() == QEvent::WindowActivate && selectedConversation())
        reportConsultation(true);
    return QWidget::event(event);
}

void PrivateMessagesViewController::setRelativeTimestampIntervalMs(int milliseconds)
{
    // Used the next time the timer is started; one already running keeps its interval.
    m_relativeTimestampIntervalMs = milliseconds;
}

bool PrivateMessagesViewController::isRelativeTimestampTimerActive() const
{
    return m_relativeTimestampTimer->isActive();
}

void PrivateMessagesViewController::startRelativeTimestampTimerIfNeeded()
{
    // Stopped first, so a timer left from an earlier show does not go on when the preference is
    // now off.
    m_relativeTimestampTimer->stop();
    if (!m_preferencesStore.preferences().useRelativeTimestamps)
        return;
    m_relativeTimestampTimer->start(m_relativeTimestampIntervalMs);
}
