// Dialogs give the keyboard back to the window that opened them, and file
// panels belong to no window: they close with their context, unless busy
// with a question of their own.
#include "ui/common/DialogFocus.h"
#include "ui/common/FilePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window with two fields, the second focused, shown and active.
struct Opener
{
    Opener()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        second->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QLineEdit *first = new QLineEdit;
    QLineEdit *second = new QLineEdit;
};

bool returnedTo(const Opener &opener)
{
    return QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == &opener.window && QApplication::focusWidget() == opener.second; },
        5000);
}

TEST(DialogFocusTest, TheOpenerHasTheKeyboardBackOnceADialogCloses)
{
    struct Case
    {
        const char *name;
        std::function<QDialog *(Opener &)> open;
        std::function<void(QDialog *)> close;
    };
    const auto messageBox = [](Opener &opener) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sure?"), QStringLiteral("Sure?"),
                                    QMessageBox::Ok | QMessageBox::Cancel, opener.second);
        box->setAttribute(Qt::WA_DeleteOnClose);
        DialogFocus::returnToOpener(box);
        box->open();
        return box;
    };
    const auto applicationModal = [](Opener &opener) {
        auto *dialog = new QDialog(&opener.window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        new QLineEdit(dialog);
        DialogFocus::returnToOpener(dialog);
        dialog->show();
        return static_cast<QDialog *>(dialog);
    };
    const auto panel = [](Opener &opener) {
        QFileDialog *panel = FilePanel::make(QStringLiteral("Open"));
        FilePanel::open(panel, opener.second, &opener.window, [](const QString &) {});
        return static_cast<QDialog *>(panel);
    };
    const Case cases[] = {
        {"message box, accepted", messageBox, [](QDialog *d) { d->accept(); }},
        {"message box, Escape", messageBox, [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"application-modal dialog, rejected", applicationModal, [](QDialog *d) { d->reject(); }},
        {"file panel, Escape", panel, [](QDialog *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }},
        {"file panel, closed", panel, [](QDialog *d) { d->close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opener opener;
        QPointer<QDialog> dialog = c.open(opener);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000));
        c.close(dialog);
        EXPECT_TRUE(returnedTo(opener));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    }
}

// As seen under Orca: the window system gave the focus back to the opener
// while a popup of the dialog (the file name completer) was still open, so the
// widgets never learnt of it; without help the opener stays inactive, and its
// shortcuts and Tab do nothing.
TEST(DialogFocusTest, AnOpenerFocusedWhileAPopupWasOpenIsActivatedForItsWidgetsToo)
{
    Opener opener;
    auto *dialog = new QDialog(&opener.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    new QLineEdit(dialog);
    DialogFocus::returnToOpener(dialog);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000));
    auto *popup = new QMenu(dialog);
    popup->addAction(QStringLiteral("/tmp/upload.txt"));
    popup->popup(dialog->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == popup; }, 5000));

    opener.window.windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == opener.window.windowHandle(); }, 5000));
    popup->close();
    dialog->accept();
    EXPECT_TRUE(returnedTo(opener));
}

TEST(DialogFocusTest, AWindowOrDialogThatTookOverKeepsTheKeyboard)
{
    // The answer opens another alert: that alert keeps the keyboard.
    {
        Opener opener;
        auto *question = new QMessageBox(QMessageBox::Question, QStringLiteral("Q"), QStringLiteral("Q"),
                                         QMessageBox::Ok, &opener.window);
        question->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QMessageBox> next;
        QObject::connect(question, &QDialog::finished, &opener.window, [&] {
            next = new QMessageBox(QMessageBox::Critical, QStringLiteral("Failed"), QStringLiteral("Failed"),
                                   QMessageBox::Ok, &opener.window);
            next->setAttribute(Qt::WA_DeleteOnClose);
            next->open();
        });
        DialogFocus::returnToOpener(question);
        question->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == question; }, 5000));
        question->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return next && QApplication::activeWindow() == next; }, 5000));
        // The opener's turn has come and gone.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), next.data());
        next->accept();
    }
    // The opener went while the dialog was open: closing it touches nothing.
    {
        auto opener = std::make_unique<Opener>();
        auto *orphan = new QDialog;
        orphan->setAttribute(Qt::WA_DeleteOnClose);
        DialogFocus::returnToOpener(orphan, opener->second);
        orphan->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(orphan));
        opener.reset();
        QPointer<QDialog> gone(orphan);
        orphan->reject();
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    }
}

TEST(FilePanelTest, APanelBelongsToNoWindowAndAnswersWhileItsContextLives)
{
    QTemporaryDir dir;
    Opener opener;
    QString chosen = QStringLiteral("unset");
    QFileDialog *panel = FilePanel::make(QStringLiteral("Save"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setDirectory(dir.path());
    FilePanel::open(panel, opener.second, &opener.window, [&](const QString &path) { chosen = path; });
    QPointer<QFileDialog> shown(panel);
    EXPECT_EQ(panel->parentWidget(), nullptr);
    ASSERT_NE(panel->windowHandle(), nullptr);
    EXPECT_EQ(panel->windowHandle()->transientParent(), opener.window.windowHandle());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(FilePanel::openOver(opener.first), panel);
    panel->selectFile(dir.filePath(QStringLiteral("chat.txt")));
    static_cast<QDialog *>(panel)->accept();
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("chat.txt")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 5000));
    EXPECT_EQ(FilePanel::openOver(opener.first), nullptr);

    // Cancel gives an empty path.
    panel = FilePanel::make(QStringLiteral("Save"));
    FilePanel::open(panel, opener.second, &opener.window, [&](const QString &path) { chosen = path; });
    panel->reject();
    EXPECT_EQ(chosen, QString());

    // A panel that is its own context answers once, and can go while open.
    int answers = 0;
    panel = FilePanel::make(QStringLiteral("Folder"));
    FilePanel::open(panel, opener.second, panel, [&](const QString &) { ++answers; });
    panel->reject();
    EXPECT_EQ(answers, 1);
    panel = FilePanel::make(QStringLiteral("Folder"));
    FilePanel::open(panel, opener.second, panel, [&](const QString &) { ++answers; });
    delete panel;
    EXPECT_EQ(answers, 1);

    // The context goes first: the panel closes with it and answers nothing.
    chosen = QStringLiteral("unset");
    auto context = std::make_unique<QObject>();
    panel = FilePanel::make(QStringLiteral("Save"));
    shown = panel;
    FilePanel::open(panel, opener.second, context.get(), [&](const QString &path) { chosen = path; });
    ASSERT_TRUE(panel->isVisible());
    context.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 5000));
    EXPECT_EQ(chosen, QStringLiteral("unset"));
}

// Replacing an existing file asks in a nested event loop of Qt's own: the
// context that goes meanwhile leaves the panel alone, which then answers
// nothing.
TEST(FilePanelTest, APanelAskingItsOwnQuestionOutlivesItsContext)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("chat.txt"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    Opener opener;
    auto context = std::make_unique<QObject>();
    bool answered = false;
    QFileDialog *panel = FilePanel::make(QStringLiteral("Save"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setDirectory(dir.path());
    QPointer<QFileDialog> shown(panel);
    FilePanel::open(panel, opener.second, context.get(), [&](const QString &) { answered = true; });
    panel->selectFile(existing);

    bool asked = false;
    QTimer::singleShot(0, [&] {
        QMessageBox *question = nullptr;
        asked = QTest::qWaitFor(
            [&] {
                question = shown ? shown->findChild<QMessageBox *>() : nullptr;
                return question && question->isVisible();
            },
            5000);
        // The owner goes while the question runs its loop.
        context.reset();
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown.isNull());
        if (question)
            question->button(QMessageBox::Yes)->click();
    });
    static_cast<QDialog *>(panel)->accept();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(answered);
    if (shown && shown->isVisible())
        shown->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 5000));
}

} // namespace
