// GoogleTest entry point for suites that need a Qt application object (event
// loops on worker threads, timers, QSettings, sounds). Built twice: with
// QUILLMERE_TEST_GUI a QApplication, otherwise a QCoreApplication.
#include "Localization.h"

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
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("QuillmereTests"));
    TestApplication::setApplicationName(QStringLiteral("QuillmereTests"));
    Localization::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
