#include "ui/main/ConnectedServerViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "settings/AppPreferencesStore.h"
#include "ui/common/ChannelChatTableCellView.h"
#include "ui/common/DialogFocus.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/NewestRowFocus.h"
#include "ui/main/AudioGainControlView.h"
#include "ui/main/ChannelChatModel.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ConnectedServerPanes.h"
#include "ui/main/LineLimitedLabel.h"
#include "ui/main/MicrophoneButton.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/main/ServerTreeRowView.h"
#include "ui/main/SessionHistoryModel.h"
#include "ui/main/SessionHistoryTableCellView.h"
#include "ui/main/TextPromptDialog.h"

#include <QAction>
#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QtMath>
#include <QVBoxLayout>

// Construction, layout, the Tab order, the first focus and the seams.

ConnectedServerViewController::ConnectedServerViewController(const ConnectedServerSession &session,
                                                             AppPreferencesStore &preferencesStore,
                                                             TeamTalkConnectionController &connectionController,
                                                             SavedServersMenuState &menuState,
                                                             AccessibilityAnnouncer &announcer, QWidget *parent)
    : QWidget(parent), m_preferencesStore(preferencesStore), m_connectionController(connectionController),
      m_menuState(menuState), m_announcer(announcer), m_session(session)
{
    m_actionErrorPresenter = [this](const QString &message, std::function<void()> dismissed) {
        // Application-modal without a nested event loop: a session end may
        // retire the view, and the alert with it, while it is open.
        const QString title = qtTrId("connectedServer.action.error.title");
        auto *alert = new QMessageBox(QMessageBox::Critical, title, title, QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("actionErrorAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::ApplicationModal);
        alert->setTextFormat(Qt::PlainText);
        alert->setInformativeText(message);
        // The message may be the server's own text: never markup.
        if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
        connect(alert, &QDialog::finished, this, [dismissed = std::move(dismissed)] {
            if (dismissed)
                dismissed();
        });
        DialogFocus::returnToOpener(alert);
        alert->show();
    };
    m_channelPasswordPrompt = [this](const QString &title, const QString &message, const QString &initial,
                                     ChannelPasswordAnswer answer) {
        TextPromptDialog::Texts texts;
        texts.message = title;
        texts.informativeText = message;
        texts.text = initial;
        texts.placeholder = qtTrId("connectedServer.channelPassword.placeholder");
        texts.fieldLabel = qtTrId("connectedServer.channelPassword.accessibilityLabel");
        texts.acceptTitle = qtTrId("connectedServer.channelPassword.join");
        texts.cancelTitle = qtTrId("common.cancel");
        texts.echoMode = QLineEdit::Password;
        texts.fieldWidth = 260;
        auto *dialog = new TextPromptDialog(QStringLiteral("channelPasswordDialog"), texts, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        connect(dialog, &QDialog::finished, this, [dialog, answer = std::move(answer)](int result) {
            answer(result == QDialog::Accepted ? std::optional<QString>(dialog->text()) : std::nullopt);
        });
        // The main window comes to the front first, as the prompt belongs to it.
        window()->raise();
        window()->activateWindow();
        DialogFocus::returnToOpener(dialog);
        dialog->show();
        dialog->field()->setFocus(Qt::OtherFocusReason);
    };
    m_applicationActiveProvider = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };

    configureUI();
    applySession(m_session, false);
}

ConnectedServerViewController::~ConnectedServerViewController() = default;

QLabel *ConnectedServerViewController::statusLabel() const
{
    return m_statusLabel;
}

void ConnectedServerViewController::setActionErrorPresenter(ActionErrorPresenter presenter)
{
    m_actionErrorPresenter = std::move(presenter);
}

void ConnectedServerViewController::setChannelPasswordPrompt(ChannelPasswordPrompt prompt)
{
    m_channelPasswordPrompt = std::move(prompt);
}

void ConnectedServerViewController::setApplicationActiveProvider(std::function<bool()> provider)
{
    m_applicationActiveProvider = std::move(provider);
}

void ConnectedServerViewController::setAnnouncementDelay(int milliseconds)
{
    m_announcementDelayMs = milliseconds;
}

void ConnectedServerViewController::setRelativeTimestampInterval(int milliseconds)
{
    m_relativeTimestampIntervalMs = milliseconds;
}

bool ConnectedServerViewController::isApplicationActive() const
{
    return m_applicationActiveProvider ? m_applicationActiveProvider() : true;
}

AudioGainControlView *ConnectedServerViewController::inputGainControl()
{
    if (!m_inputGainControl) {
        QPointer<ConnectedServerViewController> self(this);
        m_inputGainControl = new AudioGainControlView(
            qtTrId("connectedServer.audio.inputGain.label"), qtTrId("connectedServer.audio.inputGain.accessibilityLabel"),
            [self](double value) {
                if (self)
                    self->applyInputGain(value);
            },
            this);
    }
    return m_inputGainControl;
}

AudioGainControlView *ConnectedServerViewController::outputGainControl()
{
    if (!m_outputGainControl) {
        QPointer<ConnectedServerViewController> self(this);
        m_outputGainControl = new AudioGainControlView(
            qtTrId("connectedServer.audio.outputGain.label"),
            qtTrId("connectedServer.audio.outputGain.accessibilityLabel"),
            [self](double value) {
                if (self)
                    self->applyOutputGain(value);
            },
            this);
    }
    return m_outputGainControl;
}

void ConnectedServerViewController::configureUI()
{
    m_titleLabel = new HeadingLabel(QString(), this);
    // A long server name wraps rather than widening the window.
    m_titleLabel->setWordWrap(true);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_titleLabel->setFont(titleFont);

    m_statusLabel = new LineLimitedLabel(QString(), 2, this);
    m_audioStatusLabel = new LineLimitedLabel(QString(), 2, this);
    for (QLabel *label : {m_statusLabel, m_audioStatusLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_audioStatusLabel->setAccessibleName(qtTrId("connectedServer.audio.status.accessibilityLabel"));

    m_chatTitleLabel = new HeadingLabel(qtTrId("connectedServer.chat.title"), this);
    m_historyTitleLabel = new HeadingLabel(qtTrId("connectedServer.history.title"), this);

    configureTree();
    configureChatAndHistory();

    m_messageField = new QLineEdit(this);
    m_messageField->setPlaceholderText(qtTrId("connectedServer.chat.input.placeholder"));
    m_messageField->setAccessibleName(qtTrId("connectedServer.chat.input.accessibilityLabel"));
    connect(m_messageField, &QLineEdit::textChanged, this, [this] { updateChatInputState(); });
    connect(m_messageField, &QLineEdit::returnPressed, this, [this] { sendCurrentMessage(); });

    m_sendButton = new QPushButton(qtTrId("connectedServer.chat.send"), this);
    m_sendButton->setAccessibleName(qtTrId("connectedServer.chat.send.accessibilityLabel"));
    m_sendButton->setMinimumWidth(110);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { sendCurrentMessage(); });

    m_microphoneButton = new MicrophoneButton(this);
    m_microphoneButton->setMinimumWidth(150);
    m_microphoneButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_microphoneButton, &QPushButton::clicked, this, [this] { toggleMicrophone(); });

    auto *messageRow = new QHBoxLayout;
    messageRow->setSpacing(12);
    messageRow->addWidget(m_messageField, 1);
    messageRow->addWidget(m_sendButton);

    const auto pane = [](QWidget *parent) {
        auto *column = new QVBoxLayout(parent);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        return column;
    };
    auto *splitter = new ConnectedServerPanes(this);
    m_panes = splitter;
    splitter->setHandleWidth(10);
    auto *treePane = new QWidget(splitter);
    QVBoxLayout *treeColumn = pane(treePane);
    treeColumn->addWidget(m_outlineView, 1);
    treeColumn->addWidget(outputGainControl());
    treeColumn->addWidget(inputGainControl());
    auto *chatPane = new QWidget(splitter);
    QVBoxLayout *chatColumn = pane(chatPane);
    chatColumn->addWidget(m_chatTitleLabel);
    chatColumn->addWidget(m_chatTableView, 1);
    chatColumn->addLayout(messageRow);
    auto *historyPane = new QWidget(splitter);
    QVBoxLayout *historyColumn = pane(historyPane);
    historyColumn->addWidget(m_historyTitleLabel);
    historyColumn->addWidget(m_historyTableView, 1);
    // Spare height goes to the tree, the main thing, first; then to the chat,
    // then to the history.
    splitter->setLists({m_outlineView, m_chatTableView, m_historyTableView});

    // The microphone button ends the audio status's line: it belongs with it,
    // and the lists keep the height a line of its own would take.
    auto *audioRow = new QHBoxLayout;
    audioRow->setSpacing(12);
    audioRow->addWidget(m_audioStatusLabel, 1);
    audioRow->addWidget(m_microphoneButton, 0, Qt::AlignVCenter);

    auto *main = new QVBoxLayout(this);
    WindowLayout::setMargin(main);
    main->setSpacing(10);
    main->addWidget(m_titleLabel);
    main->addWidget(m_statusLabel);
    main->addLayout(audioRow);
    main->addWidget(splitter, 1);

    fitLeastSizesToFont();

    m_announcementTimer = new QTimer(this);
    m_announcementTimer->setSingleShot(true);
    connect(m_announcementTimer, &QTimer::timeout, this, [this] { flushAnnouncements(); });

    configureKeyViewLoop();
}

void ConnectedServerViewController::fitLeastSizesToFont()
{
    // The chat and the history are at least as wide as a line of this many
    // characters, the shortest that still reads comfortably: their entries
    // wrap as they do in any other font, and the window's least width grows
    // with the font.
    constexpr qreal charactersALine = 45;
    // The tree, the chat and the history share the height; the user moves the
    // divisions between them. At the smallest size each still shows three
    // rows where the screen has room (any three of the tree's, channels with
    // their topic as well; a message or an entry of one line in the chat and
    // the history).
    m_rowHeights[0] = ServerTreeRowView::rowHeight(m_outlineView->font(), true);
    for (MeasuredRowsTableView *list : {m_chatTableView, m_historyTableView}) {
        const QFont font = list->font();
        const int line = qCeil(charactersALine * QFontMetricsF(font).averageCharWidth());
        const int viewport = ChannelChatTableCellView::viewWidthFor(line);
        // The vertical scroll bar takes its share of the width whenever the rows overflow.
        int beside = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
        if (list->style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, list))
            beside += list->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, list);
        list->setMinimumWidth(viewport + beside);
        if (list == m_chatTableView)
            m_rowHeights[1] = ChannelChatTableCellView::rowHeight(QStringLiteral("Wy"), QStringLiteral("00:00"),
                                                                  QStringLiteral("Wy"), viewport, font);
        else
            m_rowHeights[2] = SessionHistoryTableCellView::rowHeight(QStringLiteral("Wy"), viewport, font);
    }
    fitLeastRowsToHeight();

    // The gain controls' sliders start level, whichever title is the wider.
    const int titleWidth = qMax(outputGainControl()->titleWidthNeeded(), inputGainControl()->titleWidthNeeded());
    outputGainControl()->setTitleWidth(titleWidth);
    inputGainControl()->setTitleWidth(titleWidth);

    // An empty field shows its whole placeholder: it says what goes in. The
    // field's own least width holds its frame and margins round one
    // character; the text stands 4 px inside them on either side.
    const QFontMetrics field = m_messageField->fontMetrics();
    const int frameAndMargins = m_messageField->minimumSizeHint().width() - field.maxWidth();
    m_messageField->setMinimumWidth(field.horizontalAdvance(m_messageField->placeholderText()) + 2 * 4 +
                                    frameAndMargins);
}

void ConnectedServerViewController::setHeightAvailable(int height)
{
    if (height == m_heightAvailable)
        return;
    m_heightAvailable = height;
    fitLeastRowsToHeight();
}

void ConnectedServerViewController::fitLeastRowsToHeight()
{
    const QList<QAbstractItemView *> lists{m_outlineView, m_chatTableView, m_historyTableView};
    const auto leastHeight = [&](qsizetype list, int rows) {
        const QAbstractItemView *view = lists.at(list);
        return qMax(rows * m_rowHeights.at(list) + 2 * view->frameWidth(), view->minimumSizeHint().height());
    };
    QList<int> rows{3, 3, 3};
    if (m_heightAvailable > 0 && layout()) {
        // What the view needs besides the lists, at its width: a long server
        // name takes more lines in a narrow window.
        forgetLeastHeights();
        QLayout *column = layout();
        int need = column->hasHeightForWidth() ? column->totalMinimumHeightForWidth(width())
                                               : column->totalMinimumSize().height();
        for (qsizetype list = 0; list < lists.size(); ++list)
            need += leastHeight(list, rows.at(list)) - lists.at(list)->minimumHeight();
        for (int turn = 0; need > m_heightAvailable && turn < 6; ++turn) {
            const qsizetype list = 2 - turn % 3;
            need -= leastHeight(list, rows.at(list)) - leastHeight(list, rows.at(list) - 1);
            --rows[list];
        }
    }
    m_leastRows = rows;
    for (qsizetype list = 0; list < lists.size(); ++list)
        lists.at(list)->setMinimumHeight(leastHeight(list, rows.at(list)));
    forgetLeastHeights();
}

void ConnectedServerViewController::forgetLeastHeights()
{
    // A widget not yet shown (a content just made) tells its layouts nothing
    // of a new least size: they are told here, so the window measures the
    // view as it now is.
    for (int pane = 0; pane < m_panes->count(); ++pane)
        if (QLayout *column = m_panes->widget(pane)->layout())
            column->invalidate();
    m_panes->updateGeometry();
    layout()->invalidate();
    updateGeometry();
}

void ConnectedServerViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Wrapped lines above the panes follow the width; so do the rows they leave.
    if (m_heightAvailable <= 0 || event->size().width() == event->oldSize().width() || m_rowFitScheduled)
        return;
    m_rowFitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_rowFitScheduled = false;
        fitLeastRowsToHeight();
    });
}

void ConnectedServerViewController::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange)
        return;
    // The controls inside have taken the new font already.
    fitLeastSizesToFont();
    m_chatTableView->remeasureRows();
    m_historyTableView->remeasureRows();
}

void ConnectedServerViewController::configureTree()
{
    m_outlineView = new ConnectedServerOutlineView(this);
    m_treeModel = new ServerTreeModel(this);
    m_outlineView->setModel(m_treeModel);
    m_outlineView->setItemDelegate(new ServerTreeRowView(m_outlineView));
    m_outlineView->setHeaderHidden(true);
    m_outlineView->setUniformRowHeights(false);
    m_outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_outlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outlineView->setAccessibleName(qtTrId("connectedServer.outline.accessibilityLabel"));
    m_outlineView->setActionDelegate(this);
    QPointer<ConnectedServerViewController> self(this);
    AccessibleItemRows::install(m_outlineView, [self](const QModelIndex &index) -> QList<AccessibleItemRows::Action> {
        if (!self)
            return {};
        const std::optional<ServerTreeNode> node = self->m_treeModel->node(index);
        return node ? self->customActions(*node) : QList<AccessibleItemRows::Action>();
    });
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { handleTreeSelectionChanged(); });
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { handleTreeSelectionChanged(); });
}

void ConnectedServerViewController::configureChatAndHistory()
{
    QPointer<ConnectedServerViewController> self(this);
    auto formatter = [self](const QDateTime &date) { return self ? self->formattedTime(date) : QString(); };

    m_chatTableView = new MeasuredRowsTableView(this);
    m_chatModel = new ChannelChatModel(formatter, this);
    m_chatCell = new ChannelChatTableCellView(m_chatTableView);
    m_chatTableView->setItemDelegate(m_chatCell);
    m_chatTableView->setModel(m_chatModel);
    m_chatTableView->setMouseTracking(true);
    m_chatTableView->setAccessibleName(qtTrId("connectedServer.chat.history.accessibilityLabel"));
    AccessibleItemRows::install(m_chatTableView);
    NewestRowFocus::install(m_chatTableView);
    m_chatTableView->installEventFilter(this);
    m_chatTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_chatTableView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { showChatContextMenu(position); });
    m_chatMenu = new QMenu(this);
    QAction *copy = m_chatMenu->addAction(qtTrId("chat.contextMenu.copyMessage"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this] { copySelectedChatMessage(); });
    connect(m_chatMenu, &QMenu::aboutToHide, this, [self] {
        // The item's action runs after the menu hides: forget the row after it.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->m_chatClickedRow = QPersistentModelIndex();
        });
    });

    m_historyTableView = new MeasuredRowsTableView(this);
    m_historyModel = new SessionHistoryModel(formatter, this);
    m_historyTableView->setItemDelegate(new SessionHistoryTableCellView(m_historyTableView));
    m_historyTableView->setModel(m_historyModel);
    m_historyTableView->setAccessibleName(qtTrId("connectedServer.history.accessibilityLabel"));
    AccessibleItemRows::install(m_historyTableView);
    NewestRowFocus::install(m_historyTableView);
}

void ConnectedServerViewController::configureKeyViewLoop()
{
    // Every control the user needs, in the order they stand on screen.
    const QList<QWidget *> chain = {m_microphoneButton, m_outlineView,   outputGainControl(),
                                    inputGainControl(), m_chatTableView, m_messageField,
                                    m_sendButton,       m_historyTableView};
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
}

void ConnectedServerViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    configureKeyViewLoop();
    giveInitialFocusIfNeeded();
    startRelativeTimestampTimerIfNeeded();
}

void ConnectedServerViewController::giveInitialFocusIfNeeded()
{
    if (!m_needsInitialFocus || !window() || !window()->isVisible())
        return;
    m_needsInitialFocus = false;
    // A later session in the same view (a reconnection) finds the user at
    // work in it: the keys they are typing stay where they go.
    QWidget *focus = window()->focusWidget();
    if (m_gaveInitialFocus && focus && isAncestorOf(focus))
        return;
    m_gaveInitialFocus = true;
    m_outlineView->setFocus(Qt::OtherFocusReason);
}

bool ConnectedServerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chatTableView && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            copySelectedChatMessage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
