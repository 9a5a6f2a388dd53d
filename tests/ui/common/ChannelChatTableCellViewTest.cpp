/*
 * Tests link detection in chat text, the label and height computed for a chat row, and clicks on
 * rows drawn by the cell delegate. The first two tests call the static helpers directly with
 * strings, widths and fonts. For the clicks, ChatViewFixture puts the delegate on a tree view with
 * two messages and collects the URLs given to the link opener. It finds its click points with the
 * same measuring helpers, so a change to the row layout has to be followed there too.
 */
#include "ui/common/ChannelChatTableCellView.h"

#include "model/ChannelChatMessage.h"
#include "model/PrivateChatMessage.h"
#include "ui/common/LinkTextView.h"
#include "audio/QtTestPrinters.h"

#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>

TEST(LinkTextViewTest, FindsWebAndMailLinksOnly)
{
    struct Case
    {
        QString text;
        QStringList linkTexts;
        QStringList urls;
    };
    // Punctuation after a link is not part of it: the comma after "q=1", the closing bracket after
    // "path" and the final full stop or exclamation mark are left out.
    const QList<Case> cases = {
        {QStringLiteral("see https://a.example/x?q=1, and www.b.test."),
         {QStringLiteral("https://a.example/x?q=1"), QStringLiteral("www.b.test")},
         {QStringLiteral("https://a.example/x?q=1"), QStringLiteral("http://www.b.test")}},
        {QStringLiteral("(docs at http://c.test/path)"), {QStringLiteral("http://c.test/path")},
         {QStringLiteral("http://c.test/path")}},
        {QStringLiteral("write to ann@example.org or mailto:bob@example.org!"),
         {QStringLiteral("ann@example.org"), QStringLiteral("mailto:bob@example.org")},
         {QStringLiteral("mailto:ann@example.org"), QStringLiteral("mailto:bob@example.org")}},
        {QStringLiteral("no link here"), {}, {}},
        {QStringLiteral("file:///etc/passwd javascript:alert(1) ftp://f.test tt://h.test"), {}, {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        const QList<LinkTextView::Link> links = LinkTextView::detectLinks(testCase.text);
        QStringList texts;
        QStringList urls;
        for (const LinkTextView::Link &link : links) {
            // Start and length refer to the message as written, so cutting them out must give back
            // exactly the visible link.
            texts.append(testCase.text.mid(link.start, link.length));
            urls.append(link.url.toString());
        }
        EXPECT_EQ(texts, testCase.linkTexts);
        EXPECT_EQ(urls, testCase.urls);
    }

    const QList<std::pair<QString, bool>> openable = {
        {QStringLiteral("https://a.example"), true},  {QStringLiteral("http://a.example/x"), true},
        {QStringLiteral("mailto:ann@example.org"), true}, {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false}, {QStringLiteral("tt://a.example?tcpport=1"), false},
        {QStringLiteral("https://"), false},
    };
    for (const auto &[url, expected] : openable)
        EXPECT_EQ(LinkTextView::isOpenable(QUrl(url)), expected) << url.toStdString();
}

TEST(ChannelChatTableCellViewTest, RowTextsAndMeasuredHeights)
{
    ChannelChatMessage own;
    own.senderDisplayName = QStringLiteral("ann (ann)");
    // The "%1" here and the "%2" in the name below look like QString::arg placeholders and must
    // come through unchanged when the label is put together.
    own.message = QStringLiteral("hello %1");
    own.isOwnMessage = true;
    // For an own message the translated word for "you" replaces the sender's name. Without a
    // loaded translation qtTrId returns the id itself, on both sides of the comparison.
    EXPECT_EQ(ChannelChatTableCellView::accessibilityLabel(own, QStringLiteral("10:02")),
              qtTrId("chat.sender.you") + QStringLiteral(": hello %1, 10:02"));
    PrivateChatMessage other;
    other.senderDisplayName = QStringLiteral("bob %2");
    other.message = QStringLiteral("hi");
    EXPECT_EQ(ChannelChatTableCellView::accessibilityLabel(other, QStringLiteral("now")),
              QStringLiteral("bob %2: hi, now"));

    // The width loses 20 but never falls below 100: 300 gives 280, while 110 would give 90 and is
    // raised to 100.
    EXPECT_EQ(ChannelChatTableCellView::measuringWidth(110), 100);
    EXPECT_EQ(ChannelChatTableCellView::measuringWidth(300), 280);
    EXPECT_EQ(ChannelChatTableCellView::measuringWidth(50), 100);

    const QFont body;
    // Header and message are measured at 280 because that is the measuring width for the view
    // width of 300 passed to rowHeight below.
    const qreal header = LinkTextView::measureHeight(qtTrId("chat.sender.you") + QStringLiteral(", 10:02"),
                                                     ChannelChatTableCellView::headerFont(body), 280);
    const qreal message = LinkTextView::measureHeight(QStringLiteral("hi"), body, 280);
    // The row is 24 higher than its two texts together, and the sum is rounded up so that no
    // fraction of a pixel is cut off.
    EXPECT_EQ(ChannelChatTableCellView::rowHeight(qtTrId("chat.sender.you"), QStringLiteral("10:02"), QStringLiteral("hi"),
                                                  300, body),
              static_cast<int>(std::ceil(header + message + 24)));
    // A long message wraps instead of being cut.
    const QString longText = QString(QStringLiteral("word ")).repeated(60);
    EXPECT_GT(LinkTextView::measureHeight(longText, body, 100), 3 * message);
}

namespace {

struct ChatViewFixture
{
    QStandardItemModel model;
    QTreeView view;
    // The view does not take ownership of its delegate, so the fixture holds both.
    ChannelChatTableCellView cell;
    QList<QUrl> opened;

    ChatViewFixture()
    {
        // The first message begins with a link and the second ends with one, so a click at the
        // start of the message hits a link only in row 0.
        for (const QString &text : {QStringLiteral("https://a.example/page is worth a look"),
                                    QStringLiteral("plain words first, then https://b.example")}) {
            auto *row = new QStandardItem;
            row->setData(QStringLiteral("carol"), ChannelChatTableCellView::SenderRole);
            row->setData(QStringLiteral("10:00"), ChannelChatTableCellView::TimeRole);
            row->setData(text, ChannelChatTableCellView::MessageRole);
            // Replaces the default flags, which include editable, so a click can select a row but
            // not start editing it.
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            model.appendRow(row);
        }
        view.setModel(&model);
        view.setHeaderHidden(true);
        view.setRootIsDecorated(false);
        view.setItemDelegate(&cell);
        cell.setLinkOpener([this](const QUrl &url) { opened.append(url); });
        view.resize(400, 300);
        view.show();
        // Clicks need a window that is laid out and on screen. A constructor cannot use the ASSERT
        // macros, because they return from the function.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // A point on the first characters of a row's message.
    QPoint messageStart(int row)
    {
        // The rectangle is in viewport coordinates, which is why the tests send their clicks to
        // the viewport and not to the view.
        const QRect rect = view.visualRect(model.index(row, 0));
        const qreal headerHeight = LinkTextView::measureHeight(
            QStringLiteral("carol, 10:00"), ChannelChatTableCellView::headerFont(view.font()),
            ChannelChatTableCellView::measuringWidth(view.viewport()->width()));
        // The last 4 across and the last 5 down reach into the first character instead of its
        // edge. With a header 16.4 high, which rounds to 16, the point lies 8 + 16 + 4 + 5 = 33
        // below the top of the row.
        return QPoint(rect.left() + 10 + 4, rect.top() + 8 + qRound(headerHeight) + 4 + 5);
    }
};

} // namespace

TEST(ChannelChatTableCellViewTest, ClickOnALinkOpensItAndLeavesTheSelection)
{
    ChatViewFixture fixture;
    QTest::mouseClick(fixture.view.viewport(), Qt::LeftButton, {}, fixture.messageStart(0));
    ASSERT_EQ(fixture.opened.size(), 1);
    EXPECT_EQ(fixture.opened.first(), QUrl(QStringLiteral("https://a.example/page")));
    // The link uses up the click, so the row below it is not selected.
    EXPECT_FALSE(fixture.view.selectionModel()->isSelected(fixture.model.index(0, 0)));

    QTest::mouseClick(fixture.view.viewport(), Qt::LeftButton, {}, fixture.messageStart(1));
    // The count is still 1 from the first click: the link further along in this message does not
    // open, because only the clicked place matters.
    EXPECT_EQ(fixture.opened.size(), 1);
    EXPECT_TRUE(fixture.view.selectionModel()->isSelected(fixture.model.index(1, 0)));
}
