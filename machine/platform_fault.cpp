#include "machine/platform_fault.h"

#include <atomic>
#include <cerrno>

namespace {

struct Armed {
    long first;  // the first call that fails, counted from 1; 0 when disarmed
    long last;   // the last one that fails; -1 for good
    int error;
};

Armed g_armed[PLATFORM_CALLS];
// The counts are kept apart from the armed table so that asking costs one
// add; atomics because the audio thread's file reads may ask too.
std::atomic<long> g_calls[PLATFORM_CALLS];

const char *const k_names[PLATFORM_CALLS] = {
    "open", "read", "write", "close", "rename", "flush", "listing", "stat",
};

}  // namespace

const char *platform_call_name(int kind) {
    return kind >= 0 && kind < PLATFORM_CALLS ? k_names[kind] : "?";
}

void platform_fault_arm(int kind, long nth, long times, int error) {
    if (kind < 0 || kind >= PLATFORM_CALLS) return;
    g_calls[kind].store(0);
    if (nth < 1 || times == 0) {
        g_armed[kind] = Armed{0, 0, 0};
        return;
    }
    g_armed[kind] = Armed{nth, times < 0 ? -1 : nth + times - 1, error};
}

void platform_fault_clear() {
    for (int k = 0; k < PLATFORM_CALLS; k++) {
        g_armed[k] = Armed{0, 0, 0};
        g_calls[k].store(0);
    }
}

long platform_fault_count(int kind) {
    return kind >= 0 && kind < PLATFORM_CALLS ? g_calls[kind].load() : 0;
}

int platform_fault(int kind) {
    long n = g_calls[kind].fetch_add(1, std::memory_order_relaxed) + 1;
    const Armed &a = g_armed[kind];
    if (a.first == 0 || n < a.first || (a.last >= 0 && n > a.last)) return 0;
    errno = a.error;
    return a.error;
}
