// The log of recording fakes (fake_log.h).
#include "tests/support/fake_log.h"

#include <cstdio>
#include <cstring>

#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"

std::vector<FakeCall> g_fake_log;
std::map<std::string, void (*)(CpuContext *c)> g_fake_actions;
void (*g_fake_log_capture)(CpuContext *c, FakeCall *call);
const int *g_fake_log_tick;

// Skips the return offset at SP and segment at SP + 2, so word 0 is at SP + 4 and word 3 at SP +
// 10.
uint16_t fake_log_arg(CpuContext *c, int i) { return mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i)); }

// One function stands in for every registered address: it reads which one was called from the
// newest shadow frame.
static void fake_log_record(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    FakeCall e;
    char name[16];
    // Keys of g_fake_actions and strings given to fake_calls_to must have this form, four
    // upper-case hex digits a side, or they match nothing.
    std::snprintf(name, sizeof name, "%04X:%04X", f.segment, f.offset);
    e.what = name;
    e.ret_off = mem_rd16(c->SS, c->SP);
    e.tick = g_fake_log_tick ? *g_fake_log_tick : 0;
    // Eight words are read however many the callee takes; the surplus is whatever lies above on
    // the stack.
    for (int i = 0; i < 8; ++i) e.args.push_back(fake_log_arg(c, i));
    if (g_fake_log_capture) g_fake_log_capture(c, &e);
    auto action = g_fake_actions.find(e.what);
    if (action != g_fake_actions.end()) action->second(c);
    // Logged only after the action, so an action does not find its own call in the log.
    g_fake_log.push_back(e);
    // Pops just the far return address; the arguments stay for the caller to remove.
    c->SP = (uint16_t)(c->SP + 4);
}

void fake_log_start(std::initializer_list<const char *> addresses) {
    g_fake_log.clear();
    g_fake_actions.clear();
    // Hooks are cleared here, so a test must set its own after this call.
    g_fake_log_capture = nullptr;
    g_fake_log_tick = nullptr;
    for (const char *a : addresses) {
        unsigned seg, off;
        std::sscanf(a, "%x:%x", &seg, &off);
        far_register((uint16_t)seg, (uint16_t)off, fake_log_record, a);
    }
}

std::vector<const FakeCall *> fake_calls_to(const char *what) {
    std::vector<const FakeCall *> v;
    for (const FakeCall &e : g_fake_log)
        if (e.what == what) v.push_back(&e);
    // The pointers lead into g_fake_log itself: a further logged call or fake_log_start can leave
    // them dangling.
    return v;
}

std::vector<std::string> fake_log_order() {
    std::vector<std::string> v;
    for (const FakeCall &e : g_fake_log) v.push_back(e.what);
    return v;
}

std::string guest_string(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 40; ++i) {
        const char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!ch) break;
        s += ch;
    }
    return s;
}

void put_guest_string(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

std::string fake_log_execl_strings(CpuContext *c) {
    std::string text;
    // Each far pointer takes two words, offset first, so string 1 is words 2 and 3. The bound ends
    // a list that has no null pointer.
    for (int i = 0; i < 16; ++i) {
        const uint16_t off = fake_log_arg(c, 2 * i), seg = fake_log_arg(c, 2 * i + 1);
        if (!off && !seg) break;
        text += guest_string(seg, off) + "|";
    }
    return text;
}

// Argument 1 has its pointer at 0004h and its text at 0120h. Text over 31 characters runs into the
// next slot, and over 64 pointers would reach the strings.
uint16_t put_main_args(uint16_t seg, const std::vector<const char *> &args) {
    for (size_t i = 0; i < args.size(); ++i) {
        put_guest_string(seg, (uint16_t)(0x100 + 0x20 * i), args[i]);
        mem_wr16(seg, (uint16_t)(4 * i), (uint16_t)(0x100 + 0x20 * i));
        mem_wr16(seg, (uint16_t)(4 * i + 2), seg);
    }
    return (uint16_t)args.size();
}
