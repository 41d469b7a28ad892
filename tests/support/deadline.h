// How long a test waits for another process (Xvfb, a window manager, the
// port, a child, the audio device's thread, a file one of them makes) before
// it calls the wait failed. The wait asks for the condition it needs as
// often as it likes and gives up only at the deadline: 120 s, which a
// sanitizer build on a machine loaded to three times its cores meets.
// DO2_TEST_TIME_SCALE=N (a number of 1 or more) multiplies the deadline and
// every time bound of the suite's child runs, for a machine or build slower
// still (give ctest a --timeout to match).
#pragma once

#include <functional>

// The factor DO2_TEST_TIME_SCALE names; 1 when it is not set, is no number
// or is below 1.
double test_time_scale();
// A time bound of the suite, `ms` milliseconds or `s` seconds, times that
// factor.
int test_scaled_ms(int ms);
unsigned test_scaled_s(unsigned s);
// The deadline of a wait for another process, in milliseconds.
int test_deadline_ms();

// Asks `done` every `step_ms` milliseconds until it says yes (true) or
// `deadline_ms` have passed (false); it is asked once more at the deadline,
// so that a condition met while the wait slept is not missed.
bool wait_until(const std::function<bool()> &done, int step_ms = 20, int deadline_ms = test_deadline_ms());
