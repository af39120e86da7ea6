#include <cassert>
#include <gtest/gtest.h>

namespace {

// The builds that promise asserts must run them: a check that never runs proves nothing.
#ifdef TALVENTO_ASSERTS
TEST(AssertsTest, AnAssertThatFailsEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(assert(sizeof(int) == 0 && "asserts run"), "asserts run");
}
#else
TEST(AssertsTest, AnAssertThatFailsEndsTheProgram)
{
    GTEST_SKIP() << "this build does not promise asserts";
}
#endif

} // namespace
