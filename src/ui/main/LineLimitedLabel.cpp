/*
 * Lays the label's text out itself to learn how many lines it needs at a width. Text within the
 * limit is painted by QLabel; longer text goes through limitedLines and is painted line by line,
 * with the last line elided. The size overrides cap QLabel's heights at the same limit, so layouts
 * don't reserve room for lines that are not shown.
 */
#include "ui/main/LineLimitedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

// The limit is at least 1, which limitedLines relies on when it subtracts one from it.
LineLimitedLabel::LineLimitedLabel(const QString &text, int maximumLines, QWidget *parent)
    : QLabel(text, parent), m_maximumLines(qMax(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QStringList LineLimitedLabel::wrappedLines(int width) const
{
    QString laidOut = text();
    // QTextLayout breaks at a line separator, not at a newline. The swap is one character for one,
    // so line positions still index this string.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        lines.append(laidOut.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

QStringList LineLimitedLabel::shownLines(int width) const
{
    return limitedLines(wrappedLines(width), width);
}

QStringList LineLimitedLabel::limitedLines(QStringList lines, int width) const
{
    if (lines.size() <= m_maximumLines)
        return lines;
    // The last line shown holds the rest of the text, cut to fit.
    QString rest = lines.mid(m_maximumLines - 1).join(QString());
    // Without the space, words on either side of a forced break would run together in the elided
    // line. With a limit of 2 and four wrapped lines, line one stays and lines two to four are
    // joined here.
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    lines = lines.first(m_maximumLines - 1);
    lines.append(fontMetrics().elidedText(rest.simplified(), Qt::ElideRight, qMax(1, width)));
    return lines;
}

// For example, 2 lines of spacing 16 with no contents margins and a margin() of 4 give 2 * 16 + 8
// = 40.
int LineLimitedLabel::limitHeight() const
{
    const QMargins margins = contentsMargins();
    return m_maximumLines * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

int LineLimitedLabel::heightForWidth(int width) const
{
    return qMin(QLabel::heightForWidth(width), limitHeight());
}

QSize LineLimitedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    size.setHeight(qMin(size.height(), limitHeight()));
    return size;
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setHeight(qMin(size.height(), limitHeight()));
    return size;
}

void LineLimitedLabel::paintEvent(QPaintEvent *event)
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QStringList wrapped = wrappedLines(area.width());
    if (wrapped.size() <= m_maximumLines) {
        QLabel::paintEvent(event);
        return;
    }
    const QStringList lines = limitedLines(wrapped, area.width());
    QPainter painter(this);
    // QLabel's own painting is skipped on this path, so the frame has to be drawn here.
    drawFrame(&painter);
    const int lineHeight = fontMetrics().lineSpacing();
    // Mirrors the alignment for right-to-left layouts. The vertical part is dropped, as cut text
    // starts at the top of the area.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    QRect lineRect(area.left(), area.top(), area.width(), lineHeight);
    for (const QString &line : lines) {
        style()->drawItemText(&painter, lineRect, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), palette(),
                              isEnabled(), line, foregroundRole());
        lineRect.translate(0, lineHeight);
    }
}
