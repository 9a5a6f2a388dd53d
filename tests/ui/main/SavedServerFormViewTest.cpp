/*
 * Checks the saved-server editor at two levels: the form by itself, and the window that carries
 * it. The form tests build a SavedServerFormView directly, drive its controls and read back its
 * draft, its buttons and its accessible names. The window tests first queue a handler with
 * onNextModal and then call runEditor, which opens the editor and runs events until an answer
 * comes. That order matters, since the handler is what closes the window runEditor waits for.
 */
#include "ui/common/HeadingLabel.h"
#include "ui/main/SavedServerEditorWindowController.h"
#include "ui/main/SavedServerFormView.h"
#include "SavedServersTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using Field = SavedServerFormView::Field;
using saved_servers_test::onNextModal;
using saved_servers_test::waitFor;

namespace {

// The least a draft needs for the confirm button to be enabled: a name, a host and two ports.
// Tests start from it and change single fields, so a failure points at the field they changed.
SavedServerDraft validDraft()
{
    SavedServerDraft draft;
    draft.name = QStringLiteral("N");
    draft.host = QStringLiteral("h");
    draft.tcpPort = QStringLiteral("10333");
    draft.udpPort = QStringLiteral("10333");
    return draft;
}

// Gives null for a control that is not a line edit, such as the check box of Field::encrypted.
// Callers use the result at once, so they may ask for text fields only.
QLineEdit *textField(const SavedServerFormView &form, Field field)
{
    return qobject_cast<QLineEdit *>(form.control(field));
}

// An object without an accessible interface yields an empty name, so the comparison fails with a
// message instead of crashing.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

} // namespace

TEST(SavedServerForm, ConfirmFollowsValidityOfNameHostAndPorts)
{
    SavedServerFormView form(SavedServerDraft(), SavedServerEditorMode::add, {}, {});
    QPushButton *confirm = form.confirmButton();
    // Checked before any edit: the button's state has to be worked out when the form is built, not
    // just when a text changes.
    EXPECT_FALSE(confirm->isEnabled());

    // Ports run from 1 to 65535, so "0" and "65536" are refused while "1" and "65535" pass. A name
    // or host of nothing but white space counts as missing. A space anywhere in a port is refused,
    // even a leading one, yet a leading plus sign is accepted.
    struct Case
    {
        const char *name;
        const char *host;
        const char *tcp;
        const char *udp;
        bool valid;
    } cases[] = {
        {"N", "h", "10333", "10333", true},
        {"   ", "h", "10333", "10333", false},
        {"N", " \t", "10333", "10333", false},
        {"N", "h", "0", "10333", false},
        {"N", "h", "10333", "65536", false},
        {"N", "h", "", "10333", false},
        {"N", "h", "10a33", "10333", false},
        {"N", "h", "103 33", "10333", false},
        {"N", "h", " 10333", "10333", false},
        {"N", "h", "1", "65535", true},
        {"N", "h", "+10333", "10333", true},
    };
    // One form goes through the cases in turn, so the button must switch off and on again as the
    // texts change. Each case sets all four fields and so inherits nothing from the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.host + "|" + c.tcp + "|" + c.udp);
        textField(form, Field::name)->setText(QString::fromUtf8(c.name));
        textField(form, Field::host)->setText(QString::fromUtf8(c.host));
        textField(form, Field::tcpPort)->setText(QString::fromUtf8(c.tcp));
        textField(form, Field::udpPort)->setText(QString::fromUtf8(c.udp));
        EXPECT_EQ(confirm->isEnabled(), c.valid);
    }

    // Optional fields never matter, in copy-link mode neither.
    SavedServerFormView copyLink(validDraft(), SavedServerEditorMode::copyLink, {}, {});
    EXPECT_TRUE(copyLink.confirmButton()->isEnabled());
    EXPECT_EQ(copyLink.confirmButton()->text(), qtTrId("connectedServer.serverLink.copyButton"));
    // Above 65535: the port rules hold in copy-link mode too.
    textField(copyLink, Field::udpPort)->setText(QStringLiteral("70000"));
    EXPECT_FALSE(copyLink.confirmButton()->isEnabled());
}

TEST(SavedServerForm, TheEncryptionToggleStandsAloneAtTheColumnsLeadingEdge)
{
    SavedServerFormView form(validDraft(), SavedServerEditorMode::add, {}, {});
    form.resize(460, 380);
    form.show();
    // Places the rows now, as no event loop runs before the positions are read.
    form.layout()->activate();
    QWidget *toggle = form.control(Field::encrypted);
    QWidget *udpPort = form.control(Field::udpPort);
    QWidget *nickname = form.control(Field::nickname);
    // Under the labels, not in the fields' column; between the rows it
    // edits between.
    EXPECT_EQ(toggle->x(), form.heading()->x());
    // Positions are relative to each widget's parent, so these comparisons have a meaning only
    // while the toggle, the heading and the fields share one parent.
    EXPECT_LT(toggle->x(), udpPort->x());
    EXPECT_GT(toggle->y(), udpPort->y());
    EXPECT_LT(toggle->y(), nickname->y());
}

TEST(SavedServerForm, EditsEachFieldOfItsOwnCopyAndHandsItBackAsTyped)
{
    SavedServerDraft start = validDraft();
    start.encrypted = true;
    // A list rather than a single draft, so that a second call of the save callback would show in
    // its size.
    QList<SavedServerDraft> saved;
    int cancelled = 0;
    SavedServerFormView form(
        start, SavedServerEditorMode::edit, [&] { ++cancelled; },
        [&](const SavedServerDraft &draft) { saved << draft; });

    auto *toggle = qobject_cast<QCheckBox *>(form.control(Field::encrypted));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    toggle->setChecked(false);
    // The whole draft is compared, which also shows that the toggle changed no other field.
    SavedServerDraft afterToggle = start;
    afterToggle.encrypted = false;
    EXPECT_EQ(form.draft(), afterToggle);

    textField(form, Field::name)->setText(QStringLiteral("  Spaced name  "));
    textField(form, Field::nickname)->setText(QStringLiteral("nick"));
    textField(form, Field::username)->setText(QStringLiteral("user"));
    textField(form, Field::password)->setText(QStringLiteral("secret"));
    textField(form, Field::initialChannelPath)->setText(QStringLiteral("/Lobby/"));
    textField(form, Field::initialChannelPassword)->setText(QStringLiteral("chan"));
    // Both buttons are clicked on the same form, which stays usable after a save because closing
    // is the window's part. The counts below show that each click reached its own callback once.
    form.confirmButton()->click();
    form.cancelButton()->click();

    ASSERT_EQ(saved.size(), 1);
    // Host and ports were not edited and must come back as they went in. The spaces around the
    // name stay as well: the form ignores them when judging validity but does not strip them from
    // the draft.
    SavedServerDraft expected = afterToggle;
    expected.name = QStringLiteral("  Spaced name  ");
    expected.nickname = QStringLiteral("nick");
    expected.username = QStringLiteral("user");
    expected.password = QStringLiteral("secret");
    expected.initialChannelPath = QStringLiteral("/Lobby/");
    expected.initialChannelPassword = QStringLiteral("chan");
    EXPECT_EQ(saved.constFirst(), expected);
    EXPECT_EQ(cancelled, 1);
}

TEST(SavedServerForm, EveryControlIsNamedTheHeadingIsAHeadingAndTabVisitsAllInOrder)
{
    SavedServerFormView form(validDraft(), SavedServerEditorMode::add, {}, {});
    // The order counts: the list serves for the names and again below as the expected Tab order,
    // so a new field belongs at its place in that order.
    const std::pair<Field, const char *> rows[] = {
        {Field::name, "savedServer.form.name"},
        {Field::host, "savedServer.form.host"},
        {Field::tcpPort, "savedServer.form.tcpPort"},
        {Field::udpPort, "savedServer.form.udpPort"},
        {Field::encrypted, "savedServer.form.encrypted"},
        {Field::nickname, "savedServer.form.nickname"},
        {Field::username, "savedServer.form.username"},
        {Field::password, "savedServer.form.password"},
        {Field::initialChannelPath, "savedServer.form.initialChannelPath"},
        {Field::initialChannelPassword, "savedServer.form.initialChannelPassword"},
    };
    for (const auto &[field, key] : rows) {
        SCOPED_TRACE(key);
        EXPECT_EQ(accessibleName(form.control(field)), qtTrId(key));
    }
    // Secure fields hide their text, also from the screen reader.
    for (Field secure : {Field::password, Field::initialChannelPassword}) {
        EXPECT_EQ(textField(form, secure)->echoMode(), QLineEdit::Password);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(form.control(secure));
        EXPECT_TRUE(accessible->state().passwordEdit);
    }
    EXPECT_EQ(accessibleName(form.cancelButton()), qtTrId("common.cancel"));
    EXPECT_EQ(accessibleName(form.confirmButton()), qtTrId("common.save"));

    QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(form.heading());
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), qtTrId("savedServer.editor.add.title"));

    QList<QWidget *> expected;
    for (const auto &row : rows)
        expected << form.control(row.first);
    // The buttons in the platform's order, as they stand.
    const int layout = QApplication::style()->styleHint(QStyle::SH_DialogButtonLayout);
    // With these two layouts cancel is expected before confirm, with the others the reverse.
    if (layout == QDialogButtonBox::MacLayout || layout == QDialogButtonBox::GnomeLayout)
        expected << form.cancelButton() << form.confirmButton();
    else
        expected << form.confirmButton() << form.cancelButton();
    EXPECT_NE(qobject_cast<QDialogButtonBox *>(form.confirmButton()->parentWidget()), nullptr);
    QList<QWidget *> chain;
    QWidget *next = form.control(Field::name);
    // Follows the focus chain instead of pressing Tab, so the form need not be shown or active. It
    // takes as many stops as are expected, here ten fields and two buttons.
    for (int i = 0; i < expected.size(); ++i) {
        chain << next;
        next = next->nextInFocusChain();
        // Skips labels and containers, which do not take Tab focus. The chain is a ring, so this
        // ends at the latest when it is back at the name field.
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
    }
    EXPECT_EQ(chain, expected);
}

// Every wait for a modal window is served within its test.
class SavedServerEditor : public ::testing::Test
{
protected:
    void TearDown() override { saved_servers_test::expectNoPendingModalWaits(); }

    // Opens the editor as its users do and runs the event loop until it
    // answers (the modal handler queued before closes it).
    static std::optional<SavedServerDraft> runEditor(SavedServerEditorMode mode, const SavedServerDraft &draft,
                                                     QWidget *parent = nullptr)
    {
        QObject context;
        // Kept apart from the result, because a cancelled editor answers with an empty optional,
        // which looks the same as no answer yet.
        bool answered = false;
        std::optional<SavedServerDraft> result;
        SavedServerEditorWindowController *editor = SavedServerEditorWindowController::open(
            mode, draft, parent, &context, [&](const std::optional<SavedServerDraft> &draft) {
                result = draft;
                answered = true;
            });
        // The caller goes on at once: nothing waits inside the editor.
        EXPECT_FALSE(answered);
        EXPECT_TRUE(editor->isVisible());
        // This holds with a parent passed too: the parent serves to place the editor but does not
        // become its owner.
        EXPECT_EQ(editor->parentWidget(), nullptr);
        // If no answer comes in time, the check fails here and the function still returns an empty
        // result, the same as for a cancel.
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return result;
    }
};

TEST_F(SavedServerEditor, ReturnsTheDraftAsTypedOrNoneAndStartsInTheNameField)
{
    // Save by Return from a field: the draft comes back untrimmed.
    {
        SavedServerDraft start = validDraft();
        // The empty name makes the draft invalid, so the first Return can be seen to do nothing
        // before typing makes the second one save.
        start.name = QString();
        onNextModal<SavedServerEditorWindowController>([](SavedServerEditorWindowController *dialog) {
            EXPECT_EQ(dialog->windowTitle(), qtTrId("savedServer.editor.add.title"));
            SavedServerFormView *form = dialog->form();
            // Focus may arrive only after the window is shown, so it is waited for. A failed
            // assertion leaves just this handler, not the test.
            ASSERT_TRUE(waitFor([&] { return form->focusedField() == Field::name; }));
            QWidget *name = form->control(Field::name);
            // Invalid: Return does nothing.
            QTest::keyClick(name, Qt::Key_Return);
            EXPECT_TRUE(dialog->isVisible());
            QTest::keyClicks(name, QStringLiteral("Typed  "));
            QTest::keyClick(name, Qt::Key_Return);
        });
        const auto result = runEditor(SavedServerEditorMode::add, start);
        ASSERT_TRUE(result);
        SavedServerDraft expected = start;
        expected.name = QStringLiteral("Typed  ");
        EXPECT_EQ(*result, expected);
    }

    // Three ways to leave without saving, each tried in a different mode so that the titles are
    // covered as well.
    struct Case
    {
        const char *label;
        SavedServerEditorMode mode;
        const char *titleKey;
        std::function<void(SavedServerEditorWindowController *)> close;
    } cases[] = {
        {"cancel", SavedServerEditorMode::edit, "savedServer.editor.edit.title",
         [](SavedServerEditorWindowController *d) { d->form()->cancelButton()->click(); }},
        {"close button", SavedServerEditorMode::copyLink, "connectedServer.serverLink.copy",
         [](SavedServerEditorWindowController *d) { d->close(); }},
        {"escape", SavedServerEditorMode::add, "savedServer.editor.add.title",
         [](SavedServerEditorWindowController *d) { QTest::keyClick(d->form()->control(Field::host), Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A QPointer turns null when its object is destroyed, which lets the test see the editor's
        // deletion without touching freed memory.
        QPointer<SavedServerEditorWindowController> shown;
        onNextModal<SavedServerEditorWindowController>([&](SavedServerEditorWindowController *dialog) {
            shown = dialog;
            EXPECT_EQ(dialog->windowTitle(), qtTrId(c.titleKey));
            EXPECT_EQ(dialog->form()->heading()->text(), qtTrId(c.titleKey));
            // The edited draft is still valid, so an empty result comes from the way the editor
            // was closed and not from a refused save.
            textField(*dialog->form(), Field::name)->setText(QStringLiteral("changed"));
            c.close(dialog);
        });
        // The handler captures the case and the pointer by reference; that works because it runs
        // inside this call, within the same turn of the loop.
        EXPECT_FALSE(runEditor(c.mode, validDraft()).has_value());
        // Once closed, the editor goes by itself.
        EXPECT_TRUE(waitFor([&] { return shown.isNull(); }));
    }
}

TEST_F(SavedServerEditor, OpensCentredOnItsParentWindow)
{
    QWidget parent;
    parent.setGeometry(100, 120, 900, 700);
    parent.show();
    // Starts at (0, 0), far from the parent's centre near (549, 469), so the check at the end also
    // fails if the handler never ran.
    QPoint centre;
    onNextModal<SavedServerEditorWindowController>([&](SavedServerEditorWindowController *dialog) {
        // Has to be read before the reject, while the window is still open.
        centre = dialog->frameGeometry().center();
        dialog->reject();
    });
    runEditor(SavedServerEditorMode::add, validDraft(), &parent);
    // The horizontal and vertical offsets are added, so two pixels off in both directions still
    // pass, which leaves room for rounding.
    EXPECT_LE((centre - parent.frameGeometry().center()).manhattanLength(), 4);
}
