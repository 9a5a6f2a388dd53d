#pragma once

#include <QLabel>
#include <QStringList>

// A label of plain text that wraps by word onto at most a number of lines;
// what goes past them is cut at the end of the last line with an ellipsis.
// Its text stays the whole text, and so does what the screen reader reads.
class LineLimitedLabel : public QLabel
{
    Q_OBJECT
public:
    LineLimitedLabel(const QString &text, int maximumLines, QWidget *parent = nullptr);

    int maximumLines() const { return m_maximumLines; }
    // The lines shown at a width of the text area; the last one ends with an
    // ellipsis when the text goes past it.
    QStringList shownLines(int width) const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The wrapped lines of the whole text at the width.
    QStringList wrappedLines(int width) const;
    // Those lines cut to the largest number, the last one ending in an ellipsis.
    QStringList limitedLines(QStringList lines, int width) const;
    // The height of the largest number of lines, margins included.
    int limitHeight() const;

    int m_maximumLines;
};
