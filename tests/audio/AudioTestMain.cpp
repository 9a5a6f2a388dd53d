#include "Localization.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The audio log's queue and the device lists need a running application
// object; the preset titles need the translations.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Localization::install();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
