// The wave draw of the scene and stage builds against its closed form, with
// a recording sine at the program's sine address that answers chosen values.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

struct Row {
    const char *prog;
    uint16_t seg, off, sine_seg, sine_off, words;
    uint16_t f[8];  // buffer, wave base, degrees, destination row, row counter, shift, span, source row
};

enum { F_BUF, F_BASE, F_STEP, F_DEST, F_ROW, F_SHIFT, F_SPAN, F_SRC };

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, cpy, ldiv, lmul, lrem, sseg, soff, sfn, d, a, b, c, e, f, g, h, i) \
    {#prog, 0x##seg, 0x##off, sseg, soff, d, {a, b, c, e, f, g, h, i}},
#include "tests/translated/gfx/figures/wave.inc"
#undef RECOMP_COPY
};

// The programs' own figures: poll, angle division and row division.
struct Placed {
    const char *prog;
    uint32_t poll, div_angle, div_row;
};
const Placed kPlaced[] = {
    {"vis4", 0x044A1, 0x0438D, 0x043F1}, {"vis5", 0x03BE5, 0x03AD1, 0x03B35}, {"st22", 0x0BE39, 0x0BD25, 0x0BD89},
    {"st2", 0x0B6D5, 0x0B5C1, 0x0B625},  {"st32", 0x0C727, 0x0C613, 0x0C677}, {"st3", 0x0B393, 0x0B27F, 0x0B2E3},
    {"st42", 0x0B5AD, 0x0B499, 0x0B4FD}, {"st4", 0x0BDE7, 0x0BCD3, 0x0BD37}, {"st5", 0x05C73, 0x05B5F, 0x05BC3},
    {"st62", 0x0A56F, 0x0A45B, 0x0A4BF}, {"st63", 0x0A3F9, 0x0A2E5, 0x0A349}, {"st6", 0x09E7F, 0x09D6B, 0x09DCF},
    {"ove", 0x03CBF, 0x03BAB, 0x03C0F},
    {"score", 0x03E89, 0x03D75, 0x03DD9},
    {"so", 0x043B1, 0x0429D, 0x04301},
    {"start", 0x037DF, 0x036CB, 0x0372F},
    {"tit", 0x036F9, 0x035E5, 0x03649},
    {"vis1", 0x0393F, 0x0382B, 0x0388F},
    {"vis2", 0x04057, 0x03F43, 0x03FA7},
    {"pro3", 0x0ED3F, 0x0EC2B, 0x0EC8F},
    {"pro4", 0x10F2F, 0x10E1B, 0x10E7F},
    {"epil", 0x0549D, 0x05389, 0x053ED},
};

const Placed &placed(const char *prog) {
    for (const Placed &p : kPlaced)
        if (!std::strcmp(p.prog, prog)) return p;
    return kPlaced[0];
}

// The recording sine: s(angle) from the test's function.
int16_t (*g_sine)(uint16_t angle);
std::vector<uint16_t> g_angles;

void fake_sine(CpuContext *c) {
    const uint16_t angle = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    g_angles.push_back(angle);
    c->AX = (uint16_t)g_sine(angle);
    c->SP = (uint16_t)(c->SP + 4);
}

struct Wave {
    int16_t shift_x;
    uint16_t first, x, y, quarter;
    int16_t amplitude, phase;
    uint16_t width, height;
};

constexpr uint16_t ITEM = 0x0000, PIXELS = 0x0100, DEST_OFF = 0x0040;

const Row *g_row;
void register_sine() { far_register(g_row->sine_seg, g_row->sine_off, fake_sine, "sine"); }

void setup(CpuContext *c, const Row &r, const Wave &w) {
    g_row = &r;
    start(c, r.prog, {}, register_sine);
    for (uint16_t d = 0; d <= 0x16; d += 2) mem_wr16(c->DS, (uint16_t)(r.words + d), VARS);
    g_angles.clear();
    set_far(VARS, r.f[F_BUF], BUFFER, DEST_OFF);
    mem_wr16(ITEMS, ITEM, w.width);
    mem_wr16(ITEMS, ITEM + 2, w.height);
    set_far(ITEMS, ITEM + 6, ITEMS, PIXELS);
    for (uint16_t i = 0; i < 0x4000; ++i) mem_wr8(ITEMS, (uint16_t)(PIXELS + i), (uint8_t)(i * 7 + i / 255 + 1));
    mark(c);
    gh_push_args(c, {(uint16_t)w.shift_x, w.first, w.x, w.y, w.quarter, (uint16_t)w.amplitude, (uint16_t)w.phase, ITEM,
                     ITEMS});
}

void run(CpuContext *c, const Row &r) { gh_far_call(c, r.seg, r.off); }

uint16_t angle_of(const Wave &w, uint16_t row) {
    const uint16_t base = (uint16_t)(4 * w.quarter - w.phase);
    return (uint16_t)((uint16_t)(90 * (uint16_t)(base + row)) / w.quarter);
}

void expect_closed_form(const Wave &w) {
    for (uint16_t r = 0; r < w.height; ++r) {
        const int32_t d = (int32_t)w.amplitude * g_sine(angle_of(w, r)) / 10000;
        const int32_t sum = d + w.shift_x + w.width;
        const uint16_t shift = (uint16_t)(sum % (int32_t)w.width);
        const uint16_t src_row = (uint16_t)(w.first + r) % w.height;
        for (uint16_t col = 0; col < w.width; ++col) {
            const uint16_t src = (uint16_t)(PIXELS + src_row * w.width + (col + shift) % w.width);
            const uint16_t dst = (uint16_t)(DEST_OFF + 320 * w.y + w.x + 320 * r + col);
            ASSERT_EQ(mem_rd8(BUFFER, dst), mem_rd8(ITEMS, src)) << "row " << r << " column " << col;
        }
    }
}

int16_t sine_table(uint16_t angle) { return (int16_t)((angle * 3709) % 20001 - 10000); }

// Every copy: the rows against the closed form, the calls with their return
// offsets in order, one poll per row at the copy's address, the work words
// left as the last row left them.
TEST(GfxWave, EveryCopyDrawsTheClosedForm) {
    g_sine = sine_table;
    const Wave w = {3, 2, 10, 4, 30, 6, 17, 24, 9};
    const struct {
        const char *callee;
        uint16_t delta;
    } order[] = {{"?", 0xD1}, {"_aFlmul", 0xE1}, {"_aFldiv", 0xE8}, {"_aFlrem", 0x103}, {"_fmemcpy", 0x18A},
                 {"_fmemcpy", 0x1CF}};
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        setup(&c, r, w);
        run(&c, r);
        expect_kept(c, c.DS);
        expect_closed_form(w);
        ASSERT_EQ(g_angles.size(), w.height);
        for (uint16_t i = 0; i < w.height; ++i) EXPECT_EQ(g_angles[i], angle_of(w, i));
        size_t e = 0;
        for (uint16_t i = 0; i < w.height; ++i) {
            for (const auto &o : order) {
                ASSERT_LT(e, g_events.size());
                EXPECT_EQ(g_events[e].kind, 'c');
                EXPECT_EQ(g_events[e].callee, o.callee);
                EXPECT_EQ(g_events[e].ret_off, (uint16_t)(r.off + o.delta));
                EXPECT_EQ(g_events[e].ret_seg, rt_seg(r.seg));
                ++e;
            }
            ASSERT_LT(e, g_events.size());
            EXPECT_EQ(g_events[e].kind, 'p');
            EXPECT_EQ(g_events[e].poll, placed(r.prog).poll);
            ++e;
        }
        EXPECT_EQ(e, g_events.size());
        EXPECT_EQ(mem_rd16(VARS, r.f[F_ROW]), w.height);
        EXPECT_EQ(mem_rd16(VARS, r.f[F_DEST]), (uint16_t)(DEST_OFF + 320 * w.y + w.x + 320 * w.height));
        EXPECT_EQ(mem_rd16(VARS, r.f[F_BASE]), (uint16_t)(4 * w.quarter - w.phase));
        EXPECT_EQ(mem_rd16(VARS, r.f[F_STEP]), 90);
        EXPECT_EQ(c.AX, w.height) << "the last loop test loads the height";
    }
}

int16_t zero(uint16_t) { return 0; }
int16_t minus_7071(uint16_t) { return -7071; }
int16_t max_sine(uint16_t) { return 9999; }

// The worked cases: a plain copy (the second span still issued with length
// 0), a rotation by the base shift, truncation toward zero of a negative
// displacement, a negative amplitude, the first-row wrap, and the callers'
// own angles.
TEST(GfxWave, ShiftsScrollAndAngles) {
    struct Case {
        const char *what;
        int16_t (*sine)(uint16_t);
        Wave w;
    };
    const Case cases[] = {
        {"plain copy", zero, {0, 0, 0, 0, 30, 0, 0, 16, 5}},
        {"base shift", zero, {5, 0, 0, 0, 30, 0, 0, 16, 5}},
        {"shift of a whole width", zero, {16, 0, 0, 0, 30, 0, 0, 16, 5}},
        {"negative displacement", minus_7071, {0, 0, 0, 0, 30, 6, 0, 16, 5}},
        {"positive displacement", max_sine, {0, 0, 0, 0, 30, 6, 0, 16, 5}},
        // A negative amplitude mirrors the wave: -6 x 9999 / 10000 moves
        // each row by -5, and -6 x -7071 / 10000 by 4.
        {"negative amplitude", max_sine, {0, 0, 0, 0, 30, -6, 0, 16, 5}},
        {"negative amplitude, negative sine", minus_7071, {0, 0, 0, 0, 30, -6, 0, 16, 5}},
        {"negative amplitude across the angles", sine_table, {0, 0, 3, 3, 7, -5, 0, 12, 4}},
        {"first row wraps", zero, {0, 65535, 0, 0, 30, 0, 0, 8, 200}},
        {"quarter of 7", sine_table, {0, 0, 3, 3, 7, 5, 0, 12, 4}},
        {"phase beyond the base", sine_table, {0, 0, 3, 3, 30, 5, 140, 12, 4}},
    };
    const Row &r = kRows[3];  // st2, whose main calls it every frame
    ASSERT_STREQ(r.prog, "st2");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        g_sine = k.sine;
        CpuContext c;
        setup(&c, r, k.w);
        run(&c, r);
        expect_closed_form(k.w);
        int second_spans = 0;
        for (const Event &e : g_events) second_spans += e.ret_off == (uint16_t)(r.off + 0x1CF);
        EXPECT_EQ(second_spans, k.w.height);
        if (k.sine == zero && k.w.shift_x % 16 == 0) {
            for (const Event &e : g_events) {
                if (e.ret_off == (uint16_t)(r.off + 0x1CF)) {
                    EXPECT_EQ(e.args[4], 0);  // length 0
                }
            }
        }
    }
    // The callers' angles: quarter 30, phase 0 and 60.
    const Wave a = {0, 0, 0, 0, 30, 6, 0, 10, 4}, b = {0, 0, 0, 0, 30, 6, 60, 10, 4};
    EXPECT_EQ(angle_of(a, 0), 360);
    EXPECT_EQ(angle_of(a, 3), 369);
    EXPECT_EQ(angle_of(b, 0), 180);
    EXPECT_EQ(angle_of({0, 0, 0, 0, 7, 0, 0, 1, 1}, 3), 398);
    // Row 1 of the first-row wrap shows source row 0, row 0 source row 135.
    EXPECT_EQ((uint16_t)(65535 + 0) % 200, 135);
}

// The prologue programs' copies: a plain copy at amplitude 0, a row of 10
// split at a shift of 3 into spans of 7 and 3, the angles the sine is asked
// for at rows 0, 30 and 90 of a quarter wave of 30 rows, and a first row of
// 65535 in a picture of 7 rows.
TEST(GfxWave, PrologueCopiesSplitRowsAndTakeTheirAngles) {
    for (const char *prog : {"pro3", "pro4"}) {
        const Row *r = nullptr;
        for (const Row &x : kRows)
            if (!std::strcmp(x.prog, prog)) r = &x;
        ASSERT_NE(r, nullptr) << prog;
        SCOPED_TRACE(prog);
        const uint16_t first_span = (uint16_t)(r->off + 0x18A), second_span = (uint16_t)(r->off + 0x1CF);
        struct Case {
            const char *what;
            int16_t (*sine)(uint16_t);
            Wave w;
            uint16_t first_len, second_len;  // the spans of every row, 0xFFFF: not checked
        };
        const Case cases[] = {
            {"amplitude 0", sine_table, {0, 0, 4, 2, 30, 0, 0, 10, 4}, 10, 0},
            {"split at 3", zero, {3, 0, 0, 0, 30, 0, 0, 10, 4}, 7, 3},
            {"first row 65535 of 7", zero, {0, 65535, 1, 1, 30, 0, 0, 10, 7}, 10, 0},
            {"rows of a 30-row quarter", sine_table, {0, 0, 0, 0, 30, 5, 0, 10, 91}, 0xFFFF, 0xFFFF},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            g_sine = k.sine;
            CpuContext c;
            setup(&c, *r, k.w);
            run(&c, *r);
            expect_closed_form(k.w);
            if (k.first_len != 0xFFFF)
                for (const Event &e : g_events) {
                    if (e.ret_off == first_span) {
                        EXPECT_EQ(e.args[4], k.first_len);
                    }
                    if (e.ret_off == second_span) {
                        EXPECT_EQ(e.args[4], k.second_len);
                    }
                }
            ASSERT_EQ(g_angles.size(), k.w.height);
            if (k.w.height == 91) {
                // 90 x (4 x 30 - 0 + row) / 30 degrees.
                EXPECT_EQ(g_angles[0], 360);
                EXPECT_EQ(g_angles[30], 450);
                EXPECT_EQ(g_angles[90], 630);
            }
        }
    }
}

// Height 0: nothing is called, drawn or polled, even with a quarter wave of
// 0; the start values are still written.
TEST(GfxWave, EmptyPicture) {
    g_sine = zero;
    const Row &r = kRows[0];
    CpuContext c;
    setup(&c, r, {0, 0, 0, 0, 0, 6, 0, 16, 0});
    EXPECT_EQ(gh_trap([&] { run(&c, r); }), 0);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(px(0, 0), 0xEE);
    EXPECT_EQ(mem_rd16(VARS, r.f[F_STEP]), 90);
    EXPECT_EQ(mem_rd16(VARS, r.f[F_ROW]), 0);
    EXPECT_EQ(c.AX, 0);
}

// A quarter wave of 0 faults at the angle division before anything of the
// first row is drawn; a width of 0 makes the remainder routine complain on
// every row and draws nothing.
TEST(GfxWave, ZeroQuarterAndZeroWidth) {
    g_sine = zero;
    const Row &r = kRows[2];  // st22
    ASSERT_STREQ(r.prog, "st22");
    GH_EXPECT_FAULT_MATCHES(
        {
            CpuContext c;
            setup(&c, r, {0, 0, 0, 0, 0, 6, 0, 16, 3});
            run(&c, r);
        },
        "do2: recomp fault 2 \\(div16\\) at image 0BD25");
    {
        CpuContext c;
        setup(&c, r, {0, 0, 0, 0, 0, 6, 0, 16, 3});
        EXPECT_EQ(gh_trap([&] { run(&c, r); }), 2);
        EXPECT_EQ(px(0, 0), 0xEE);
        EXPECT_TRUE(g_angles.empty());
    }
    CpuContext c;
    setup(&c, r, {0, 0, 0, 0, 30, 6, 0, 0, 3});
    testing::internal::CaptureStderr();
    run(&c, r);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("do2: _aFlrem: divide by zero", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(px(0, 0), 0xEE);
    EXPECT_EQ(count('p'), 3);
}

}  // namespace

namespace {

const Row *epil_row() {
    for (const Row &row : kRows)
        if (!std::strcmp(row.prog, "epil")) return &row;
    return nullptr;
}

// A negative shift sum (outside the routine's limits) gives a first span
// longer than the row and a second one of nearly 64 KiB: on the buffer's
// last row both would leave the drawing buffer, and they are left out;
// nothing behind the buffer changes.
TEST(GfxWave, SpansLeavingTheBufferAreLeftOut) {
    g_sine = zero;
    const Row *r = epil_row();
    ASSERT_NE(r, nullptr);
    CpuContext c;
    setup(&c, *r, {-95, 0, 310, 199, 30, 0, 0, 10, 2});
    for (uint32_t i = DEST_OFF + 64000u; i < 65536; ++i) mem_wr8(BUFFER, (uint16_t)i, 0x5A);
    run(&c, *r);
    for (uint32_t i = DEST_OFF + 64000u; i < 65536; ++i) ASSERT_EQ(mem_rd8(BUFFER, (uint16_t)i), 0x5A) << i;
    int copies = 0;
    for (const Event &e : g_events) copies += e.callee == "_fmemcpy";
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(mem_rd16(VARS, r->f[F_ROW]), 2);
    EXPECT_EQ(mem_rd16(VARS, r->f[F_SHIFT]), 0xFFFB);  // -85 rem 10
}

// The other side of that edge: a wave in the buffer's bottom right corner,
// each row turned by 3, so the last row's second span ends on the buffer's
// last byte (63999): drawn whole, every span called.
TEST(GfxWave, ASpanEndingOnTheBuffersLastByteIsDrawn) {
    g_sine = sine_table;
    const Row *r = epil_row();
    ASSERT_NE(r, nullptr);
    const Wave w = {3, 0, 296, 191, 30, 0, 17, 24, 9};  // rows 191-199, columns 296-319
    CpuContext c;
    setup(&c, *r, w);
    run(&c, *r);
    expect_closed_form(w);
    int copies = 0;
    for (const Event &e : g_events) copies += e.callee == "_fmemcpy";
    EXPECT_EQ(copies, 2 * 9);
    EXPECT_EQ(mem_rd8(BUFFER, DEST_OFF + 63999), mem_rd8(ITEMS, (uint16_t)(PIXELS + 8 * 24 + 2)));
}

}  // namespace
