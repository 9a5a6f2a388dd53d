#pragma once

#include "app/AppDelegate.h"
#include "app/AppKeyboard.h"
#include "app/AppMenuBar.h"

#include <QObject>
#include <QPointer>
#include <memory>

// The application itself: it makes the application delegate, puts the menu
// bar on the main window and a bar over the same items on every other
// window, watches the program's own keys (AppKeyboard), and hands the
// system's file-open events and what other starts of the program pass on to
// the delegate. Nothing else.
class QuillmereApp : public QObject
{
    Q_OBJECT
public:
    explicit QuillmereApp(AppDelegateEnvironment environment = {}, QObject *parent = nullptr);
    ~QuillmereApp() override;

    // The application's names, settings location and translations; call once
    // the QApplication exists and before anything reads settings.
    static void configureApplication();

    AppDelegate &appDelegate() { return *m_appDelegate; }
    SavedServersMenuState &menuState() { return m_appDelegate->menuState(); }
    AppMenuBar *menuBar() const { return m_menuBar; }
    AppKeyboard &keyboard() { return m_keyboard; }

    // Runs the delegate's launch: the main window with its menu bar appears.
    void launch();
    // Links and files from another start of the program (URL texts).
    void openHandedOver(const QStringList &items);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<AppDelegate> m_appDelegate;
    QPointer<AppMenuBar> m_menuBar;
    AppKeyboard m_keyboard;
};
