/*
 * Checks a label that limits its text to a number of lines, cuts the rest with an ellipsis and
 * still hands out the whole text. The first test asks shownLines for the lines at a given width,
 * with no window shown. The second lays the label out in a real window and checks its heights and
 * its accessible name.
 */
#include "ui/main/LineLimitedLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString longText = QStringLiteral(
    "Ann, away: gone to fetch a coffee and back in ten minutes, in Lobby of the community server of the "
    "blind musicians' society, where the Thursday rehearsal is held");

TEST(LineLimitedLabelTest, ShowsAtMostItsLinesAndCutsTheRestWithAnEllipsis)
{
    const struct
    {
        const char *name;
        QString text;
        int width;
        // An upper bound for the uncut cases; a cut text must fill exactly two lines.
        int lines;
        bool cut;
    } cases[] = {
        {"short", QStringLiteral("Ann, available, in Lobby"), 400, 1, false},
        {"two lines", QStringLiteral("Ann, available, in the channel of the long name"), 200, 2, false},
        {"long", longText, 200, 2, true},
        {"long, narrow", longText, 80, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LineLimitedLabel label(c.text, 2);
        const QStringList lines = label.shownLines(c.width);
        EXPECT_LE(lines.size(), c.lines);
        if (!c.cut) {
            // Joining adds no separator, so the space at a line break has to be kept in the lines,
            // or two words would run together here.
            EXPECT_EQ(lines.join(QString()).simplified(), c.text);
            continue;
        }
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
        QString shown = lines.join(QString());
        // Takes off the one-character ellipsis; what is left must be a beginning of the full text.
        shown.chop(1);
        EXPECT_TRUE(c.text.startsWith(shown.trimmed())) << shown.toStdString();
        for (const QString &line : lines)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line.trimmed()), c.width) << line.toStdString();
    }
}

TEST(LineLimitedLabelTest, TakesTheHeightOfItsLinesAndGivesTheScreenReaderTheWholeText)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new LineLimitedLabel(longText, 2, &window);
    layout->addWidget(label);
    // The stretch takes the spare height of the window, so the label is not pulled beyond what it
    // asks for.
    layout->addStretch();
    window.resize(220, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const int twoLines = 2 * label->fontMetrics().lineSpacing();
    EXPECT_LE(label->height(), twoLines + 2);
    EXPECT_LE(label->heightForWidth(label->width()), twoLines + 2);
    EXPECT_LE(label->minimumSizeHint().height(), twoLines + 2);
    EXPECT_EQ(label->text(), longText);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), longText);

    // A short text is a plain label's.
    label->setText(QStringLiteral("Ann, available"));
    QCoreApplication::processEvents();
    EXPECT_EQ(label->heightForWidth(label->width()), QLabel(QStringLiteral("Ann, available")).heightForWidth(label->width()));
}

} // namespace
