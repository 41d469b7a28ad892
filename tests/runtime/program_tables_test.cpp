/*
 * Checks the constant tables that describe the 27 programs: the module rows, the C-library shim
 * lists, the dialogue text rows and the route lists. The expected figures stand in small arrays at
 * the top, and the tests walk the real tables from their first row to the null entry that ends
 * them, so a missing terminator would send a loop past the end. Lookups by name go through
 * do2_module_find, and the route tests share route_start, a small model of how a route list is
 * read. The tests only read the tables and depend on no order among themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/program_tables.h"

namespace {

// A program that binds the name at two offsets still counts once here, unlike in ShimCount, where
// both rows count.
struct NameCount {
    const char *name;
    int programs;  // number of programs whose list holds the name
};
struct ShimCount {
    const char *program;
    int rows;
};
struct TextBlock {
    const char *program;
    int rows;
    uint16_t table_off;  // DGROUP offset of the program's dialogue pointer table
};
// One spot check: the row is found by image_offset, then its expected far pointer seg:off and its
// text are compared.
struct KnownText {
    const char *program;
    uint32_t image_offset;
    uint16_t seg, off;
    const char *text;
};

// These counts add up to 757, while the lists hold 793 rows; the 36 rows between them are names
// bound more than once in a list.
const NameCount kNameCounts[] = {
    {"_aFldiv", 27}, {"_aFlmul", 27}, {"_aFlrem", 27}, {"_chain_intr", 27},
    {"_dos_getvect", 27}, {"_dos_setvect", 27}, {"_fmalloc", 27}, {"_fmemmove", 27},
    {"_fmemset", 27}, {"execl", 27}, {"exit", 27}, {"fclose", 27}, {"fopen", 27}, {"fread", 27},
    {"fseek", 27}, {"inp", 27}, {"outp", 27}, {"_aFlshl", 26}, {"_aFlshr", 26}, {"_ffree", 26},
    {"_fmemcpy", 26}, {"_fstrlen", 25}, {"sprintf", 25}, {"rewind", 22}, {"puts", 20},
    {"fwrite", 15}, {"rand", 14}, {"abs", 10}, {"_aFulrem", 9}, {"_dos_allocmem", 7},
    {"_disable", 6}, {"_enable", 6}, {"_fstrcpy", 6}, {"_dos_close", 5}, {"_dos_open", 5},
    {"open", 4}, {"read", 4}, {"_dos_freemem", 2}, {"atol", 2}, {"_fmsize", 1},
    {"_nop_hook", 1}, {"getch", 1}, {"itoa", 1}, {"ltoa", 1}, {"srand", 1}, {"time", 1},
};
const ShimCount kShimCounts[] = {
    {"st1", 28}, {"st2", 30}, {"st22", 30}, {"st3", 29}, {"st32", 30}, {"st4", 30},
    {"st42", 30}, {"st5", 29}, {"st6", 30}, {"st62", 30}, {"st63", 30}, {"jex2b", 34},
    {"tit", 25}, {"start", 25}, {"pwd", 33}, {"score", 31}, {"so", 26}, {"ove", 29},
    {"pro1", 32}, {"pro2", 29}, {"pro3", 35}, {"pro4", 34}, {"vis1", 26}, {"vis2", 27},
    {"vis4", 27}, {"vis5", 27}, {"epil", 27},
};
// The order must be that of the blocks in g_do2_texts, because the test walks both together. The
// row counts add up to the 194 checked there.
const TextBlock kTextBlocks[] = {
    {"pro3", 40, 0x0678},
    {"pro4", 40, 0x0678},
    {"vis1", 10, 0x0042},
    {"vis2", 22, 0x0042},
    {"vis4", 19, 0x0042},
    {"vis5", 11, 0x0042},
    {"epil", 52, 0x0042},
};
// The offsets follow from the pointer tables: for pro3, 0x10E2 * 16 + 0x0678 = 0x11498, so 0x114A0
// is 8 bytes in, the third pointer.
const KnownText kKnownTexts[] = {
    {"pro3", 0x114A0, 0x10E2, 0x1180, "How are you feeling?"},
    {"pro4", 0x13690, 0x1301, 0x1184, "How are you feeling?"},
    {"vis2", 0x0F8E6, 0x0F8A, 0x0AC1, "Bio-defenses neutralised."},
    {"vis4", 0x0FD32, 0x0FCF, 0x0A9E, "All exit routes are locked down!"},
    {"vis5", 0x0F472, 0x0F43, 0x0A7E, "Phase 1 objective complete!"},
};

struct ProgramRow {
    const char *name;
    const ShimRef *shims;
    int functions;
};

// Each DO2_PROGRAM line of the list expands to a row: st1 becomes {"st1", crt_st1, its function
// count}. A program without a crt_ list therefore fails to compile.
const ProgramRow kPrograms[] = {
#define DO2_PROGRAM(name, functions) {#name, crt_##name, functions},
#include "runtime/program_tables_list.inc"
#undef DO2_PROGRAM
};

// Counts the rows before the null name, so the result is also the index of the terminator.
int shim_rows(const ShimRef *list) {
    int n = 0;
    while (list[n].name != nullptr) ++n;
    return n;
}

// Collects a program's rows in table order. The pointers lead into g_do2_texts itself and stay
// valid after the vector is gone; an unknown program gives an empty vector.
std::vector<const TextPatch *> text_rows(const char *program) {
    std::vector<const TextPatch *> rows;
    for (const TextPatch *t = g_do2_texts; t->program != nullptr; ++t)
        if (std::strcmp(t->program, program) == 0) rows.push_back(t);
    return rows;
}

TEST(ProgramTables, ModuleRowsFollowTheProgramList) {
    ASSERT_EQ(sizeof kPrograms / sizeof kPrograms[0], 27u);
    int i = 0;
    for (; g_do2_modules[i].name != nullptr; ++i) {
        // Stops before kPrograms[i] is read out of range if the module table has grown or lost its
        // terminator.
        ASSERT_LT(i, 27);
        const ModuleInfo &m = g_do2_modules[i];
        EXPECT_STREQ(m.name, kPrograms[i].name);
        // Compares addresses, not contents: the module must point at the very list named after its
        // program.
        EXPECT_EQ(m.shims, kPrograms[i].shims) << m.name;
        EXPECT_EQ(m.stack_size, std::strcmp(m.name, "st1") == 0 ? 0x0C00 : 0x0800) << m.name;
        EXPECT_LT(m.bss_start, m.bss_end) << m.name;
    }
    EXPECT_EQ(i, 27);
    EXPECT_EQ(g_do2_modules[27].shims, nullptr);
}

// The division drops the remainder. For start, with DGROUP 093Bh and a BSS end of 0A30h, the
// segment is 093Bh + A3h = 09DEh.
TEST(ProgramTables, SegmentAfterBssIsDgroupPlusBssEnd) {
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m)
        EXPECT_EQ(m->bss_end_seg, m->dgroup + m->bss_end / 16) << m->name;
}

// The total catches a count changed in the list by mistake; it has to be updated together with any
// intended change there.
TEST(ProgramTables, TranslatedFunctionCountsAddUp) {
    int total = 0;
    for (const ProgramRow &p : kPrograms) {
        EXPECT_GT(p.functions, 0) << p.name;
        total += p.functions;
    }
    EXPECT_EQ(total, 4876);
}

// The result is base plus size, cut to 16 bits with bit 0 cleared: 0x1001 + 0x0800 = 0x1801 gives
// 0x1800, and 0xF800 + 0x0800 = 0x10000 gives 0.
TEST(ProgramTables, InitialSpIsTheEvenTopOfTheStack) {
    struct Case {
        uint16_t base, size, sp;
    };
    const Case cases[] = {
        {0x152E, 0x0C00, 0x212E},  // st1's stack
        {0x1AEE, 0x0800, 0x22EE},  // jex2b's stack
        {0x1001, 0x0800, 0x1800},  // an odd top is rounded down
        {0xF800, 0x0800, 0x0000},  // a stack ending at 64 KiB wraps to 0
    };
    for (const Case &c : cases) {
        ModuleInfo m = {};
        m.stack_base = c.base;
        m.stack_size = c.size;
        EXPECT_EQ(do2_module_initial_sp(&m), c.sp) << std::hex << c.base << "+" << c.size;
    }
    EXPECT_EQ(do2_module_initial_sp(do2_module_find("st1")), 0x212E);
    EXPECT_EQ(do2_module_initial_sp(do2_module_find("epil")), 0x22FE);
}

TEST(ProgramTables, ShimListsHaveTheirRowCounts) {
    int total = 0;
    for (const ShimCount &sc : kShimCounts) {
        const ModuleInfo *m = do2_module_find(sc.program);
        ASSERT_NE(m, nullptr) << sc.program;
        EXPECT_EQ(shim_rows(m->shims), sc.rows) << sc.program;
        // The terminator must be zero in its offset too, not just in its name.
        EXPECT_EQ(m->shims[shim_rows(m->shims)].offset, 0) << sc.program;
        total += sc.rows;
    }
    EXPECT_EQ(total, 793);
}

TEST(ProgramTables, ShimListsUseTheFortySixLibraryNames) {
    std::map<std::string, int> programs_with;
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        // The set drops repeats within one list, so the map counts programs and not rows.
        std::set<std::string> in_list;
        for (const ShimRef *s = m->shims; s->name != nullptr; ++s) in_list.insert(s->name);
        for (const std::string &n : in_list) ++programs_with[n];
    }
    // The size has to be checked before the loop below, since operator[] adds an entry for a name
    // it does not find.
    EXPECT_EQ(programs_with.size(), 46u);
    for (const NameCount &nc : kNameCounts) EXPECT_EQ(programs_with[nc.name], nc.programs) << nc.name;
}

TEST(ProgramTables, ShimOffsetsAscendWithinEachList) {
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        // The first condition keeps an empty list from being read past its terminator; the second
        // ends the loop at the last row, which has no successor. The strict comparison also rules
        // out two names at one offset.
        for (const ShimRef *s = m->shims; s->name != nullptr && s[1].name != nullptr; ++s) {
            EXPECT_LT(s->offset, s[1].offset) << m->name << " " << s->name << " then " << s[1].name;
        }
    }
}

TEST(ProgramTables, ANameMayBeBoundAtTwoOffsets) {
    struct Case {
        const char *program, *name;
        uint16_t first, second;
    };
    const Case cases[] = {
        {"jex2b", "_fmalloc", 0x1A46, 0x1A65},
        {"st2", "_fmemset", 0x22EE, 0x30AC},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> at;
        for (const ShimRef *s = do2_module_find(c.program)->shims; s->name != nullptr; ++s) {
            if (std::strcmp(s->name, c.name) == 0) at.push_back(s->offset);
        }
        // Comparing the whole vector demands exactly two bindings, in list order.
        EXPECT_EQ(at, (std::vector<uint16_t>{c.first, c.second})) << c.program << " " << c.name;
    }
}

TEST(ProgramTables, TextRowsPointIntoTheirDialogueTables) {
    // The rows form one contiguous block per program, in this order.
    const TextPatch *t = g_do2_texts;
    // t is not reset between blocks, so a block with a row too many or too few shifts the ones
    // after it and fails their name check.
    for (const TextBlock &b : kTextBlocks) {
        const ModuleInfo *m = do2_module_find(b.program);
        ASSERT_NE(m, nullptr) << b.program;
        // Linear offset of the pointer table within the image, before any load segment is added.
        const uint32_t table = (uint32_t)m->dgroup * 16 + b.table_off;
        const TextPatch *prev = nullptr;
        for (int i = 0; i < b.rows; ++i, ++t) {
            ASSERT_NE(t->program, nullptr) << b.program << " row " << i;
            EXPECT_STREQ(t->program, b.program) << "row " << i;
            EXPECT_EQ(t->expect_seg, m->dgroup) << b.program << " row " << i;
            // Must hold before the next line: the subtraction is unsigned and would wrap for a row
            // below the table. The entries are four-byte far pointers, hence the multiple of 4.
            ASSERT_GE(t->image_offset, table) << b.program << " row " << i;
            EXPECT_EQ((t->image_offset - table) % 4, 0u) << b.program << " row " << i;
            // The lines lie in the data in the order of their pointers.
            if (i > 0) {
                EXPECT_GT(t->image_offset, prev->image_offset) << b.program << " row " << i;
                EXPECT_GT(t->expect_off, prev->expect_off) << b.program << " row " << i;
            }
            prev = t;
            // Every program but the ending covers consecutive entries; the
            // ending's first 26 rows are consecutive story lines.
            if (std::strcmp(b.program, "epil") != 0 || i < 26) {
                // Row i is pointer i: row 2 of pro3 lies at 0x11498 + 8 = 0x114A0.
                EXPECT_EQ(t->image_offset, table + 4u * i) << b.program << " row " << i;
            }
        }
    }
    EXPECT_EQ(t->program, nullptr);
    EXPECT_EQ(t->text, nullptr);
    // Together with the null row above, this shows that nothing follows the last block.
    EXPECT_EQ(t - g_do2_texts, 194);
    ASSERT_FALSE(text_rows("epil").empty());
    // The ending's later rows may leave gaps, so its last row is pinned by its own offset.
    EXPECT_EQ(text_rows("epil").back()->image_offset, 0x10FB2u);
}

TEST(ProgramTables, ProloguePartsShareTheirDialogue) {
    std::vector<const TextPatch *> p3 = text_rows("pro3"), p4 = text_rows("pro4");
    ASSERT_EQ(p3.size(), 40u);
    ASSERT_EQ(p4.size(), 40u);
    for (size_t i = 0; i < p3.size(); ++i) {
        // The same lines lie four bytes further on in pro4: "How are you feeling?" is at 0x1180 in
        // pro3 and 0x1184 in pro4.
        EXPECT_EQ(p4[i]->expect_off, p3[i]->expect_off + 4) << "row " << i;
        // A row may have no text. If either side is null, the pointer comparison passes only when
        // both are.
        if (p3[i]->text == nullptr || p4[i]->text == nullptr) {
            EXPECT_EQ(p3[i]->text, p4[i]->text) << "row " << i;
        } else {
            EXPECT_STREQ(p3[i]->text, p4[i]->text) << "row " << i;
        }
    }
}

TEST(ProgramTables, KnownTextsSitOnTheirRows) {
    for (const KnownText &k : kKnownTexts) {
        const TextPatch *row = nullptr;
        for (const TextPatch *t : text_rows(k.program))
            if (t->image_offset == k.image_offset) row = t;
        ASSERT_NE(row, nullptr) << k.program << " " << std::hex << k.image_offset;
        EXPECT_EQ(row->expect_seg, k.seg) << k.program;
        EXPECT_EQ(row->expect_off, k.off) << k.program;
        EXPECT_STREQ(row->text, k.text) << k.program;
    }
}

TEST(ProgramTables, TextsFitTheDialogueLine) {
    int with_text = 0;
    for (const TextPatch *t = g_do2_texts; t->program != nullptr; ++t) {
        // A null text is allowed and skipped, but a text that is present must not be empty.
        if (t->text == nullptr) continue;
        ++with_text;
        size_t len = std::strlen(t->text);
        EXPECT_GT(len, 0u) << t->program << " " << std::hex << t->image_offset;
        EXPECT_LE(len, 36u) << t->program << " " << std::hex << t->image_offset;
        for (size_t i = 0; i < len; ++i)
            EXPECT_TRUE(t->text[i] >= 0x20 && t->text[i] < 0x7F)
                << t->program << " " << std::hex << t->image_offset << " byte " << i;
    }
    // Keeps the test from passing on a table whose texts are all null.
    EXPECT_GE(with_text, (int)(sizeof kKnownTexts / sizeof kKnownTexts[0]));
}

// What the dispatcher starts for a route letter, read from the table by the
// rule the route lists follow.
struct Start {
    bool mode13;
    std::string program;
    std::vector<std::string> argv;
};

// Takes a letter from A to Z, as it indexes the table unchecked. The second list is used when
// argv4 begins with a lower-case s and the route has one, so "second" selects it and "S" does not.
Start route_start(char letter, const char *argv4) {
    const RouteEntry &r = g_do2_routes[letter - 'A'];
    const char *const *list = (argv4 != nullptr && argv4[0] == 's' && r.second) ? r.second : r.first;
    Start s = {false, "", {}};
    // A leading "@13" is a flag and not a program; stepping over it makes list[0] the program name
    // in both forms.
    if (std::strcmp(list[0], "@13") == 0) {
        s.mode13 = true;
        ++list;
    }
    s.program = list[0];
    // argv starts at the entry after the program, which repeats its name as argv[0].
    for (const char *const *e = list + 1; *e != nullptr; ++e) {
        if (std::strcmp(*e, "$4") == 0) {
            // Without an argv4 the arguments end at "$4": route O gives four of them with null,
            // and five with "3".
            if (argv4 == nullptr) break;
            s.argv.push_back(argv4);
        } else {
            s.argv.push_back(*e);
        }
    }
    return s;
}

TEST(ProgramTables, RoutesStartTheirPrograms) {
    struct Case {
        char letter;
        const char *argv4;
        bool mode13;
        const char *program;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {'W', nullptr, false, "start.exe", {"start.exe", "L", "K", "S", "1"}},
        {'W', "s", true, "st2.exe", {"st2.exe", "a", "v", "W"}},
        {'Y', "second", true, "st3.exe", {"st3.exe", "a", "v", "Y"}},
        {'V', "x", false, "start.exe", {"start.exe", "L", "K", "S", "0"}},
        {'V', "s", false, "st1.exe", {"st1.exe", "a", "v", "V"}},
        {'A', "S", false, "start.exe", {"start.exe", "L", "K", "S", "3"}},
        {'D', "s", false, "st6.exe", {"st6.exe", "a", "v", "D"}},
        {'O', nullptr, false, "ove.exe", {"ove.exe", "a", "v", "O"}},
        {'O', "3", false, "ove.exe", {"ove.exe", "a", "v", "O", "3"}},
        {'O', "s", false, "ove.exe", {"ove.exe", "a", "v", "O", "s"}},
        {'B', "s", false, "st42.exe", {"st42.exe", "a", "v", "B"}},
        {'M', nullptr, false, "vis1.exe", {"vis1.exe", "a", "v", "I"}},
        {'Q', nullptr, false, "pro2.exe", {"pro2.exe", "a", "n", "Q"}},
        {'N', nullptr, false, "tit.exe", {"tit.exe", "a", "v", "N"}},
    };
    for (const Case &c : cases) {
        Start s = route_start(c.letter, c.argv4);
        const std::string what = std::string(1, c.letter) + " " + (c.argv4 ? c.argv4 : "(none)");
        EXPECT_EQ(s.mode13, c.mode13) << what;
        EXPECT_EQ(s.program, c.program) << what;
        EXPECT_EQ(s.argv, c.argv) << what;
    }
}

TEST(ProgramTables, EveryRouteListNamesAProgramOfTheTable) {
    // The stage letters in stage order start the stage-start program with
    // the stage number, or the stage itself on the second list.
    const char stage_letters[] = "VWYACD";
    int n = 0;
    for (; g_do2_routes[n].first != nullptr; ++n) {
        ASSERT_LT(n, 26);
        const char letter = (char)('A' + n);
        const char *const *lists[] = {g_do2_routes[n].first, g_do2_routes[n].second};
        for (const char *const *list : lists) {
            if (list == nullptr) continue;
            if (std::strcmp(list[0], "@13") == 0) ++list;
            const std::string prog = list[0];
            // Also keeps size() - 4 below from wrapping around on a short name.
            ASSERT_GT(prog.size(), 4u) << letter;
            EXPECT_EQ(prog.substr(prog.size() - 4), ".exe") << letter;
            // The extension is cut off because do2_module_find does not accept it: "st1.exe" finds
            // nothing.
            EXPECT_NE(do2_module_find(prog.substr(0, prog.size() - 4).c_str()), nullptr) << letter;
            EXPECT_STREQ(list[1], list[0]) << letter << ": argv[0] is the program";
            for (const char *const *e = list; *e != nullptr; ++e)
                EXPECT_STRNE(*e, "@13") << letter << ": the marker leads or is absent";
        }
        const char *stage = std::strchr(stage_letters, letter);
        if (stage != nullptr) {
            Start s = route_start(letter, nullptr);
            EXPECT_EQ(s.program, "start.exe") << letter;
            ASSERT_EQ(s.argv.size(), 5u) << letter;
            // The position in stage_letters is the stage number: A stands at index 3, so its fifth
            // argument is "3".
            EXPECT_EQ(s.argv[4], std::string(1, (char)('0' + (stage - stage_letters)))) << letter;
            ASSERT_NE(g_do2_routes[n].second, nullptr) << letter;
        } else {
            EXPECT_EQ(g_do2_routes[n].second, nullptr) << letter;
        }
    }
    EXPECT_EQ(n, 26);
    EXPECT_EQ(g_do2_routes[26].second, nullptr);
}

TEST(ProgramTables, DeviceLettersAndTheIntroSkipRoute) {
    const char *expected[] = {"A", "I", "M", "S", "do2.exe", "L", "v", "N"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(main_dev[i], expected[i]) << i;
    EXPECT_EQ(main_dev[8], nullptr);
}

// The whole name must match: a prefix, a longer name, an extension, an empty string and null all
// give null. Rows are positions in g_do2_modules, so reordering the program list changes them.
TEST(ProgramTables, ModuleFindIgnoresCase) {
    struct Case {
        const char *name;
        int row;  // -1: not found
    };
    const Case cases[] = {
        {"st1", 0},  {"ST1", 0},      {"St1", 0},  {"sT22", 2}, {"EPIL", 26},
        {"Start", 13}, {"st", -1},    {"st1x", -1}, {"st1.exe", -1}, {"do2", -1},
        {"", -1},    {nullptr, -1},
    };
    for (const Case &c : cases) {
        const ModuleInfo *want = c.row < 0 ? nullptr : &g_do2_modules[c.row];
        EXPECT_EQ(do2_module_find(c.name), want) << (c.name ? c.name : "(null)");
    }
}

}  // namespace
