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

} // namespace
