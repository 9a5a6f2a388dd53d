// GoogleTest entry point for suites that need a Qt application object (event
// loops on worker threads, timers, QSettings, sounds). Built twice: with
// QUILLMERE_TEST_GUI a QApplication, otherwise a QCoreApplication.
#include "platform/Localization.h"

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

int main(int argc, char **argv)
{
    int result = 0;
    {
        TestApplication app(argc, argv);
        TestApplication::setOrganizationName(QStringLiteral("QuillmereTests"));
        TestApplication::setApplicationName(QStringLiteral("QuillmereTests"));
        Localization::install();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // Qt Multimedia 6.4 tears its PulseAudio connection down in an exit handler
    // that now and then aborts in pa_operation_cancel(); the verdict is known by
    // now, so leave without running exit handlers.
    std::fflush(nullptr);
    std::_Exit(result);
}
