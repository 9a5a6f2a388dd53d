/*
 * Lays out and paints a chat row from the model's role texts and handles the mouse on it. Painting
 * and hit testing each build their texts anew, from the same width, margins and header height, so
 * these must change together or clicks miss the links as drawn. A click on a link spans two
 * events: the press stores row and link, and the release opens the link only if it finds the same
 * pair.
 */
#include "ui/common/ChannelChatTableCellView.h"

#include "model/ChannelChatMessage.h"
#include "model/PrivateChatMessage.h"
#include "ui/common/LinkTextView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace {

constexpr int horizontalMargin = 10;
constexpr int verticalMargin = 8;
constexpr int lineSpacing = 4;

QString headerLine(const QModelIndex &index)
{
    // Both places are filled in one pass, so a sender called "%2" stays as it is; with chained
    // arg() calls the time would land inside the name. rowHeight() builds the same pattern and
    // must stay in step with this one.
    return QStringLiteral("%1, %2").arg(index.data(ChannelChatTableCellView::SenderRole).toString(),
                                        index.data(ChannelChatTableCellView::TimeRole).toString());
}

} // namespace

ChannelChatTableCellView::ChannelChatTableCellView(QObject *parent)
    : QStyledItemDelegate(parent), m_linkOpener([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

void ChannelChatTableCellView::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    // An empty function is allowed: editorEvent() tests for it and then opens nothing.
    m_linkOpener = std::move(opener);
}

QString ChannelChatTableCellView::senderText(bool isOwnMessage, const QString &senderDisplayName)
{
    return isOwnMessage ? qtTrId("chat.sender.you") : senderDisplayName;
}

QString ChannelChatTableCellView::accessibilityLabel(const ChannelChatMessage &message, const QString &formattedTime)
{
    return qtTrId("connectedServer.chat.row.accessibilityLabel")
        .arg(senderText(message.isOwnMessage, message.senderDisplayName), message.message, formattedTime);
}

QString ChannelChatTableCellView::accessibilityLabel(const PrivateChatMessage &message, const QString &formattedTime)
{
    return qtTrId("privateMessages.row.accessibilityLabel")
        .arg(senderText(message.isOwnMessage, message.senderDisplayName), message.message, formattedTime);
}

qreal ChannelChatTableCellView::measuringWidth(int viewWidth)
{
    // A view 400 wide leaves 380 for the text. One 90 wide would leave 70 and gets 100 instead, so
    // the text is then wider than the row and paint() has to clip it.
    const int width = viewWidth - 2 * horizontalMargin;
    return width <= 100 ? 100 : width;
}

int ChannelChatTableCellView::viewWidthFor(int textWidth)
{
    // Undoes measuringWidth() only above its floor: 380 gives 400 and comes back as 380, but 80
    // gives 100 and comes back as 100.
    return textWidth + 2 * horizontalMargin;
}

QFont ChannelChatTableCellView::headerFont(const QFont &bodyFont)
{
    QFont font = bodyFont;
    // A font sized in pixels reports a point size of -1, so it is scaled by pixels: 14 becomes
    // 11.9, rounded to 12. The lower bound of 1 is there because Qt refuses a pixel size of zero.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * 0.85)));
    return font;
}

int ChannelChatTableCellView::rowHeight(const QString &sender, const QString &time, const QString &message,
                                        int viewWidth, const QFont &bodyFont)
{
    const qreal width = measuringWidth(viewWidth);
    const qreal header =
        LinkTextView::measureHeight(QStringLiteral("%1, %2").arg(sender, time), headerFont(bodyFont), width);
    const qreal body = LinkTextView::measureHeight(message, bodyFont, width);
    // Rounded up so that the last line is not cut: 14.5 for the header and 30.2 for the body, with
    // 16, 4 and 4 added, make 68.7 and so 69.
    return static_cast<int>(std::ceil(header + body + 2 * verticalMargin + lineSpacing + 4));
}

QSize ChannelChatTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int viewWidth = MeasuredRowCell::viewWidth(option);
    const QString sender = index.data(SenderRole).toString();
    const QString time = index.data(TimeRole).toString();
    const QString message = index.data(MessageRole).toString();
    // The separator keeps different rows from sharing a key: without it "ab" and "c" would join to
    // the same text as "a" and "bc".
    const int height = m_measured.height(viewWidth, option.font, sender + QChar(0x1f) + time + QChar(0x1f) + message, [&] {
        return rowHeight(sender, time, message, viewWidth, option.font);
    });
    return QSize(viewWidth, height);
}

void ChannelChatTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    MeasuredRowCell::drawBackground(painter, option);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const qreal width = measuringWidth(MeasuredRowCell::viewWidth(option));
    const QPointF origin(option.rect.left() + horizontalMargin, option.rect.top() + verticalMargin);

    LinkTextView header;
    header.setFont(headerFont(option.font));
    header.setPlainText(headerLine(index));
    const qreal headerHeight = header.layout(width);
    QPalette headerPalette = option.palette;
    headerPalette.setColor(QPalette::Text, option.palette.color(QPalette::PlaceholderText));

    LinkTextView message;
    message.setFont(option.font);
    message.setMessageText(index.data(MessageRole).toString());
    message.layout(width);

    painter->save();
    painter->setClipRect(option.rect);
    header.draw(painter, origin, headerPalette, selected);
    message.draw(painter, origin + QPointF(0, headerHeight + lineSpacing), option.palette, selected);
    painter->restore();
}

bool ChannelChatTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model,
                                           const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Qt sends a double click in place of the second press, so it has to count as one for the
    // release after it to find a stored link.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    const bool move = event->type() == QEvent::MouseMove;
    if (!press && !release && !move)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    const auto *mouse = static_cast<QMouseEvent *>(event);
    const qreal width = measuringWidth(MeasuredRowCell::viewWidth(option));
    const qreal headerHeight =
        LinkTextView::measureHeight(headerLine(index), headerFont(option.font), width);
    LinkTextView message;
    message.setFont(option.font);
    message.setMessageText(index.data(MessageRole).toString());
    message.layout(width);
    const QPointF origin(option.rect.left() + horizontalMargin,
                         option.rect.top() + verticalMargin + headerHeight + lineSpacing);
    // The position is made relative to the message's own top left corner, the point paint() draws
    // it at.
    const std::optional<int> link = message.linkIndex(mouse->position() - origin);

    if (move) {
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
            if (link)
                view->viewport()->setCursor(Qt::PointingHandCursor);
            else
                view->viewport()->unsetCursor();
        }
        return false;
    }
    if (mouse->button() != Qt::LeftButton)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (press) {
        // A persistent index follows its row when messages are added or removed between press and
        // release; a plain one could then point at another message.
        m_pressedIndex = link ? QPersistentModelIndex(index) : QPersistentModelIndex();
        m_pressedLink = link.value_or(-1);
        // A press on a link is the link's: the row is not selected by it.
        return link.has_value();
    }
    const bool sameLink = link && m_pressedIndex == index && *link == m_pressedLink;
    // Cleared before either return below, so one press answers to one release at most.
    m_pressedIndex = QPersistentModelIndex();
    m_pressedLink = -1;
    if (!sameLink)
        return false;
    const QUrl url = message.links().at(*link).url;
    if (LinkTextView::isOpenable(url) && m_linkOpener)
        m_linkOpener(url);
    // The release counts as handled even when the link is of a kind that is not opened.
    return true;
}
