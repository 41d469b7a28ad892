// The FM driver's operator parameter dispatch and its slot routines: the
// store, the refresh, the defaults and the single change. Recording fakes
// stand in for the callees where a test looks at the calls; elsewhere the
// real writers and the real OPL register write run.
#include <gtest/gtest.h>

#include <string>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

// The slot routines form a chain, and each group of tests cuts it one step further down. Defaults
// widens 13 bytes to words and calls the store; the store fills a 14-byte row and calls the
// refresh; the refresh sends all of the slot's registers, while the dispatch and the single change
// send one register group. The functions that install fakes take no arguments and find the image
// through g_f, so a test must set it before calling start with one of them. The tests spread over
// many driver images to check the figures of each.
const Figures *g_f;

// ---- dispatch -----------------------------------------------------------------------

enum Target { T_LEVEL, T_R20, T_C0, T_R60, T_R80, T_E0, T_BD, T_R08, TARGETS };
// The fakes' identifiers, indexed by Target, to be compared with the fake a recorded call reached.
int g_fake[TARGETS];

void fake_writers() {
    const Figures &f = *g_f;
    // Offsets and names are in the order of the Target enumerators and must stay so, since the
    // loop pairs them by position.
    const uint16_t at[TARGETS] = {f.level, f.r20, f.c0, f.r60, f.r80, f.e0, f.bd, f.r08};
    const char *names[TARGETS] = {"40h", "20h", "C0h", "60h", "80h", "E0h", "BDh", "08h"};
    for (int t = 0; t < TARGETS; ++t) g_fake[t] = gh_fake(f.seg, at[t], names[t], GH_RET_FAR);
}

// Index -> the writer it reaches and the return offset, relative to the
// dispatch's entry, of that call.
const struct {
    Target target;
    // Indices with the same writer share one call site and so one return offset: 1, 5, 9, 10 and
    // 11 all return to 58h.
    uint16_t ret;
} kMap[18] = {
    {T_LEVEL, 0x28}, {T_R20, 0x58}, {T_C0, 0x34}, {T_R60, 0x40}, {T_R80, 0x4C}, {T_R20, 0x58},
    {T_R60, 0x40},   {T_R80, 0x4C}, {T_LEVEL, 0x28}, {T_R20, 0x58}, {T_R20, 0x58}, {T_R20, 0x58},
    {T_C0, 0x34},    {T_E0, 0x64},  {T_BD, 0x17},  {T_BD, 0x17},  {T_R08, 0x1F}, {T_BD, 0x17},
};

TEST(FmDispatch, EveryIndexReachesTheWriterOfItsRegister) {
    for (uint16_t index = 0; index < 18; ++index) {
        // Each index runs on a different image, so 18 images have their dispatch figures checked
        // along the way.
        const Figures &f = kFigures[index];
        g_f = &f;
        SCOPED_TRACE(std::string(f.name) + " index " + std::to_string(index));
        CpuContext c;
        start(&c, f, fake_writers);
        // Polling at every point with the countdown at 1 records each poll the routine makes;
        // below, exactly one is expected, at the indirect jump through the case table.
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, f.dispatch, {11, index});
        ASSERT_EQ(g_gh_call_count, 1);
        const GhCall &k = g_gh_calls[0];
        EXPECT_EQ(k.fake, g_fake[kMap[index].target]);
        EXPECT_EQ(k.stack[0], f.dispatch + kMap[index].ret);
        EXPECT_EQ(k.stack[1], rt_seg(f.seg));
        // BDh and 08h belong to the whole chip, so their writers are called without a slot
        // argument to check.
        if (kMap[index].target != T_BD && kMap[index].target != T_R08) {
            EXPECT_EQ(gh_arg(k, 0), 11);
        }
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, f.case_jump);
        EXPECT_EQ(mem_rd16(c.SS, c.SP), 11);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), index);
    }
}

TEST(FmDispatch, IndicesAbove17DoNothing) {
    const uint16_t indices[] = {18, 0x100, 0xFFFF};
    for (uint16_t index : indices) {
        const Figures &f = fig("st1");
        g_f = &f;
        CpuContext c;
        start(&c, f, fake_writers);
        // A countdown still at 5 afterwards shows that an index above 17 leaves before the jump
        // and its poll. FFFFh is refused as well, so the comparison is unsigned.
        rt_poll_countdown = 5;
        call(&c, f.seg, f.dispatch, {0, index});
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rt_poll_countdown, 5);
        EXPECT_EQ(c.AX, index);
    }
}

// ---- slot parameter store -------------------------------------------------------------

int g_refresh;
void fake_refresh() { g_refresh = gh_fake(g_f->seg, g_f->refresh, "refresh", GH_RET_FAR); }

constexpr uint16_t kParams = 0x0400;  // 13 words in the fixture's far segment

TEST(FmStore, RowTakesTheLowBytesAndTheMaskedWaveThenOneRefresh) {
    // Each pair is the wave argument and what is stored, the argument AND 3: 4 gives 0, 7 gives 3,
    // and 8003h loses its high bits.
    const uint16_t waves[][2] = {{0, 0}, {3, 3}, {4, 0}, {7, 3}, {0x8003, 3}, {0xFFFF, 3}};
    int n = 0;
    for (const auto &w : waves) {
        // A stride of 5 modulo the 26 images gives every wave case a different one.
        const Figures &f = kFigures[(5 * n++) % 26];
        g_f = &f;
        SCOPED_TRACE(std::string(f.name) + " wave " + std::to_string(w[0]));
        CpuContext c;
        start(&c, f, fake_refresh);
        const uint16_t words[13] = {0x0123, 0x00FF, 0xFF00, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const uint8_t bytes[13] = {0x23, 0xFF, 0x00, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const uint16_t far = rt_seg(GH_FAR_SEG);
        for (int i = 0; i < 13; ++i) mem_wr16(far, (uint16_t)(kParams + 2 * i), words[i]);
        // 252 bytes are 18 rows of 14; the two extra are guard bytes, one on each side of the
        // table.
        for (int i = 0; i < 252 + 2; ++i) ds_wr8((uint16_t)(f.slot_params - 1 + i), 0xEE);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        // Slot 17 is the last row, so a store that ran past its end would hit the upper guard
        // byte.
        call(&c, f.seg, f.store, {17, kParams, far, w[0]});
        for (int i = 0; i < 13; ++i) EXPECT_EQ(ds_rd8((uint16_t)(row_at(f, 17) + i)), bytes[i]) << i;
        EXPECT_EQ(ds_rd8((uint16_t)(row_at(f, 17) + 13)), w[1]);
        EXPECT_EQ(ds_rd8((uint16_t)(f.slot_params - 1)), 0xEE);
        // 238 is 17 * 14, the bytes of rows 0 to 16, none of which may change.
        for (int i = 0; i < 238; ++i) ASSERT_EQ(ds_rd8((uint16_t)(f.slot_params + i)), 0xEE) << i;
        EXPECT_EQ(ds_rd8((uint16_t)(f.slot_params + 252)), 0xEE);
        // One poll for each word copied, all at the same loop address.
        ASSERT_EQ(g_gh_poll_count, 13);
        for (int i = 0; i < 13; ++i) EXPECT_EQ(g_gh_polls[i].addr, f.store_poll);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], f.store_ret.off);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(f.store_ret.seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 17);
        // The argument words: the source offset past the 13 words, the wave masked.
        EXPECT_EQ(mem_rd16(c.SS, c.SP), 17);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), kParams + 26);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 4)), far);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 6)), w[1]);
    }
}

TEST(FmStore, SourceWrapsInsideItsSegment) {
    const Figures &f = fig("vis2");
    g_f = &f;
    CpuContext c;
    start(&c, f, fake_refresh);
    const uint16_t far = rt_seg(GH_FAR_SEG);
    // Eight words fit from FFF0h to the end of the segment; the other five continue at offset 0,
    // and the advanced pointer ends at 000Ah.
    for (int i = 0; i < 13; ++i) mem_wr16(far, (uint16_t)(0xFFF0 + 2 * i), (uint16_t)(0x40 + i));
    call(&c, f.seg, f.store, {0, 0xFFF0, far, 0});
    for (int i = 0; i < 13; ++i) EXPECT_EQ(ds_rd8((uint16_t)(row_at(f, 0) + i)), 0x40 + i) << i;
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), 0x000A);
}

// ---- slot register refresh ------------------------------------------------------------

TEST(FmRefresh, WritesEveryRegisterOfTheSlotInOrder) {
    // One first and one second operator from each end of the slot table, since only a first
    // operator also writes C0h.
    const struct {
        int slot;
        bool first_operator;
    } cases[] = {{0, true}, {3, false}, {14, true}, {17, false}};
    int n = 0;
    for (const auto &k : cases) {
        const Figures &f = kFigures[(7 * n++) % 26];
        SCOPED_TRACE(std::string(f.name) + " slot " + std::to_string(k.slot));
        CpuContext c;
        start(&c, f);
        mem_wr16(ds(), f.wave_select, 0);  // wave select off: E0h still written, with 0
        ds_wr8((uint16_t)(f.voice_count + 0x11), 0x04);
        ds_wr8((uint16_t)(f.voice_count + 2), 0x01);
        // Each field has a value that can be recognised in its register: bytes 3 and 6 make 46h,
        // bytes 4 and 7 make 57h, and byte 1 with the flag in byte 5 makes 22h. Byte 2, the
        // feedback 3, is shifted to 06h, and the connection byte 1 is sent inverted, as 0. Byte 13
        // is 2, yet E0h gets 0 because wave select is off.
        set_row(f, k.slot, {1, 2, 3, 4, 5, 1, 6, 7, 8, 0, 0, 0, 1, 2});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, f.refresh, {(uint16_t)k.slot});
        EXPECT_EQ(g_gh_poll_count, 0) << "neither the refresh nor a writer polls";
        EXPECT_EQ(mem_rd16(c.SS, c.SP), k.slot);
        const uint16_t op = kSlotOffset[k.slot];
        // The level byte is the key scale 1 in bits 6 and 7 plus the attenuation. Total level 8
        // means loudness 63 - 8 = 55, which full volume leaves alone, and the register takes 63 -
        // 55 = 8.
        std::vector<Write> want = {{0xBD, 0x04}, {0x08, 0x40}, {(uint16_t)(0x40 + op), 0x40 | (63 - 55)}};
        // C0h exists once per voice and not per operator, so it is addressed by voice and left out
        // for a second operator.
        if (k.first_operator) want.push_back({(uint16_t)(0xC0 + kSlotVoice[k.slot]), 0x06});
        want.push_back({(uint16_t)(0x60 + op), 0x46});
        want.push_back({(uint16_t)(0x80 + op), 0x57});
        want.push_back({(uint16_t)(0x20 + op), 0x22});
        want.push_back({(uint16_t)(0xE0 + op), 0x00});
        EXPECT_EQ(chip_writes(), want);
    }
}

// ---- slot defaults --------------------------------------------------------------------

int g_store;
// Filled while the fake store is being called. The words lie in the stack segment, as the check on
// argument 2 shows, so they may be gone once the defaults routine returns.
uint16_t g_widened[13];

// The store's fake: what the 13 words hold when the store is called.
void copy_words(CpuContext *c) {
    // On entry SP points at the 4-byte far return address, then the slot at +4, so the source
    // pointer's offset is at +6 and its segment at +8.
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    const uint16_t seg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    for (int i = 0; i < 13; ++i) g_widened[i] = mem_rd16(seg, (uint16_t)(off + 2 * i));
}
void fake_store() { g_store = gh_fake(g_f->seg, g_f->store, "store", GH_RET_FAR, 0, -1, copy_words); }

TEST(FmDefaults, BytesAreWidenedWithoutSignExtension) {
    int n = 0;
    // From FFF8h eight bytes are read before the wrap and five after it, leaving the pointer at
    // 0005h.
    const uint16_t rows[] = {0x0100, 0xFFF8};  // the second wraps at the end of its segment
    for (uint16_t at : rows) {
        const Figures &f = kFigures[(11 * n++ + 3) % 26];
        g_f = &f;
        SCOPED_TRACE(std::string(f.name) + " row at " + std::to_string(at));
        CpuContext c;
        start(&c, f, fake_store);
        const uint16_t far = rt_seg(GH_FAR_SEG);
        // 80h, FFh, C3h and FEh have their top bit set: widened with a sign, 80h would arrive as
        // FF80h and not 0080h.
        const uint8_t bytes[13] = {0x80, 0xFF, 0x7F, 0x00, 0x01, 0xC3, 0x10, 0x20, 0x3F, 1, 0, 1, 0xFE};
        for (int i = 0; i < 13; ++i) mem_wr8(far, (uint16_t)(at + i), bytes[i]);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, f.defaults, {5, at, far, 2});
        ASSERT_EQ(g_gh_call_count, 1);
        for (int i = 0; i < 13; ++i) EXPECT_EQ(g_widened[i], bytes[i]) << i;
        const GhCall &k = g_gh_calls[0];
        EXPECT_EQ(k.stack[0], f.defaults_ret.off);
        EXPECT_EQ(k.stack[1], rt_seg(f.defaults_ret.seg));
        EXPECT_EQ(gh_arg(k, 0), 5);
        EXPECT_EQ(gh_arg(k, 2), c.SS);
        EXPECT_EQ(gh_arg(k, 3), 2);
        ASSERT_EQ(g_gh_poll_count, 13);
        EXPECT_EQ(g_gh_polls[12].addr, f.defaults_poll);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), (uint16_t)(at + 13));
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 6)), 2);
    }
}

// ---- single slot parameter change -----------------------------------------------------

struct ChangeCase {
    const char *what;
    int slot;
    uint16_t index, value;
    // What the row keeps, which can differ from what the chip gets: release FFh stays FFh in the
    // row while only its low four bits are sent.
    uint8_t stored;        // the byte at row + index afterwards
    std::vector<Write> want;
};

// One changed byte resends its whole register, with the other fields taken from the row. Attack
// 34h keeps its low four bits, 4, and joins decay 6 as 46h. Wave 7 stays 7 in the row and is cut
// to 3 only on the way out, unlike in the store, which masks first. Feedback on a second operator
// is stored without any write, since C0h follows the first operator.
TEST(FmChange, StoresOneByteAndWritesOnlyItsRegisterGroup) {
    const std::vector<ChangeCase> cases = {
        {"attack, high byte dropped", 0, 3, 0x1234, 0x34, {{0x60, 0x46}}},
        {"release FFFFh", 4, 7, 0xFFFF, 0xFF, {{0x84, 0x5F}}},
        {"wave 7 stored whole", 9, 13, 7, 0x07, {{0xEB, 0x03}}},
        {"feedback of a second operator", 3, 2, 5, 0x05, {}},
        {"connection of a first operator", 1, 12, 1, 0x01, {{0xC1, 0x04}}},
        {"multiplier", 17, 1, 0x0C, 0x0C, {{0x35, 0x0C}}},
        {"total level", 13, 8, 0, 0x00, {{0x51, 0x00}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ChangeCase &k = cases[i];
        const Figures &f = kFigures[(3 * i + 1) % 26];
        SCOPED_TRACE(std::string(f.name) + ": " + k.what);
        CpuContext c;
        start(&c, f);
        // Supplies the neighbouring fields, such as decay 6, sustain 5 and release 7, that appear
        // in the expected register values.
        set_row(f, k.slot, {0, 0, 2, 4, 5, 0, 6, 7, 8, 0, 0, 0, 0, 0});
        call(&c, f.seg, f.change, {(uint16_t)k.slot, k.index, k.value});
        EXPECT_EQ(ds_rd8((uint16_t)(row_at(f, k.slot) + k.index)), k.stored);
        EXPECT_EQ(chip_writes(), k.want);
        EXPECT_EQ(mem_rd16(c.SS, c.SP), k.slot);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), k.index);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 4)), k.value);
    }
}

// Indices 14-17 store into the next row and resend BDh or 08h; above 17
// nothing is written to the chip. The byte stays inside the slot rows here.
TEST(FmChange, IndicesPastTheRowStoreAsTheGuestDoes) {
    const Figures &f = fig("so");
    const struct {
        uint16_t index;
        std::vector<Write> want;
    } cases[] = {{14, {{0xBD, 0x00}}}, {16, {{0x08, 0x00}}}, {18, {}}};
    for (const auto &k : cases) {
        CpuContext c;
        start(&c, f);
        call(&c, f.seg, f.change, {2, k.index, 0x99});
        // Rows are 14 bytes, so index 14 of slot 2 is byte 0 of slot 3's row, index 16 its byte 2
        // and index 18 its byte 4.
        EXPECT_EQ(ds_rd8((uint16_t)(row_at(f, 2) + k.index)), 0x99);
        EXPECT_EQ(chip_writes(), k.want);
    }
}

}  // namespace
