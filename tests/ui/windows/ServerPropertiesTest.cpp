// The server-properties sheet: what it sends, what it refuses, and a round
// trip through the real server.
#include "WindowTestSupport.h"
#include "support/SettleLayouts.h"
#include "ui/common/HeadingLabel.h"
#include "ui/windows/ServerPropertiesViewController.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <optional>

namespace {

// Exercises the server-properties dialog by filling it from one fixed record, editing its fields
// through the dialog's accessors and looking at what reaches the onSave callback. Sheet wires that
// callback to a list, so a test can tell a refused save from a sent one and compare the record
// that was sent. The layout test instead opens the dialog over a parent window and measures it
// once its layouts have settled. The last test connects onSave to the real controller, waits for
// the server's answer and reads the properties back.
ServerPropertiesData sampleProperties()
{
    ServerPropertiesData p;
    p.name = QStringLiteral("Old name");
    p.motdRaw = QStringLiteral("Hello %users%");
    p.maxUsers = 100;
    p.userTimeout = 60;
    // A negative delay shows that the sign survives both display and saving: the save test expects
    // -4 back from a field it does not touch.
    p.loginDelayMSec = -4;
    p.autoSave = true;
    // The largest signed 32-bit value, expected on screen as plain digits without grouping.
    p.maxTotalTxPerSecond = 2147483647;
    return p;
}

struct Sheet
{
    // The callback keeps the address of this Sheet, so the object has to stay where it was built.
    // The callback is set in the constructor body, by which time saved exists, although it is
    // declared after view.
    Sheet() : view(sampleProperties())
    {
        view.onSave = [this](const ServerPropertiesData &value) { saved.append(value); };
        view.show();
    }
    ServerPropertiesViewController view;
    // One entry for each call of onSave: an empty list proves that nothing was sent, and a size of
    // 1 that a save was not sent twice.
    QList<ServerPropertiesData> saved;
};

} // namespace

TEST(ServerPropertiesSheetTest, ShowsTheValuesItWasOpenedWith)
{
    Sheet sheet;
    EXPECT_EQ(sheet.view.nameField()->text(), QStringLiteral("Old name"));
    EXPECT_EQ(sheet.view.motdView()->toPlainText(), QStringLiteral("Hello %users%"));
    EXPECT_EQ(sheet.view.maxUsersField()->text(), QStringLiteral("100"));
    EXPECT_TRUE(sheet.view.autoSaveCheck()->isChecked());
    const QList<QLineEdit *> fields = sheet.view.findChildren<QLineEdit *>();
    // Finds a field by the name a screen reader would hear, which also checks that name. The
    // result is null when no field carries the translated text, hence the assertion before the
    // first use.
    const auto byName = [&](const char *key) -> QLineEdit * {
        for (QLineEdit *field : fields)
            if (QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name) == qtTrId(key))
                return field;
        return nullptr;
    };
    ASSERT_NE(byName("serverProperties.form.loginDelayMSec"), nullptr);
    EXPECT_EQ(byName("serverProperties.form.loginDelayMSec")->text(), QStringLiteral("-4"));
    EXPECT_EQ(byName("serverProperties.form.maxTotalTx")->text(), QStringLiteral("2147483647"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet.view.motdView())->text(QAccessible::Name),
              qtTrId("serverProperties.form.motd"));
    EXPECT_EQ(labelOf(sheet.view.maxUsersField()), qtTrId("serverProperties.form.maxUsers"));
    // Tab order has to follow the form: the box for automatic saving leads on to the voice
    // transmission limit.
    EXPECT_EQ(nextTabStop(sheet.view.autoSaveCheck()), byName("serverProperties.form.maxVoiceTx"));
}

TEST(ServerPropertiesSheetTest, SavesTrimmedNameRawMessageAndParsedNumbers)
{
    // Each text with the number it must give. A leading sign is accepted and both ends of the
    // 32-bit range get through. The lowest value is written as -2147483647 - 1 because 2147483648
    // by itself does not fit an int.
    const struct
    {
        const char *typed;
        qint32 sent;
    } cases[] = {{"100", 100}, {"+7", 7}, {"-5", -5}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto &c : cases) {
        Sheet sheet;
        // The outer spaces and the line break must go, while the space inside the name stays.
        sheet.view.nameField()->setText(QStringLiteral("  New name \n"));
        // The message is sent exactly as typed, so its leading spaces and final line break must
        // still be there.
        sheet.view.motdView()->setPlainText(QStringLiteral("  Welcome\n"));
        sheet.view.maxUsersField()->setText(QString::fromLatin1(c.typed));
        sheet.view.autoSaveCheck()->setChecked(false);
        sheet.view.save();
        // Has to stop the test on failure, because first() below needs a list that is not empty.
        ASSERT_EQ(sheet.saved.size(), 1) << c.typed;
        const ServerPropertiesData &sent = sheet.saved.first();
        EXPECT_EQ(sent.maxUsers, c.sent) << c.typed;
        EXPECT_EQ(sent.name, QStringLiteral("New name"));
        EXPECT_EQ(sent.motdRaw, QStringLiteral("  Welcome\n"));
        EXPECT_FALSE(sent.autoSave);
        EXPECT_EQ(sent.loginDelayMSec, -4);
        EXPECT_EQ(sheet.view.result(), QDialog::Accepted);
    }
}

// A number that does not read is never replaced by the old value in silence:
// the sheet stays open, says which field is wrong and puts the focus there.
TEST(ServerPropertiesSheetTest, RefusesANumberThatDoesNotReadAndNamesItsField)
{
    // In order: trailing letters, a space before and after, one past each end of the 32-bit range,
    // no text, a sign without digits, and a group separator. Spaces are refused here although the
    // name field trims them.
    const char *invalid[] = {"12abc", " 12", "12 ", "2147483648", "-2147483649", "", "+", "1,000"};
    for (const char *typed : invalid) {
        Sheet sheet;
        sheet.view.maxUsersField()->setText(QString::fromLatin1(typed));
        // save() must return while the alert is still open; if it blocked on the alert, the checks
        // below would not be reached.
        sheet.view.save();
        EXPECT_TRUE(sheet.saved.isEmpty()) << typed;
        EXPECT_TRUE(sheet.view.isVisible()) << typed;
        QMessageBox *alert = waitForDialog<QMessageBox>(&sheet.view);
        ASSERT_NE(alert, nullptr) << typed;
        EXPECT_EQ(alert->text(),
                  qtTrId("serverProperties.error.invalidNumber").arg(qtTrId("serverProperties.form.maxUsers")));
        alert->accept();
        // A widget has the focus only inside the active window, so the second condition lets the
        // test pass where the platform did not give the sheet activation back.
        EXPECT_TRUE(waitUntil([&] { return sheet.view.maxUsersField()->hasFocus() || !sheet.view.isActiveWindow(); }));
    }
}

TEST(ServerPropertiesSheetTest, CancelAndEscapeSendNothing)
{
    Sheet sheet;
    sheet.view.cancel();
    EXPECT_TRUE(sheet.saved.isEmpty());
    EXPECT_FALSE(sheet.view.isVisible());

    // The first sheet is closed by now, so Escape gets a fresh one. The key goes to the dialog
    // itself rather than to a field.
    Sheet escaped;
    QTest::keyClick(&escaped.view, Qt::Key_Escape);
    EXPECT_TRUE(escaped.saved.isEmpty());
    EXPECT_FALSE(escaped.view.isVisible());

    // With no onSave set, save() must still close the sheet instead of failing on the absent
    // callback.
    ServerPropertiesViewController withoutCallback(sampleProperties());
    withoutCallback.show();
    withoutCallback.save();
    EXPECT_FALSE(withoutCallback.isVisible());
}

TEST(ServerPropertiesSheetTest, ReturnInAFieldSaves)
{
    Sheet sheet;
    sheet.view.activateWindow();
    sheet.view.maxUsersField()->setFocus();
    QTest::keyClick(sheet.view.maxUsersField(), Qt::Key_Return);
    // Exactly one save: if both the field and a default button reacted to Return, there would be
    // two.
    EXPECT_EQ(sheet.saved.size(), 1);
}

// The sheet opens showing its whole form where the screen has room for it,
// no taller than that, and scrolls on a lower screen; either way the form
// starts where the heading starts and its fields end where the buttons end.
TEST(ServerPropertiesSheetTest, FitsItsFormToTheScreenInLineWithItsButtons)
{
    // The first case keeps the size the sheet got from open(); the others pass an area to
    // fitToScreen(). An area 400 px high is too low for the form, so that is the case that must
    // scroll.
    const struct
    {
        const char *screen;
        // Fitted again to this area; without one, as it opened on its screen.
        std::optional<QRect> available;
        bool scrolls;
    } screens[] = {
        {"as opened over its window", std::nullopt, false},
        {"a large screen", QRect(0, 0, 1280, 1024), false},
        {"a low screen", QRect(0, 0, 1024, 400), true},
    };
    for (const auto &c : screens) {
        SCOPED_TRACE(c.screen);
        // Opened as the program opens it, over the window it belongs to.
        QWidget opener;
        opener.show();
        // The opener is the parent and deletes the sheet at the end of each round, so there is no
        // delete here.
        auto *sheet = new ServerPropertiesViewController(sampleProperties(), &opener);
        sheet->setWindowModality(Qt::WindowModal);
        // open() returns at once, where exec() would hold the test until the dialog closed.
        sheet->open();
        if (c.available)
            sheet->fitToScreen(*c.available);
        // Everything below reads positions and sizes, which are not final until the layouts have
        // run.
        settleLayouts(sheet);
        const QRect available = c.available.value_or(sheet->screen()->availableGeometry());
        const QWidget *dialog = sheet;
        const QScrollArea *scroll = sheet->scrollArea();
        const QScrollBar *bar = scroll->verticalScrollBar();
        EXPECT_LE(sheet->height(), available.height());
        EXPECT_GE(sheet->width(), 480);
        EXPECT_EQ(bar->isVisibleTo(dialog), c.scrolls);
        // A scroll bar whose maximum is 0 has nowhere to go, so this checks the range as well as
        // the bar's visibility.
        EXPECT_EQ(bar->maximum() > 0, c.scrolls) << bar->maximum();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisibleTo(dialog));

        // Widgets inside the scroll area and buttons outside it have different parents; mapping to
        // the dialog gives them a common x axis.
        const auto left = [dialog](const QWidget *widget) { return widget->mapTo(dialog, QPoint()).x(); };
        const auto right = [&](const QWidget *widget) { return left(widget) + widget->width(); };
        // Takes the farther right edge of the two buttons, so the order in which they stand does
        // not matter.
        int buttonsEnd = 0;
        for (const QPushButton *button : {sheet->saveButton(), sheet->cancelButton()})
            buttonsEnd = qMax(buttonsEnd, right(button));
        const HeadingLabel *heading = sheet->findChild<HeadingLabel *>();
        ASSERT_NE(heading, nullptr);
        // Starts at the largest int so that the first visible widget replaces it. findChildren()
        // also goes into nested widgets, so the parent test keeps just those placed directly on
        // the form.
        int formStart = INT_MAX;
        for (const QWidget *widget : scroll->widget()->findChildren<QWidget *>())
            if (widget->isVisibleTo(dialog) && widget->parentWidget() == scroll->widget())
                formStart = qMin(formStart, left(widget));
        EXPECT_EQ(formStart, left(heading));
        const QList<const QWidget *> fields = {sheet->nameField(), sheet->motdView(), sheet->maxUsersField()};
        for (const QWidget *field : fields)
            EXPECT_EQ(right(field), buttonsEnd) << field->accessibleName().toStdString();
        // With room, the whole form shows at once, at the width it asks for,
        // and the sheet is no taller than the form.
        if (!c.scrolls) {
            // The height must match exactly: a taller viewport would leave empty room under the
            // form, and a lower one would cut it off.
            const QSize formNeeds = scroll->widget()->sizeHint();
            EXPECT_GE(scroll->viewport()->width(), formNeeds.width());
            EXPECT_EQ(scroll->viewport()->height(), formNeeds.height()) << "a sheet of " << sheet->width() << "x"
                                                                         << sheet->height();
            for (const QLineEdit *field : scroll->widget()->findChildren<QLineEdit *>())
                EXPECT_LE(field->mapTo(scroll->viewport(), QPoint(0, field->height())).y(),
                          scroll->viewport()->height())
                    << field->accessibleName().toStdString();
        }
    }
}

class ServerPropertiesServerTest : public WindowFixture
{
};

TEST_F(ServerPropertiesServerTest, ChangedPropertiesReadBackFromTheServer)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    const std::optional<ServerPropertiesData> before = m_controller->getServerProperties();
    ASSERT_TRUE(before);
    ServerPropertiesViewController sheet(*before);
    // Two levels: the outer optional tells whether the answer has come, the inner one holds the
    // error if there was one. Success is thus an outer value with an empty inner one.
    std::optional<std::optional<TeamTalkConnectionError>> result;
    sheet.onSave = [&](const ServerPropertiesData &value) {
        m_controller->updateServerProperties(value, [&](const std::optional<TeamTalkConnectionError> &error) {
            result = error;
        });
    };
    sheet.show();
    sheet.nameField()->setText(QStringLiteral(" Renamed server "));
    sheet.motdView()->setPlainText(QStringLiteral("Welcome, %username%"));
    sheet.maxUsersField()->setText(QStringLiteral("42"));
    sheet.save();
    // The update is answered later, so the properties are not read back until the callback has
    // run.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);

    const std::optional<ServerPropertiesData> after = m_controller->getServerProperties();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, QStringLiteral("Renamed server"));
    EXPECT_EQ(after->motdRaw, QStringLiteral("Welcome, %username%"));
    EXPECT_EQ(after->maxUsers, 42);
    // The user timeout was not edited, so saving the whole record must leave it as it was.
    EXPECT_EQ(after->userTimeout, before->userTimeout);
}
