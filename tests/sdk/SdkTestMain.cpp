#include <QCoreApplication>
#include <gtest/gtest.h>

// The in-process server and the SDK run Qt event loops on their own threads,
// which needs an application object.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
