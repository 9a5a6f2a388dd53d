// The program's entry: one running instance per user, which opens the main
// window and whatever .tt files and tt:// links it is given.
#include "app/QuillmereApp.h"
#include "app/SingleInstanceChannel.h"
#include "app/TerminationRequests.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    int result = 0;
    {
        QApplication application(argc, argv);
        QuillmereApp::configureApplication();

        // A second start hands its links and files to the running program and ends.
        QStringList items;
        for (const QUrl &url : AppDelegate::commandLineURLs(QCoreApplication::arguments()))
            items.append(url.toString(QUrl::FullyEncoded));
        SingleInstanceChannel channel;
        if (channel.handOver(items))
            return 0;
        if (!channel.listen() && channel.handOver(items))
            return 0;

        // A termination request from outside quits like the user does.
        TerminationRequests termination;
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
