#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Suites run side by side in one test environment: each keeps its data (the
// audio log among it) in a folder named after itself, so that one suite
// clearing its log never wipes another's lines.
TEST(TestEntryPoint, EachSuiteKeepsItsDataInAFolderOfItsOwn)
{
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("platform_tests"));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                    .endsWith(QStringLiteral("/QuillmereTests/platform_tests")))
        << QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString();
}
