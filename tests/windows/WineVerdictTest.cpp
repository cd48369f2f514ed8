// Fails on purpose, and is registered as expected to fail: it shows that a test under Wine
// is judged by GoogleTest's own verdict, not by the exit code Wine reports.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(WineVerdict, FailureIsSeen) { EXPECT_EQ(1 + 1, 3) << "this test fails on purpose"; }

// Exits 0 before GoogleTest prints its summary, as a crash under Wine can look.
TEST(WineVerdict, SilentExitIsSeen) {
    if (std::getenv("HALVO_VERDICT_EXIT") != nullptr) std::exit(0);
}

}  // namespace
