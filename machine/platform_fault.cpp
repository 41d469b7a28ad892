#include "machine/platform_fault.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {

struct Armed {
    long first;  // the first call that fails, counted from 1; 0 when disarmed
    long last;   // the last one that fails; -1 for good
    int error;
};

Armed g_armed[PLATFORM_CALLS];
// The kind whose calls' places are kept, and where.
int g_traced_kind = -1;
const void **g_sites;
long g_site_capacity;
// Flushes counted and not made (platform_fault_count_flushes_only).
std::atomic<int> g_flushes_counted_only;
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
    g_traced_kind = -1;
    g_sites = nullptr;
    g_site_capacity = 0;
}

long platform_fault_count(int kind) {
    return kind >= 0 && kind < PLATFORM_CALLS ? g_calls[kind].load() : 0;
}

namespace {

// The place of a call: the ask's own address and the callers above it, so
// that the file layer's one ask for all its callers (a listing, a look in
// the read open) tells them apart; one value for the whole chain.
const void *place_of(const void *site) {
    enum { FRAMES = 6 };
    void *frames[FRAMES];
    const int n = backtrace(frames, FRAMES);
    uintptr_t h = (uintptr_t)site;
    for (int i = 2; i < n; ++i) h = h * 1099511628211ull ^ (uintptr_t)frames[i];
    return (const void *)h;
}

int ask(int kind, const void *site) {
    long n = g_calls[kind].fetch_add(1, std::memory_order_relaxed) + 1;
    if (kind == g_traced_kind && n <= g_site_capacity) g_sites[n - 1] = place_of(site);
    const Armed &a = g_armed[kind];
    if (a.first == 0 || n < a.first || (a.last >= 0 && n > a.last)) return 0;
    errno = a.error;
    return a.error;
}

}  // namespace

void platform_fault_trace(int kind, const void **sites, long capacity) {
    g_traced_kind = sites != nullptr ? kind : -1;
    g_sites = sites;
    g_site_capacity = sites != nullptr ? capacity : 0;
}

void platform_fault_count_flushes_only(int on) { g_flushes_counted_only.store(on != 0); }

int platform_fault_fsync(int fd) { return g_flushes_counted_only.load(std::memory_order_relaxed) ? 0 : fsync(fd); }

__attribute__((noinline)) int platform_fault(int kind) { return ask(kind, __builtin_return_address(0)); }

__attribute__((noinline)) int platform_fault_stream(int kind, FILE *f) {
    const int error = ask(kind, __builtin_return_address(0));
    if (error == 0 || f == nullptr || kind == PLATFORM_CALL_CLOSE) return error;
#if defined(__GLIBC__)
    f->_flags |= _IO_ERR_SEEN;
#elif defined(__APPLE__)
    f->_flags |= __SERR;
#endif
    errno = error;
    return error;
}

__attribute__((noinline)) int platform_fault_fclose(FILE *f) {
    const int error = ask(PLATFORM_CALL_CLOSE, __builtin_return_address(0));
    const int result = std::fclose(f);
    if (error == 0) return result;
    errno = error;
    return EOF;
}

__attribute__((noinline)) int platform_fault_close(int fd) {
    const int error = ask(PLATFORM_CALL_CLOSE, __builtin_return_address(0));
    const int result = close(fd);
    if (error == 0) return result;
    errno = error;
    return -1;
}

namespace {

struct Cause {
    const char *name;
    int value;
};
const Cause k_causes[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS},   {"EPERM", EPERM},
    {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"ESTALE", ESTALE},
};

}  // namespace

int platform_fault_arm_text(const char *text) {
    char kind_name[16];
    long nth = 0, times = 0;
    char cause[16];
    if (text == nullptr || std::sscanf(text, "%15[a-z]:%ld:%ld:%15[A-Z0-9]", kind_name, &nth, &times, cause) != 4)
        return -1;
    int kind = 0;
    while (kind < PLATFORM_CALLS && std::strcmp(k_names[kind], kind_name) != 0) ++kind;
    int error = 0;
    for (const Cause &c : k_causes)
        if (std::strcmp(c.name, cause) == 0) error = c.value;
    if (error == 0 && cause[0] >= '0' && cause[0] <= '9') error = std::atoi(cause);
    if (kind == PLATFORM_CALLS || error <= 0 || nth < 0) return -1;
    platform_fault_arm(kind, nth, times, error);
    return 0;
}

void platform_fault_counts(char *out, int size) {
    int used = 0;
    out[0] = '\0';
    for (int k = 0; k < PLATFORM_CALLS && used >= 0 && used < size; k++)
        used +=
            std::snprintf(out + used, (size_t)(size - used), "%s%s %ld", k ? " " : "", k_names[k], g_calls[k].load());
}
