// The switch that fails host calls on purpose: which calls of a kind fail,
// with what cause, and that kinds are counted and armed apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "machine/platform_fault.h"

namespace {

// Six calls of one kind after arming it; 'x' where the call fails.
std::string pattern(long nth, long times) {
    platform_fault_clear();
    platform_fault_arm(PLATFORM_CALL_READ, nth, times, EIO);
    std::string out;
    for (int i = 0; i < 6; i++) out += platform_fault(PLATFORM_CALL_READ) == 0 ? '.' : 'x';
    return out;
}

TEST(PlatformFault, FailsTheCallsArmed) {
    struct Case {
        long nth, times;
        const char *calls;
    } const cases[] = {
        {1, 1, "x....."}, {3, 1, "..x..."}, {2, 2, ".xx..."}, {4, -1, "...xxx"},
        {1, -1, "xxxxxx"}, {7, 1, "......"}, {0, 1, "......"}, {2, 0, "......"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pattern(c.nth, c.times), c.calls) << "call " << c.nth << ", " << c.times << " times";
    platform_fault_clear();
}

TEST(PlatformFault, GivesItsCauseAndKeepsKindsApart) {
    platform_fault_clear();
    platform_fault_arm(PLATFORM_CALL_RENAME, 2, 1, EXDEV);
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), 0);
    EXPECT_EQ(platform_fault(PLATFORM_CALL_STAT), 0);  // another kind counts on its own
    errno = 0;
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), EXDEV);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(platform_fault_count(PLATFORM_CALL_RENAME), 2);
    EXPECT_EQ(platform_fault_count(PLATFORM_CALL_STAT), 1);
    // Arming again starts the count afresh; clearing disarms.
    platform_fault_arm(PLATFORM_CALL_RENAME, 1, -1, EIO);
    EXPECT_EQ(platform_fault_count(PLATFORM_CALL_RENAME), 0);
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), EIO);
    platform_fault_clear();
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), 0);
    EXPECT_STREQ(platform_call_name(PLATFORM_CALL_LISTING), "listing");
    EXPECT_STREQ(platform_call_name(PLATFORM_CALLS), "?");
}

}  // namespace
