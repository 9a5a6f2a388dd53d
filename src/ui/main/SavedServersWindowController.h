#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

// The main window. It has no behaviour of its own beyond holding one content
// at a time: the application delegate switches it between the saved-servers
// list and the connected-server view, and decides whether a close may go on.
// A new title given while the window is active is said by the screen reader,
// once, as the title of a window just activated.
class SavedServersWindowController : public QMainWindow
{
    Q_OBJECT
public:
    // The size where the screen is not known; the smallest size is what the
    // content's layout needs.
    static constexpr QSize defaultContentSize{760, 640};
    // The first size on a screen whose free area (without its panels) is
    // given: as tall as leaves room for the window's frame, up to a height
    // where the connected view's tree, chat and history all read well.
    static QSize defaultContentSizeOn(const QRect &availableGeometry);

    // The free area of the window's screen, which the window, frame and all,
    // keeps to: its least size fits in it, and each time it opens, or its
    // least size makes it taller, it stands wholly on it. The provider stands
    // in for the screen (tests); none: the screen's own.
    QRect availableArea() const;
    void setAvailableAreaProvider(std::function<QRect()> provider);
    // Puts the whole window on the available area, smaller if need be, by the
    // frame its window manager has told, else a frame assumed. Each time the
    // manager tells another frame, the window is placed by it again.
    void placeOnScreen();

    explicit SavedServersWindowController(QWidget *parent = nullptr);

    // Makes `content` the window's content (the window takes it). The previous
    // content is hidden and deleted later, never from inside its own handler.
    // Keyboard focus that was inside the old content moves into the new one.
    void setContentView(QWidget *content);
    QWidget *contentView() const;

    // Asked before the window closes; answering false keeps it open. Without a
    // handler the window closes.
    void setShouldCloseHandler(std::function<bool()> handler);

    // Centres the window on its screen at its current size.
    void center();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Tells the content how much height the screen leaves it, after the
    // current events (a change of font reaches the menu bar too).
    void scheduleContentFit();
    // The content given, or the one shown.
    void fitContentToScreen(QWidget *content = nullptr);
    void followScreen();
    // Places the window again where its manager has told a frame other than
    // the one it was placed by, once the window system has taken it in.
    void scheduleFrameCheck();
    void followToldFrame();
    void focusFirstControl(QWidget *content);
    // The screen reader says this window's (new) title as of a window that
    // has just become active, and forgets what it queued about the old one.
    void presentAsNewlyActive();

    std::function<bool()> m_shouldClose;
    std::function<QRect()> m_availableArea;
    QMetaObject::Connection m_screenArea;
    bool m_contentFitScheduled = false;
    // The frame the manager had told when the window was last placed, or
    // told since; none: none told.
    std::optional<QMargins> m_followedFrame;
    bool m_frameCheckScheduled = false;
};
