// Registration of every program's translated functions: the generated rows
// against the names, keys and flags they must have.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "launcher/patches.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "tests/support/guest_harness.h"
#include "translated/framework/recomp_family.h"

namespace {

// The interrupt handlers of each program, the only functions registered with
// flag 1: keyboard, timer tick, fast timer, the four Sound Blaster probe
// handlers (one segment) and the end-of-interrupt handler.
struct HandlerRow {
    const char *program;
    // Segments count from the start of the program image, so seg * 16 + off is the address
    // compared with a registration key. For "epil" the keyboard handler is at 0x025D * 16 + 0x006F
    // = 0x263F.
    uint16_t kb_seg, kb_off, tick_seg, tick_off, fast_seg, fast_off, sb_seg;
    uint16_t sb_off[4];
    // Lies in sb_seg like the four probe offsets, so it has no segment field of its own.
    uint16_t eoi_off;
};

// Rows are found by name, so their order is free, but every program in g_recomp_programs needs
// one. The zeros from fast_seg on in the "start" row mean that it has only the keyboard and tick
// handlers.
const HandlerRow kHandlers[] = {
    {"epil", 0x025D, 0x006F, 0x0295, 0x013B, 0x08C2, 0x00CA, 0x0BC1, {0x01AF, 0x01CD, 0x01DA, 0x01E7}, 0x0362},
    {"jex2b", 0x0000, 0x0133, 0x0130, 0x0137, 0x0604, 0x00D0, 0x0B3A, {0x01B3, 0x01D1, 0x01DE, 0x01EB}, 0x0366},
    {"ove", 0x0000, 0x0065, 0x0034, 0x0137, 0x0744, 0x00CC, 0x0A57, {0x01B3, 0x01D1, 0x01DE, 0x01EB}, 0x0366},
    {"pro1", 0x0231, 0x0137, 0x0294, 0x0139, 0x08BD, 0x00C2, 0x0BC6, {0x00C7, 0x00E5, 0x00F2, 0x00FF}, 0x027A},
    {"pro2", 0x0218, 0x0139, 0x027B, 0x012F, 0x0866, 0x00CE, 0x0B5F, {0x01A9, 0x01C7, 0x01D4, 0x01E1}, 0x035C},
    {"pro3", 0x0134, 0x00A3, 0x05D7, 0x0135, 0x0750, 0x00CE, 0x0A53, {0x01AB, 0x01C9, 0x01D6, 0x01E3}, 0x035E},
    {"pro4", 0x034C, 0x0095, 0x0808, 0x0135, 0x096C, 0x00C8, 0x0C72, {0x01AB, 0x01C9, 0x01D6, 0x01E3}, 0x035E},
    {"pwd", 0x0307, 0x0147, 0x0281, 0x0138, 0x0750, 0x00C2, 0x0A92, {0x01AB, 0x01C9, 0x01D6, 0x01E3}, 0x035E},
    {"score", 0x00C0, 0x006B, 0x01AA, 0x0137, 0x0761, 0x00C6, 0x0A72, {0x01A9, 0x01C7, 0x01D4, 0x01E1}, 0x035C},
    {"so", 0x0112, 0x0073, 0x0147, 0x0135, 0x07B3, 0x00CE, 0x0ABB, {0x01AD, 0x01CB, 0x01D8, 0x01E5}, 0x0360},
    {"st1", 0x0041, 0x0135, 0x0938, 0x0131, 0x1535, 0x00C8, 0x154A, {0x00CF, 0x00ED, 0x00FA, 0x0107}, 0x0282},
    {"st2", 0x02AB, 0x006B, 0x02F0, 0x0137, 0x0EA4, 0x00CE, 0x11C8, {0x01AD, 0x01CB, 0x01D8, 0x01E5}, 0x0360},
    {"st22", 0x0292, 0x0073, 0x02D8, 0x012F, 0x0F1B, 0x00C2, 0x123E, {0x01B1, 0x01CF, 0x01DC, 0x01E9}, 0x0364},
    {"st3", 0x027C, 0x0069, 0x02C1, 0x0135, 0x0E70, 0x00CC, 0x118D, {0x01B1, 0x01CF, 0x01DC, 0x01E9}, 0x0364},
    {"st32", 0x02B7, 0x0069, 0x02FE, 0x012D, 0x0FA9, 0x00D0, 0x12CD, {0x01AF, 0x01CD, 0x01DA, 0x01E7}, 0x0362},
    {"st4", 0x024D, 0x0071, 0x0293, 0x012D, 0x0F15, 0x00D0, 0x1239, {0x01AF, 0x01CD, 0x01DA, 0x01E7}, 0x0362},
    {"st42", 0x025E, 0x0069, 0x02A3, 0x0135, 0x0E92, 0x00C6, 0x11B5, {0x01B5, 0x01D3, 0x01E0, 0x01ED}, 0x0368},
    {"st5", 0x0284, 0x0071, 0x02B9, 0x0133, 0x08FE, 0x00CC, 0x0C11, {0x01AD, 0x01CB, 0x01D8, 0x01E5}, 0x0360},
    {"st6", 0x028D, 0x0071, 0x02C6, 0x012D, 0x0D1F, 0x00C8, 0x1042, {0x01B7, 0x01D5, 0x01E2, 0x01EF}, 0x036A},
    {"st62", 0x0257, 0x0071, 0x029D, 0x012D, 0x0D8E, 0x00C8, 0x10B1, {0x01B7, 0x01D5, 0x01E2, 0x01EF}, 0x036A},
    {"st63", 0x02A3, 0x0067, 0x02DB, 0x0133, 0x0D77, 0x00C2, 0x109A, {0x01B1, 0x01CF, 0x01DC, 0x01E9}, 0x0364},
    {"start", 0x0000, 0x0065, 0x0034, 0x0137, 0, 0, 0, {0, 0, 0, 0}, 0},
    {"tit", 0x011C, 0x0073, 0x0000, 0x012D, 0x06E8, 0x00C6, 0x09D6, {0x01AD, 0x01CB, 0x01D8, 0x01E5}, 0x0360},
    {"vis1", 0x011E, 0x0073, 0x0156, 0x012D, 0x070C, 0x00CC, 0x0A14, {0x01AB, 0x01C9, 0x01D6, 0x01E3}, 0x035E},
    {"vis2", 0x0119, 0x0069, 0x01C7, 0x0135, 0x077E, 0x00C4, 0x0A7D, {0x01A9, 0x01C7, 0x01D4, 0x01E1}, 0x035C},
    {"vis4", 0x015D, 0x0073, 0x0196, 0x012F, 0x07C2, 0x00CE, 0x0AC1, {0x01B3, 0x01D1, 0x01DE, 0x01EB}, 0x0366},
    {"vis5", 0x00F2, 0x0065, 0x00D2, 0x012F, 0x0737, 0x00C2, 0x0A35, {0x01B7, 0x01D5, 0x01E2, 0x01EF}, 0x036A},
};

// Turns a row into the set of keys that must carry the interrupt flag: 2 + 1 + 4 + 1 = 8 for a
// full row, and two for "start", 0x0065 and 0x0340 + 0x0137 = 0x0477.
std::set<uint32_t> handler_keys(const HandlerRow &h) {
    std::set<uint32_t> keys = {h.kb_seg * 16u + h.kb_off, h.tick_seg * 16u + h.tick_off};
    // Only sb_seg can signal absence, because segment 0 is a real value for the keyboard handler
    // of "jex2b" and the tick handler of "tit". Without this test "start" would gain a false key
    // 0.
    if (h.sb_seg != 0) {
        keys.insert(h.fast_seg * 16u + h.fast_off);
        for (uint16_t off : h.sb_off) keys.insert(h.sb_seg * 16u + off);
        keys.insert(h.sb_seg * 16u + h.eoi_off);
    }
    return keys;
}

// Returns null for a program without a row; the caller asserts on that before using the result.
const HandlerRow *handlers_of(const char *program) {
    for (const HandlerRow &h : kHandlers)
        if (std::strcmp(h.program, program) == 0) return &h;
    return nullptr;
}

TEST(Registration, ProgramListHas27ProgramsAnd4876Functions) {
    const char *names[] = {"st1", "st2", "st22", "st3", "st32", "st4", "st42", "st5", "st6",
                           "st62", "st63", "jex2b", "tit", "start", "pwd", "score", "so", "ove",
                           "pro1", "pro2", "pro3", "pro4", "vis1", "vis2", "vis4", "vis5", "epil"};
    int n = 0, total = 0;
    for (const RecompProgram *p = g_recomp_programs; p->name; ++p, ++n) {
        // Must come before names[n] is read: a longer table stops the test here instead of
        // indexing past the array.
        ASSERT_LT(n, 27);
        EXPECT_STREQ(p->name, names[n]);
        EXPECT_NE(p->register_fn, nullptr);
        // Compares pointers, not names, so a name listed twice fails too: the lookup can return
        // only one of its two entries.
        EXPECT_EQ(recomp_find_program(p->name), p);
        total += p->expected;
    }
    // Catches a table that is too short; the assertion in the loop catches only one that is too
    // long.
    EXPECT_EQ(n, 27);
    EXPECT_EQ(total, 4876);
    EXPECT_EQ(g_recomp_programs[0].expected, 196);  // st1
    EXPECT_EQ(g_recomp_programs[13].expected, 55);  // start
    // Lookup is by exact name: upper case, an added extension, an unknown name, the empty string
    // and a mere prefix all have to miss.
    for (const char *bad : {"ST1", "st1.exe", "do2", "", "st"}) EXPECT_EQ(recomp_find_program(bad), nullptr) << bad;
}

// Per program: every registered key matches its name, the name is the
// program's, no key is registered twice, and exactly the interrupt handlers
// carry flag 1.
TEST(Registration, EveryKeyMatchesItsNameOncePerProgram) {
    for (const RecompProgram *p = g_recomp_programs; p->name; ++p) {
        int rows = 0;
        for (const RecompRow *r = g_recomp_rows; r->program; ++r) rows += std::strcmp(r->program, p->name) == 0;
        // The table is shared by all programs, so it is emptied first; otherwise the previous
        // program's entries would be counted and fail the name check.
        far_reset();
        p->register_fn();
        const HandlerRow *h = handlers_of(p->name);
        ASSERT_NE(h, nullptr) << p->name;
        std::set<uint32_t> isr = handler_keys(*h);
        int entries = 0;
        for (const FarEntry &e : g_far) {
            if (e.key == FAR_EMPTY) continue;
            ++entries;
            char prog[16];
            unsigned seg = 0, off = 0;
            // Receives a character only if text follows the offset, which makes sscanf return 4
            // instead of 3.
            char tail = 0;
            ASSERT_NE(e.name, nullptr);
            // The width 15 leaves room for the terminator in prog, and the set excludes the
            // underscore, so the scan stops before the segment. "f_st1_0041_0135" gives seg 0x41
            // and off 0x135, hence key 0x410 + 0x135 = 0x545.
            ASSERT_EQ(std::sscanf(e.name, "f_%15[a-z0-9]_%4X_%4X%c", prog, &seg, &off, &tail), 3) << e.name;
            // The scan also accepts lower-case or shortened hex, so the name is rebuilt in its one
            // valid spelling and compared whole, which checks the program part as well.
            char canonical[40];
            std::snprintf(canonical, sizeof canonical, "f_%s_%04X_%04X", p->name, seg, off);
            EXPECT_STREQ(e.name, canonical) << "name not of " << p->name << " or not upper-case hex";
            EXPECT_EQ(e.key, seg * 16u + off) << e.name;
            EXPECT_NE(e.fn, nullptr) << e.name;
            EXPECT_EQ(e.flags, isr.count(e.key) ? FAR_FLAG_ISR : 0u) << e.name;
        }
        // A repeated key takes up one slot, which leaves fewer entries than rows.
        EXPECT_EQ(entries, rows) << p->name << ": a key is registered twice";
        // The program's expected figure is only an upper limit here; the exact count is the number
        // of rows.
        EXPECT_LE(entries, p->expected) << p->name;
    }
}

// Per program, as the runner registers it (the native hooks first, then the
// translated functions): every address of every copy list of the program
// resolves to its row's function and name, except where a hook stands by
// design; and the registration report's count of the program is its rows.
TEST(Registration, EveryCopyListAddressResolvesInItsProgram) {
    for (const RecompProgram *p = g_recomp_programs; p->name; ++p) {
        SCOPED_TRACE(p->name);
        far_reset();
        do2_register_patches(p->name);
        // Has to be collected between the two registrations, since afterwards a hook's key can't
        // be told from a translated function's.
        std::set<uint32_t> hooked;
        for (const FarEntry &e : g_far)
            if (e.key != FAR_EMPTY) hooked.insert(e.key);
        p->register_fn();
        int rows = 0, resolved = 0;
        for (const RecompRow *r = g_recomp_rows; r->program; ++r) {
            if (std::strcmp(r->program, p->name) != 0) continue;
            ++rows;
            uint32_t flags = 0;
            const char *name = nullptr;
            // Rows hold image segments while the lookup takes run-time ones, hence rt_seg.
            const FarFn fn = far_lookup_ex(rt_seg(r->seg), r->off, &flags, &name);
            ASSERT_NE(fn, nullptr) << r->name;
            // A hooked address only has to resolve to something; its function, name and flags are
            // not compared with the row.
            if (hooked.count(r->seg * 16u + r->off)) continue;
            ++resolved;
            EXPECT_EQ(fn, r->fn) << r->name;
            ASSERT_NE(name, nullptr) << r->name;
            EXPECT_STREQ(name, r->name);
            EXPECT_EQ(flags, r->flags) << r->name;
        }
        // Keeps the test from passing when a program has no rows or hooks cover them all.
        EXPECT_GT(resolved, 0);
        // What the report counts: the program's own registrations alone.
        far_reset();
        // Registered again without the hooks, because a hook at an address that has no row would
        // raise the count.
        p->register_fn();
        int entries = 0;
        for (const FarEntry &e : g_far) entries += e.key != FAR_EMPTY;
        EXPECT_EQ(entries, rows);
    }
}

// The per-program tests skip rows whose program name they don't know, so a misspelt one would go
// unnoticed without this check.
TEST(Registration, EveryRowBelongsToAProgram) {
    for (const RecompRow *r = g_recomp_rows; r->program; ++r)
        EXPECT_NE(recomp_find_program(r->program), nullptr) << r->name;
}

// The runner asks the registry; a test can put its own programs there.
int g_fake_registrations;
// Registers a do-nothing function at image address 0001:0002 and counts its calls, so the test can
// tell that it ran exactly once.
void register_fake() {
    ++g_fake_registrations;
    far_register(0x0001, 0x0002, [](CpuContext *) {}, "fake");
}

TEST(Registration, RegistryCanBeReplaced) {
    CpuContext c;
    gh_reset(&c);
    // The entry with the null name ends the list, as in the real table.
    const RecompProgram fake[] = {{"fake", register_fake, 1}, {nullptr, nullptr, 0}};
    g_fake_registrations = 0;
    g_recomp_registry = fake;
    // A real program must now be unknown, which shows that the lookup follows the pointer and not
    // the built-in table.
    EXPECT_EQ(recomp_find_program("st1"), nullptr);
    ASSERT_EQ(recomp_find_program("fake"), &fake[0]);
    gh_register("fake");
    EXPECT_EQ(g_fake_registrations, 1);
    // Registration took image segment 0x0001; the lookup needs the run-time segment, 0x0800
    // higher.
    EXPECT_NE(far_lookup(0x0801, 0x0002), nullptr);
    // Other tests look up real programs and fake is local to this one, so the pointer goes back to
    // the real table.
    g_recomp_registry = g_recomp_programs;
    EXPECT_EQ(recomp_find_program("st1"), &g_recomp_programs[0]);
}

}  // namespace
