#include "tests/support/deadline.h"

#include <chrono>
#include <cstdlib>
#include <thread>

double test_time_scale() {
    const char *text = std::getenv("DO2_TEST_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char *end = nullptr;
    const double scale = std::strtod(text, &end);
    // A factor below 1 would cut the deadline under what a loaded sanitizer
    // build needs; one too large for the clock is taken as large as it holds.
    if (end == text || *end != '\0' || !(scale >= 1.0)) return 1.0;
    return scale < 1000.0 ? scale : 1000.0;
}

int test_scaled_ms(int ms) { return (int)(ms * test_time_scale()); }

unsigned test_scaled_s(unsigned s) { return (unsigned)(s * test_time_scale()); }

int test_deadline_ms() { return test_scaled_ms(120000); }

bool wait_until(const std::function<bool()> &done, int step_ms, int deadline_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
}
