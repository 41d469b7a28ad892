#include "machine/platform_fault.h"
#include "machine/platform_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

#include <string>

namespace {

struct Armed {
    long first;  // the first call that fails, counted from 1; 0 when disarmed
    long last;   // the last one that fails; -1 for good
    int error;   // the cause the ask gives; 0 where the host's own call fails
    bool host;   // the call is made and fails in the host (platform_fault_arm_host)
};

Armed g_armed[PLATFORM_CALLS];
// The kind whose calls' places are kept, and where.
int g_traced_kind = -1;
const void **g_sites;
long g_site_capacity;
// The kinds whose asks are recorded, and their record.
unsigned g_recorded_kinds;
std::string g_record;
// Flushes counted and not made (platform_fault_count_flushes_only).
std::atomic<int> g_flushes_counted_only;
// Called after each flush made (platform_fault_after_flush).
void (*g_after_flush)();
// The counts are kept apart from the armed table so that asking costs one
// add; atomics because the audio thread's file reads may ask too.
std::atomic<long> g_calls[PLATFORM_CALLS];

const char *const k_names[PLATFORM_CALLS] = {
    "open", "read", "write", "close", "rename", "flush", "listing", "stat", "mode", "group", "acl",
};

}  // namespace

const char *platform_call_name(int kind) {
    return kind >= 0 && kind < PLATFORM_CALLS ? k_names[kind] : "?";
}

void platform_fault_arm(int kind, long nth, long times, int error) {
    if (kind < 0 || kind >= PLATFORM_CALLS) return;
    g_calls[kind].store(0);
    if (nth < 1 || times == 0) {
        g_armed[kind] = Armed{0, 0, 0, false};
        return;
    }
    g_armed[kind] = Armed{nth, times < 0 ? -1 : nth + times - 1, error, false};
}

void platform_fault_arm_host(int kind, long nth, long times) {
    platform_fault_arm(kind, nth, times, 0);
    if (kind >= 0 && kind < PLATFORM_CALLS && g_armed[kind].first != 0) g_armed[kind].host = true;
}

void platform_fault_clear() {
    for (int k = 0; k < PLATFORM_CALLS; k++) {
        g_armed[k] = Armed{0, 0, 0, false};
        g_calls[k].store(0);
    }
    g_traced_kind = -1;
    g_sites = nullptr;
    g_site_capacity = 0;
    g_recorded_kinds = 0;
    g_record.clear();
    g_after_flush = nullptr;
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

// 0 to make the call, else the cause to fail it with; *host (when given)
// tells a call armed to fail in the host itself, which the ask makes.
int ask(int kind, const void *site, const char *path = nullptr, bool *host = nullptr) {
    long n = g_calls[kind].fetch_add(1, std::memory_order_relaxed) + 1;
    if (kind == g_traced_kind && n <= g_site_capacity) g_sites[n - 1] = place_of(site);
    if (g_recorded_kinds & (1u << kind)) {
        g_record += k_names[kind];
        if (path != nullptr) (g_record += ' ') += path;
        g_record += '\n';
    }
    const Armed &a = g_armed[kind];
    if (a.first == 0 || n < a.first || (a.last >= 0 && n > a.last)) return 0;
    if (a.host) {
        if (host != nullptr) *host = true;
        return 0;
    }
    errno = a.error;
    return a.error;
}

// The stream's descriptor replaced by an end of a pipe that takes no call of
// the kind (a read from the end that writes, a write to the end that reads),
// and what the stream holds in its buffer dropped (a seek may have read
// ahead), so that the call reaches the host: its own call fails with EBADF,
// the stream's error indicator set by the host as for any failing call. The
// stream's close releases the descriptor.
void fail_in_host(int kind, FILE *f) {
    int ends[2];
    const int saved = errno;
    if (pipe(ends) != 0) {
        errno = saved;
        return;
    }
    dup2(kind == PLATFORM_CALL_READ ? ends[1] : ends[0], fileno(f));
    close(ends[0]);
    close(ends[1]);
#if defined(__GLIBC__)
    __fpurge(f);
#elif defined(__APPLE__)
    fpurge(f);
#endif
    errno = saved;
}

}  // namespace

void platform_fault_trace(int kind, const void **sites, long capacity) {
    g_traced_kind = sites != nullptr ? kind : -1;
    g_sites = sites;
    g_site_capacity = sites != nullptr ? capacity : 0;
}

void platform_fault_count_flushes_only(int on) { g_flushes_counted_only.store(on != 0); }

namespace {

// The flush made for the last ask, named in its line of the record (the
// ask's, which comes just before it on the same thread): "flush <path>"
// becomes "flush <path> (fsync)".
void record_made(const char *call) {
    if ((g_recorded_kinds & (1u << PLATFORM_CALL_FLUSH)) == 0 || g_record.empty()) return;
    g_record.pop_back();
    ((g_record += " (") += call) += ")\n";
}

// A flush counted and not made still takes its descriptor as the host's
// would: one that is not open fails with EBADF.
int counted(int fd) {
    if (fcntl(fd, F_GETFD) != -1) return 0;
    errno = EBADF;
    return -1;
}

// A flush's result as the host gave it, the hook told first that it was
// made.
int made(int result) {
    const int error = errno;
    if (g_after_flush != nullptr) g_after_flush();
    errno = error;
    return result;
}

}  // namespace

int platform_fault_fsync(int fd) {
    record_made("fsync");
    return g_flushes_counted_only.load(std::memory_order_relaxed) ? counted(fd) : made(fsync(fd));
}

int platform_fault_syncfs(int fd) {
#if defined(__linux__)
    record_made("syncfs");
    return g_flushes_counted_only.load(std::memory_order_relaxed) ? counted(fd) : made(syncfs(fd));
#else
    record_made("fsync");
    return g_flushes_counted_only.load(std::memory_order_relaxed) ? counted(fd) : made(fsync(fd));
#endif
}

void platform_fault_after_flush(void (*hook)()) { g_after_flush = hook; }

__attribute__((noinline)) int platform_fault(int kind) { return ask(kind, __builtin_return_address(0)); }

__attribute__((noinline)) int platform_fault_on(int kind, const char *path) {
    return ask(kind, __builtin_return_address(0), path);
}

void platform_fault_record(unsigned kinds) {
    g_recorded_kinds = kinds;
    g_record.clear();
}

const char *platform_fault_recorded() { return g_record.c_str(); }

__attribute__((noinline)) int platform_fault_stream(int kind, FILE *f) {
    bool host = false;
    const int error = ask(kind, __builtin_return_address(0), nullptr, &host);
    if (host && f != nullptr && (kind == PLATFORM_CALL_READ || kind == PLATFORM_CALL_WRITE)) fail_in_host(kind, f);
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
// The errno names the switch takes, among them every cause the port's lines
// tell apart (a name too long, a folder not empty, a rename across file
// systems, a mount in the way, a damaged file system's own); any other is
// given by its number.
const Cause k_causes[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS},   {"EPERM", EPERM},
    {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"ESTALE", ESTALE},
    {"ENAMETOOLONG", ENAMETOOLONG}, {"ENOTEMPTY", ENOTEMPTY}, {"EXDEV", EXDEV}, {"EBUSY", EBUSY},
    {"EBADMSG", EBADMSG},
#ifdef EUCLEAN
    {"EUCLEAN", EUCLEAN},
#endif
};

}  // namespace

namespace {

// What a number part of the switch reads as.
enum Whole { WHOLE_READ, WHOLE_NONE, WHOLE_TOO_LARGE };

// A whole decimal number of the text from `from` to `to`, from `least` to
// `most`, into *out: WHOLE_NONE for anything else (no digits, other
// characters, below `least`), WHOLE_TOO_LARGE for one past `most`, however
// many digits it has.
Whole read_whole(const char *from, const char *to, long least, long most, long *out) {
    const char *p = from;
    const bool negative = p < to && *p == '-';
    if (negative) ++p;
    if (p == to) return WHOLE_NONE;
    long v = 0;
    bool over = false;
    for (; p < to; ++p) {
        if (*p < '0' || *p > '9') return WHOLE_NONE;
        const int digit = *p - '0';
        if (over || v > (most - digit) / 10)
            over = true;
        else
            v = v * 10 + digit;
    }
    if (negative) v = -v;
    if ((negative && over) || v < least) return WHOLE_NONE;
    if (over) return WHOLE_TOO_LARGE;
    *out = v;
    return WHOLE_READ;
}

// Whether the text from `from` to `to` is `name`.
bool part_is(const char *from, const char *to, const char *name) {
    const size_t len = (size_t)(to - from);
    return std::strlen(name) == len && std::strncmp(name, from, len) == 0;
}

// "<label> "<part>" <what>", the part shown to at most 40 bytes, each that
// does not print spelled.
void say_part(char *out, size_t size, const char *label, const char *from, const char *to, const char *what) {
    const long len = to - from;
    char shown[4 * 40 + 4];
    platform_spelled_within(from, (size_t)len, 40, shown, sizeof shown);
    std::snprintf(out, size, "%s \"%s\" %s", label, shown, what);
}

// The largest errno number the switch takes.
constexpr long CAUSE_NUMBER_MAX = 4095;
// The largest nth and times: far past any run's count of calls, and the
// last call that fails, nth + times - 1, still fits a long.
constexpr long COUNT_MAX = 999999999999999999L;

// "<label> "<part>" is too large: at most <most>".
void say_too_large(char *out, size_t size, const char *label, const char *from, const char *to, long most) {
    char what[48];
    std::snprintf(what, sizeof what, "is too large: at most %ld", most);
    say_part(out, size, label, from, to, what);
}

// "the cause "<part>" is neither an errno name the switch knows (EIO, ...)
// nor a number ...": a real errno name the switch does not know (ELOOP) is
// given by its number.
void say_unknown_cause(char *out, size_t size, const char *from, const char *to) {
    char what[320];
    int n = std::snprintf(what, sizeof what, "is neither an errno name the switch knows (");
    for (size_t i = 0; i < sizeof k_causes / sizeof k_causes[0] && n > 0 && (size_t)n < sizeof what; ++i)
        n += std::snprintf(what + n, sizeof what - (size_t)n, "%s%s", i ? ", " : "", k_causes[i].name);
    if (n > 0 && (size_t)n < sizeof what)
        std::snprintf(what + n, sizeof what - (size_t)n, ") nor a number from 1 to %ld, which gives any other errno",
                      CAUSE_NUMBER_MAX);
    say_part(out, size, "the cause", from, to, what);
}

}  // namespace

void platform_fault_kind_list(char *out, size_t size) {
    size_t used = 0;
    out[0] = 0;
    for (int k = 0; k < PLATFORM_CALLS && used < size; ++k) {
        const int n = std::snprintf(out + used, size - used, "%s%s", k ? ", " : "", k_names[k]);
        if (n < 0) break;
        used += (size_t)n;
    }
}

int platform_fault_arm_text(const char *text, char *why, size_t size) {
    char kinds[96];
    platform_fault_kind_list(kinds, sizeof kinds);
    char wrong[560] = "";
    // The four parts, split at their colons; a fifth is text after the cause.
    const char *part[5] = {text != nullptr ? text : "", nullptr, nullptr, nullptr, nullptr};
    const char *end[5] = {};
    int parts = 0;
    for (const char *p = part[0];; ++p) {
        if (*p != ':' && *p != 0) continue;
        end[parts] = p;
        ++parts;
        if (*p == 0 || parts == 5) break;
        part[parts] = p + 1;
    }
    int kind = 0;
    long nth = 0, times = 0, error = 0;
    Whole read = WHOLE_READ;
    // An empty text is the switch cleared: nothing to arm.
    if (part[0][0] == 0) return 0;
    if (parts < 4) {
        std::snprintf(wrong, sizeof wrong, "it has %d part%s, not 4", parts, parts == 1 ? "" : "s");
    } else if (parts > 4) {
        std::snprintf(wrong, sizeof wrong, "text follows the cause: \"%.40s\"", end[3]);
    } else {
        while (kind < PLATFORM_CALLS && !part_is(part[0], end[0], k_names[kind])) ++kind;
        for (const Cause &c : k_causes)
            if (part_is(part[3], end[3], c.name)) error = c.value;
        if (kind == PLATFORM_CALLS)
            say_part(wrong, sizeof wrong, "the kind", part[0], end[0], "is none of the kinds");
        else if ((read = read_whole(part[1], end[1], 0, COUNT_MAX, &nth)) == WHOLE_NONE)
            say_part(wrong, sizeof wrong, "nth", part[1], end[1], "is no whole number from 0 up");
        else if (read == WHOLE_TOO_LARGE)
            say_too_large(wrong, sizeof wrong, "nth", part[1], end[1], COUNT_MAX);
        else if ((read = read_whole(part[2], end[2], -1, COUNT_MAX, &times)) == WHOLE_NONE)
            say_part(wrong, sizeof wrong, "times", part[2], end[2], "is no whole number from -1 up (-1: every call)");
        else if (read == WHOLE_TOO_LARGE)
            say_too_large(wrong, sizeof wrong, "times", part[2], end[2], COUNT_MAX);
        else if (error == 0 && (read = read_whole(part[3], end[3], 1, CAUSE_NUMBER_MAX, &error)) == WHOLE_NONE)
            say_unknown_cause(wrong, sizeof wrong, part[3], end[3]);
        else if (error == 0 && read == WHOLE_TOO_LARGE)
            say_too_large(wrong, sizeof wrong, "the cause", part[3], end[3], CAUSE_NUMBER_MAX);
    }
    if (wrong[0] != 0) {
        if (why != nullptr && size > 0)
            std::snprintf(why, size, "%s (kind:nth:times:cause, kind one of %s)", wrong, kinds);
        return -1;
    }
    platform_fault_arm(kind, nth, times, (int)error);
    return 0;
}

void platform_fault_counts(char *out, int size) {
    int used = 0;
    out[0] = '\0';
    for (int k = 0; k < PLATFORM_CALLS && used >= 0 && used < size; k++)
        used +=
            std::snprintf(out + used, (size_t)(size - used), "%s%s %ld", k ? " " : "", k_names[k], g_calls[k].load());
}
