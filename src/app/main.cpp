// The program's entry: one running instance per settings file, which opens
// the main window and whatever .tt files and tt:// links it is given.
#include "app/QuillmereApp.h"
#include "app/SingleInstanceChannel.h"
#include "app/TerminationRequests.h"

#include <QApplication>
#include <QMessageBox>
#include <QtDebug>
#include <cstdio>
#include <cstdlib>

namespace {

// Said before any window exists, so the message box is the whole of this
// start: the screen reader reads it as it appears. It runs the only event
// loop this start has, in main(), under no window that anything takes away.
void tellAlreadyRunningAndNotAnswering()
{
    qWarning().noquote() << QStringLiteral("Quillmere is already running on these settings (\"%1\") and does not "
                                           "answer; this start ends.")
                                .arg(SingleInstanceChannel::defaultLockPath());
    QMessageBox box(QMessageBox::Warning, qtTrId("app.name"), qtTrId("app.alert.alreadyRunning"), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(qtTrId("app.alert.alreadyRunning.detail"));
    box.exec();
}

} // namespace

int main(int argc, char **argv)
{
    int result = 0;
    {
        QApplication application(argc, argv);
        QuillmereApp::configureApplication();
        // A termination request from outside quits like the user does.
        TerminationRequests termination;

        // A second start hands its links and files to the running program and
        // ends; one that cannot, while the running program holds the settings,
        // says so and ends rather than write the same settings beside it.
        QStringList items;
        for (const QUrl &url : AppDelegate::commandLineURLs(QCoreApplication::arguments()))
            items.append(url.toString(QUrl::FullyEncoded));
        SingleInstanceChannel channel(SingleInstanceChannel::defaultSocketPath(),
                                      SingleInstanceChannel::defaultLockPath());
        switch (channel.start(items)) {
        case SingleInstanceChannel::Start::handedOver:
            return 0;
        case SingleInstanceChannel::Start::notAnswering:
            tellAlreadyRunningAndNotAnswering();
            return 1;
        case SingleInstanceChannel::Start::running:
            break;
        }

        QuillmereApp app;
        QObject::connect(&channel, &SingleInstanceChannel::itemsReceived, &app, &QuillmereApp::openHandedOver);
        app.launch();
        result = application.exec();
        if (!app.appDelegate().applicationWillTerminate()) {
            // The session's queue did not answer in time: leave without waiting for it.
            std::fflush(nullptr);
            std::_Exit(result);
        }
    }
    // Qt Multimedia 6.4 may abort in its PulseAudio exit handler; everything is saved by now.
    std::fflush(nullptr);
    std::_Exit(result);
}
