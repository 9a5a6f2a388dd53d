// Leaks on purpose: in a sanitizer build this suite must fail, which shows that
// the test entry point runs the leak check although it leaves with _Exit.
#include <gtest/gtest.h>

#include <cstring>

namespace {

char *volatile forgotten = nullptr;

} // namespace

TEST(LeakCheck, ThisSuiteFailsInASanitizerBuild)
{
    forgotten = new char[64];
    std::memset(forgotten, 1, 64);
    forgotten = nullptr; // the only pointer to the block is gone
    SUCCEED();
}
