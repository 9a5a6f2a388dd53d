// GoogleTest entry point for suites that need a Qt application object (event
// loops on worker threads, timers, QSettings, sounds). Built three times: with
// QUILLMERE_TEST_GUI a QApplication, otherwise a QCoreApplication; with
// QUILLMERE_TEST_ACCESSIBLE as well, a QApplication whose accessibility
// notifications are recorded (see AccessibleEventLog.h).
#include "platform/Localization.h"

#ifdef QUILLMERE_TEST_ACCESSIBLE
#include "support/AccessibleEventLog.h"
#endif

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#ifdef QUILLMERE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_LEAK_CHECK 1
#endif
#endif
#ifdef QUILLMERE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    int result = 0;
#ifdef QUILLMERE_TEST_ACCESSIBLE
    AccessibleEventLog::prepareApplication();
#endif
    {
        TestApplication app(argc, argv);
#ifdef QUILLMERE_TEST_ACCESSIBLE
        AccessibleEventLog::startRecording();
#endif
        TestApplication::setOrganizationName(QStringLiteral("QuillmereTests"));
        // One application name per suite, so that suites running side by side
        // keep their data (the audio log among it) in folders of their own.
        TestApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName());
        Localization::install();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
#ifdef QUILLMERE_LEAK_CHECK
    // _Exit skips the sanitizer's own leak check at exit; run it now. It ends
    // the process with a failure when it finds a leak.
    __lsan_do_leak_check();
#endif
    // Qt Multimedia 6.4 tears its PulseAudio connection down in an exit handler
    // that now and then aborts in pa_operation_cancel(); the verdict is known by
    // now, so leave without running exit handlers.
    std::fflush(nullptr);
    std::_Exit(result);
}
