// The program's entry: one running instance per settings file, which opens
// the main window and whatever .tt files and tt:// links it is given.
#include "app/QuillmereApp.h"
#include "app/SingleInstanceChannel.h"
#include "app/TerminationRequests.h"
#include "platform/SpokenText.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QtDebug>
#include <cstdio>
#include <cstdlib>

namespace {

// Said before any window exists, so the message box is the whole of this
// start: the screen reader reads it as it appears. It runs the only event
// loop this start has, in main(), under no window that anything takes away.
// What the start was asked to open is named, in the log and in the message:
// it ends without it.
void tellNotStarted(const QString &logLine, const QString &message, const QString &detail, const QStringList &items)
{
    const QStringList names = SingleInstanceChannel::itemNames(items);
    QString line = logLine;
    QString informative = detail;
    if (!names.isEmpty()) {
        line += QStringLiteral(" Not opened: %1.").arg(names.join(QStringLiteral(", ")));
        informative = SpokenText::joined(
            {detail, SpokenText::format(qtTrId("app.alert.notOpened"), {names.join(QStringLiteral(", "))})});
    }
    qWarning().noquote() << line;
    QMessageBox box(QMessageBox::Warning, qtTrId("app.name"), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    // A link's text is never taken for markup.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.exec();
}

void tellAlreadyRunningAndNotAnswering(const QStringList &items)
{
    tellNotStarted(QStringLiteral("Quillmere is already running on these settings (\"%1\") and does not answer; "
                                  "this start ends.")
                       .arg(SingleInstanceChannel::defaultLockPath()),
                   qtTrId("app.alert.alreadyRunning"), qtTrId("app.alert.alreadyRunning.detail"), items);
}

// Another session's copy (another runtime folder) holds the lock, and its
// socket is not where this start looks.
void tellAlreadyRunningAndUnreachable(const QStringList &items, const QString &socketPath)
{
    tellNotStarted(QStringLiteral("Quillmere is already running on these settings (\"%1\"), but this start cannot "
                                  "reach it: no copy listens at \"%2\" (it may run with another runtime folder); "
                                  "this start ends.")
                       .arg(SingleInstanceChannel::defaultLockPath(), socketPath),
                   qtTrId("app.alert.unreachable"), qtTrId("app.alert.unreachable.detail"), items);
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
            tellAlreadyRunningAndNotAnswering(items);
            return 1;
        case SingleInstanceChannel::Start::unreachable:
            tellAlreadyRunningAndUnreachable(items, channel.socketPath());
            return 1;
        case SingleInstanceChannel::Start::running:
            break;
        }

        QuillmereApp app;
        QObject::connect(&channel, &SingleInstanceChannel::itemsReceived, &app, &QuillmereApp::openHandedOver);
        app.launch();
        // As the loop ends the channel stops taking hand-overs: a start from
        // then on waits for this copy to end and runs with its own links.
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
