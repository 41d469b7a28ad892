// The graphics and text library of the third and fourth prologue programs:
// one table over both copies of every routine. The fourth program's library
// is the third's moved up by 21Fh paragraphs (so every image address, poll
// included, lies 21F0h higher) with its DGROUP words 3Ch higher; both
// programs register every routine under its own name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/guest_harness.h"

namespace {

struct Row {
    const char *family, *prog;
    uint16_t seg, off;
    const char *columns;  // the row's own columns, as written in its list
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {FAMILY, #prog, 0x##seg, 0x##off, #__VA_ARGS__},
const Row kRows[] = {
#define FAMILY "gfx_init"
#include "tests/translated/gfx/figures/init.inc"
#undef FAMILY
#define FAMILY "text_first16"
#include "tests/translated/text/figures/first16.inc"
#undef FAMILY
#define FAMILY "text_first24"
#include "tests/translated/text/figures/first24.inc"
#undef FAMILY
#define FAMILY "text_second16"
#include "tests/translated/text/figures/second16.inc"
#undef FAMILY
#define FAMILY "text_second24"
#include "tests/translated/text/figures/second24.inc"
#undef FAMILY
#define FAMILY "text_third16"
#include "tests/translated/text/figures/third16.inc"
#undef FAMILY
#define FAMILY "text_third24"
#include "tests/translated/text/figures/third24.inc"
#undef FAMILY
#define FAMILY "gfx_wave"
#include "tests/translated/gfx/figures/wave.inc"
#undef FAMILY
#define FAMILY "gfx_stretch"
#include "tests/translated/gfx/figures/stretch.inc"
#undef FAMILY
#define FAMILY "gfx_fill_stage"
#include "tests/translated/gfx/figures/fill_stage.inc"
#undef FAMILY
#define FAMILY "gfx_band"
#include "tests/translated/gfx/figures/band.inc"
#undef FAMILY
#define FAMILY "gfx_rect_copy2"
#include "tests/translated/gfx/figures/rect_copy2.inc"
#undef FAMILY
#define FAMILY "gfx_rect_copy3"
#include "tests/translated/gfx/figures/rect_copy3.inc"
#undef FAMILY
#define FAMILY "gfx_blit_a"
#include "tests/translated/gfx/figures/blit_a.inc"
#undef FAMILY
#define FAMILY "gfx_blit_b"
#include "tests/translated/gfx/figures/blit_b.inc"
#undef FAMILY
};
#undef RECOMP_COPY

// Per family: the library entry, and which columns are DGROUP words (the
// first blit's single column is a delta below a fixed word, so it moves the
// other way).
struct Family {
    const char *name;
    uint16_t entry;
    std::vector<int> words;
};
const Family kFamilies[] = {
    {"gfx_init", 0x1CF4, {7, 10, 11}},
    {"text_first16", 0x00B0, {8}},
    {"text_first24", 0x0542, {8}},
    {"text_second16", 0x09CC, {8}},
    {"text_second24", 0x0E8E, {8}},
    {"text_third16", 0x133C, {8}},
    {"text_third24", 0x1822, {8}},
    {"gfx_wave", 0x2012, {8}},
    {"gfx_stretch", 0x21FE, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"gfx_fill_stage", 0x2368, {2}},
    {"gfx_band", 0x23C0, {2, 3, 4, 5, 6, 7}},
    {"gfx_rect_copy2", 0x252A, {2, 3, 4, 5, 6}},
    {"gfx_rect_copy3", 0x2658, {2, 3, 4, 5, 6}},
    {"gfx_blit_a", 0x27A6, {0}},
    {"gfx_blit_b", 0x2C28, {0}},
};

// The numeric columns of a row (a function name column reads as -1).
std::vector<long> columns(const char *text) {
    std::vector<long> out;
    std::string s(text);
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::string c = s.substr(i, j - i);
        c.erase(0, c.find_first_not_of(' '));
        out.push_back(c.rfind("0x", 0) == 0 ? std::stol(c, nullptr, 16) : -1);
        i = j + 1;
    }
    return out;
}

const Row *find(const char *family, const char *prog) {
    for (const Row &r : kRows)
        if (!std::strcmp(r.family, family) && !std::strcmp(r.prog, prog)) return &r;
    return nullptr;
}

TEST(GfxPrologueCopies, BothProgramsCarryEveryRoutineAtTheSameLibraryOffset) {
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(f.name);
        const Row *a = find(f.name, "pro3");
        const Row *b = find(f.name, "pro4");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->seg, 0x0CB5);
        EXPECT_EQ(b->seg, 0x0ED4);
        EXPECT_EQ(a->off, f.entry);
        EXPECT_EQ(b->off, f.entry);
        EXPECT_EQ(b->seg * 16u + b->off, a->seg * 16u + a->off + 0x21F0);
        const std::vector<long> ca = columns(a->columns), cb = columns(b->columns);
        ASSERT_EQ(ca.size(), cb.size());
        const bool delta = !std::strcmp(f.name, "gfx_blit_a");
        for (int w : f.words) {
            SCOPED_TRACE(w);
            EXPECT_EQ((uint16_t)cb[w], (uint16_t)(ca[w] + (delta ? -0x3C : 0x3C)));
        }
    }
}

TEST(GfxPrologueCopies, RegisteredByTheirProgramUnderTheirName) {
    for (const char *prog : {"pro3", "pro4"}) {
        CpuContext c;
        gh_reset(&c);
        gh_register(prog);
        for (const Family &f : kFamilies) {
            const Row *r = find(f.name, prog);
            ASSERT_NE(r, nullptr) << f.name;
            const FarEntry *e = far_find_key(r->seg * 16u + r->off);
            ASSERT_NE(e, nullptr) << f.name << " " << prog;
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, r->seg, r->off);
            EXPECT_STREQ(e->name, name);
            EXPECT_EQ(e->flags, 0u);
        }
    }
}

}  // namespace
