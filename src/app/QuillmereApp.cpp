/*
 * Wires the application delegate to the menu bars, the keyboard watcher and the system's events.
 * The static setup comes first, then the constructor installs the factories and filters, and
 * launch() starts the delegate. Links and files arrive by two ways, a file-open event or another
 * start's item list, and both end as URLs at the delegate.
 */
#include "app/QuillmereApp.h"

#include "app/AppMenuBar.h"
#include "platform/Localization.h"
#include "ui/common/AccessibleComboValue.h"
#include "ui/common/AccessibleLineEdit.h"
#include "ui/common/AccessibleTextFocusOrder.h"
#include "ui/common/WheelNeedsFocus.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QTimer>

QuillmereApp::QuillmereApp(AppDelegateEnvironment environment, QObject *parent)
    : QObject(parent), m_appDelegate(std::make_unique<AppDelegate>(std::move(environment)))
{
    // The factories capture this and use m_menuBar and m_keyboard, so they must not be called
    // after this object is gone. The shortcuts reach the keyboard watcher only once the main bar
    // is made.
    m_appDelegate->setMenuBarFactory([this](QWidget *window) {
        m_menuBar = new AppMenuBar(*m_appDelegate, m_appDelegate->menuState(), window);
        // AppMenuBar must keep an action under this key, because its shortcut is read without a
        // test.
        m_keyboard.setCommandShortcuts(m_menuBar->shortcuts(),
                                       m_menuBar->action(QStringLiteral("closeKeyWindow"))->shortcut());
        return m_menuBar.data();
    });
    m_appDelegate->setWindowMenuBarFactory([this](QWidget *window) -> QMenuBar * {
        // m_menuBar is a QPointer: before the main bar exists, and after it is destroyed, other
        // windows get no bar.
        return m_menuBar ? m_menuBar->makeMenuBar(window) : nullptr;
    });
    connect(&m_keyboard, &AppKeyboard::typedTextKept, m_appDelegate.get(), &AppDelegate::announceTypedTextKept);
    if (qApp) {
        qApp->installEventFilter(this);
        // Qt runs the filter installed last first, so the keyboard watcher sees an event before
        // this object does.
        qApp->installEventFilter(&m_keyboard);
    }
    // Where Qt's own text fields and combo boxes leave the screen reader
    // without a name or a value, or their text short of its last character.
    AccessibleTextFocusOrder::install();
    AccessibleComboValue::install();
    AccessibleLineEdit::install();
    // Scrolling a window past a slider or a pop-up never changes it.
    WheelNeedsFocus::install();
}

QuillmereApp::~QuillmereApp()
{
    // Done before the members are destroyed, so no event reaches the keyboard watcher or the
    // delegate halfway through. qApp is null if the application object went first.
    if (qApp) {
        qApp->removeEventFilter(&m_keyboard);
        qApp->removeEventFilter(this);
    }
}

void QuillmereApp::configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmere"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tolvark.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    // Must come before the display name is looked up: without a loaded translation qtTrId returns
    // the id itself, "app.name".
    Localization::install();
    QGuiApplication::setApplicationDisplayName(qtTrId("app.name"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

void QuillmereApp::launch()
{
    m_appDelegate->applicationDidFinishLaunching();
}

void QuillmereApp::openHandedOver(const QStringList &items)
{
    QList<QUrl> urls;
    for (const QString &item : items) {
        // The items must be URL texts. A bare path such as /tmp/a.tt has no scheme, so
        // isLocalFile() is false and it is skipped.
        const QUrl url(item, QUrl::StrictMode);
        // Only links and local files; anything else from the socket is ignored.
        if (url.isValid() && (url.scheme().compare(QStringLiteral("tt"), Qt::CaseInsensitive) == 0 || url.isLocalFile()))
            urls.append(url);
    }
    // Later, outside the socket's handler: opening may run a modal dialog.
    QPointer<AppDelegate> delegate(m_appDelegate.get());
    // Posted even when no URL is left, so a plain second start still reaches the delegate, with an
    // empty list. The timer is dropped if this object goes first.
    QTimer::singleShot(0, this, [delegate, urls] {
        if (delegate)
            delegate->openHandedOverURLs(urls);
    });
}

bool QuillmereApp::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on qApp sees the events of every object in its thread, so the receiver is tested as
    // well as the type.
    if (event->type() == QEvent::FileOpen && watched == qApp) {
        const auto *open = static_cast<QFileOpenEvent *>(event);
        // Falls back to the file path when the event carries no URL, so the delegate gets a URL in
        // both cases.
        const QUrl url = open->url().isEmpty() ? QUrl::fromLocalFile(open->file()) : open->url();
        m_appDelegate->openURLs({url});
        // Ends the event here; the application object does not handle it again.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
