#include "ui/main/SavedServersWindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A content with a label-like first widget and two fields.
QWidget *makeContent(const QString &name)
{
    auto *content = new QWidget;
    content->setObjectName(name);
    auto *layout = new QVBoxLayout(content);
    auto *field = new QLineEdit(content);
    field->setObjectName(name + QStringLiteral(".field"));
    layout->addWidget(field);
    layout->addWidget(new QPushButton(QStringLiteral("OK"), content));
    return content;
}

TEST(SavedServersWindowControllerTest, SwitchingContentRetiresTheOldOneLaterAndMovesTheFocusIntoTheNew)
{
    SavedServersWindowController window;
    EXPECT_EQ(window.size(), SavedServersWindowController::defaultContentSize);

    QPointer<QWidget> first = makeContent(QStringLiteral("list"));
    window.setContentView(first);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *firstField = first->findChild<QLineEdit *>();
    firstField->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstField->hasFocus(); }));

    QPointer<QWidget> second = makeContent(QStringLiteral("session"));
    window.setContentView(second);
    EXPECT_EQ(window.contentView(), second.data());
    // Never deleted from under a handler that may still run: hidden now, gone later.
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    auto *secondField = second->findChild<QLineEdit *>();
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondField->hasFocus(); }));

    // The same content again changes nothing.
    window.setContentView(second);
    EXPECT_EQ(window.contentView(), second.data());
    EXPECT_TRUE(secondField->hasFocus());
}

TEST(SavedServersWindowControllerTest, ARetiredContentGoesWithTheWindowWhenNoEventLoopCameRound)
{
    auto window = std::make_unique<SavedServersWindowController>();
    QPointer<QWidget> first = makeContent(QStringLiteral("session"));
    window->setContentView(first);
    window->setContentView(makeContent(QStringLiteral("list")));
    ASSERT_FALSE(first.isNull());
    // Its owner may go before deferred deletions run (a quit); the old content
    // must not outlive what it refers to.
    window.reset();
    EXPECT_TRUE(first.isNull());
}

TEST(SavedServersWindowControllerTest, TheCloseHandlerDecidesWhetherTheWindowCloses)
{
    SavedServersWindowController window;
    window.setContentView(makeContent(QStringLiteral("list")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    int asked = 0;
    bool allow = false;
    window.setShouldCloseHandler([&] {
        ++asked;
        return allow;
    });
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    allow = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 2);
    // Closing hides; the window itself stays for the next showing.
    window.show();
    EXPECT_TRUE(window.isVisible());
}

// A content that puts the focus where it wants once shown, as the connected
// view gives it to its tree.
class ChoosingContent : public QWidget
{
public:
    ChoosingContent()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QPushButton(QStringLiteral("First"), this));
        chosen = new QLineEdit(this);
        layout->addWidget(chosen);
    }
    QLineEdit *chosen = nullptr;

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        chosen->setFocus(Qt::OtherFocusReason);
    }
};

// The content changes while the window is not active (a server file or a
// link opened from another program, or from another of this program's
// windows): the window's own focus moves into the new content, to the
// control the content chose or else its first one, and the window is not
// brought forward for it.
TEST(SavedServersWindowControllerTest, AContentChangedInAnInactiveWindowGetsTheWindowsOwnFocus)
{
    const struct
    {
        const char *name;
        bool otherWindowOfOursActive;
        bool contentChooses;
    } cases[] = {
        {"another program active, the content chooses", false, true},
        {"another program active, the first control", false, false},
        {"another of our windows active, the content chooses", true, true},
        {"another of our windows active, the first control", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SavedServersWindowController window;
        window.setContentView(makeContent(QStringLiteral("list")));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto *oldField = window.contentView()->findChild<QLineEdit *>();
        oldField->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return oldField->hasFocus(); }));

        QLineEdit other;
        if (c.otherWindowOfOursActive) {
            other.show();
            QApplication::setActiveWindow(&other);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            other.setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasFocus(); }));
        } else {
            QApplication::setActiveWindow(nullptr);
        }
        ASSERT_FALSE(window.isActiveWindow());
        ASSERT_EQ(window.focusWidget(), oldField);

        QWidget *expected = nullptr;
        if (c.contentChooses) {
            auto *content = new ChoosingContent;
            expected = content->chosen;
            window.setContentView(content);
        } else {
            QWidget *content = makeContent(QStringLiteral("session"));
            expected = content->findChild<QLineEdit *>();
            window.setContentView(content);
        }
        // The content shows, then the window looks where its focus went.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == expected; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(window.focusWidget(), expected);
        // Nothing is taken from the window the user is in.
        EXPECT_FALSE(window.isActiveWindow());
        if (c.otherWindowOfOursActive) {
            EXPECT_TRUE(other.hasFocus());
        }
    }
}

} // namespace
