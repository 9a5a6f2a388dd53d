#include "platform/Localization.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(Localization, CompiledTextsAreFoundById)
{
    int argc = 1;
    char name[] = "i18n_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Localization::install();
    EXPECT_EQ(qtTrId("app.name"), QStringLiteral("Quillmere"));
    // An unknown id comes back as itself, which is what the key check guards against.
    EXPECT_EQ(qtTrId("no.such.key"), QStringLiteral("no.such.key"));
}
