// The first stage's palette file load and status display.
#include <gtest/gtest.h>

#include <string>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "tests/support/host_files.h"
#include "tests/translated/stage1/st1_world.h"

namespace {

// Calls two translated routines of the first stage on guest memory laid out by hand. For the
// palette load, file_world builds the memory and the game directory, load makes the call, and the
// test compares the buffer byte by byte. For the status display, status installs the fakes, writes
// a Status into the far data and makes the call; pictures then turns the call log into a list to
// hold against the one from expected. Both file_world and status start with a reset, so a case
// puts its own values in after it.
CpuContext g_c;
constexpr uint16_t BUF_SEG = 0x6000;

// The loop goes one step past the text to store the terminating zero, so "rb" takes three bytes.
void put_str(uint16_t seg, uint16_t off, const std::string &s) {
    for (size_t i = 0; i <= s.size(); ++i) mem_wr8(seg, (uint16_t)(off + i), i < s.size() ? (uint8_t)s[i] : 0);
}

// The heap lies above the paragraphs st1_spread_vars gives the words.
void file_world() {
    gh_reset(&g_c);
    heap_init(0x7000, 0x9800);
    // An ASSERT returns from the function it stands in, which is why this helper has to return
    // void.
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    const ModuleInfo *mod = do2_module_find("st1");
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    st1_register(&g_c, {0x0D2E, 0x0D30});
    put_str(st1_ds(), 0x0D2A, "rb");
    put_str(st1_ds(), 0x0E29, "JEX1.PAL");
    // A far pointer: the offset word first, the segment word two bytes on. The buffer thus begins
    // at offset 0x10 of its segment.
    mem_wr16(st1_fs(), ST1_PALETTE, 0x0010);
    mem_wr16(st1_fs(), ST1_PALETTE + 2, rt_seg(BUF_SEG));
    // The fill runs 32 bytes past the 768 that may be replaced, so an overrun shows. File bytes
    // stay below 61 and can't be mistaken for 0xEE.
    for (uint16_t i = 0; i < 800; ++i) mem_wr8(rt_seg(BUF_SEG), (uint16_t)(0x10 + i), 0xEE);
}

// The stream variable through its word, the buffer pointer through its own;
// with `spread`, each word on a paragraph of its own and decoys behind the other.
const std::vector<St1Var> kLoadVars = {{0x0D2E, ST1_FILE, 4}, {0x0D30, ST1_PALETTE, 4}};
// Gathering after the call puts the variables back where the checks read them, so the same checks
// serve both layouts.
void load(bool spread) {
    if (spread) st1_spread_vars(&g_c, kLoadVars);
    st1_call(&g_c, 0x0000, 0x039E, {0x0E29, st1_ds()});
    if (spread) st1_gather_vars(&g_c, kLoadVars);
}

struct PaletteCase {
    int file_bytes;  // -1: no file
    int replaced;
};
// No file, a short one, one of exactly 768 bytes, and a longer one whose last 232 bytes must not
// reach the buffer.
const PaletteCase kPalette[] = {{-1, 0}, {100, 100}, {768, 768}, {1000, 768}};

TEST(St1PaletteLoad, ReadsAtMost768BytesAndKeepsTheRest) {
    for (const bool spread : {false, true}) {
        for (const PaletteCase &t : kPalette) {
            SCOPED_TRACE(testing::Message() << t.file_bytes << (spread ? " paragraph per word" : " one paragraph"));
            // A new place for each case: the no-file case runs again after the 1000-byte one, when
            // the second layout starts.
            TestPlace place;
            file_world();
            if (t.file_bytes >= 0) {
                std::string bytes;
                for (int i = 0; i < t.file_bytes; ++i) bytes += (char)(i % 61);
                ASSERT_TRUE(write_file("game/JEX1.PAL", bytes));
            }
            load(spread);
            for (int i = 0; i < 800; ++i) {
                const uint8_t want = i < t.replaced ? (uint8_t)(i % 61) : 0xEE;
                ASSERT_EQ(mem_rd8(rt_seg(BUF_SEG), (uint16_t)(0x10 + i)), want) << i;
            }
            // The stream went through the shared stream variable and is closed.
            EXPECT_EQ(mem_rd16(st1_fs(), ST1_FILE + 2) != 0 || mem_rd16(st1_fs(), ST1_FILE) != 0, t.file_bytes >= 0);
        }
    }
}

// ---- status display ----------------------------------------------------------

int g_glyph, g_centred;

// One drawing call as read from the log. `centred` tells which of the two fakes was called;
// `entry` is an index into the picture table, not an offset.
struct Pic {
    int16_t x, y;
    uint16_t entry;
    bool centred;
    bool operator==(const Pic &o) const { return x == o.x && y == o.y && entry == o.entry && centred == o.centred; }
};

// gtest uses this to print a mismatch: the first picture of each list reads G130@280,180.
std::ostream &operator<<(std::ostream &o, const Pic &p) {
    return o << (p.centred ? "C" : "G") << p.entry << "@" << p.x << "," << p.y;
}

std::vector<Pic> pictures() {
    std::vector<Pic> v;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &call = g_gh_calls[i];
        if (call.fake != g_glyph && call.fake != g_centred) continue;
        EXPECT_EQ(gh_arg(call, 3), st1_fs());
        // The third argument is an offset into the picture table, so ST1_PICTURES + 130 *
        // ST1_PICTURE_SIZE comes back as 130.
        v.push_back({(int16_t)gh_arg(call, 0), (int16_t)gh_arg(call, 1),
                     (uint16_t)((gh_arg(call, 2) - ST1_PICTURES) / ST1_PICTURE_SIZE), call.fake == g_centred});
    }
    return v;
}

// The defaults are the start-up values. Icons are picture numbers as they stand, while the corner
// value is added to 131, so 1 shows picture 132.
struct Status {
    int16_t lives = 3;
    int32_t score = 0;
    uint8_t icons[3] = {135, 139, 143};
    int16_t marks = 4;
    uint8_t corner = 1;
};

// Every status case runs twice: with the five DGROUP words on the far data's
// paragraph, and with each on a paragraph of its own and decoys of the lives,
// score, icons, marks and corner values behind the others.
bool g_spread;
const std::vector<St1Var> kStatusVars = {{0x0DB8, ST1_LIVES, 2}, {0x0DBE, ST1_SCORE, 4}, {0x0DC0, ST1_ICONS, 3},
                                         {0x0DC2, ST1_MARKS, 2}, {0x0DC4, ST1_CORNER, 1}};

class St1Status : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { g_spread = GetParam(); }
};
std::string words_name(const ::testing::TestParamInfo<bool> &i) { return i.param ? "ParagraphPerWord" : "OneParagraph"; }

void status(const Status &s) {
    gh_reset(&g_c);
    g_glyph = gh_fake(0x05FC, 0x0716, "glyph", GH_RET_FAR);
    g_centred = gh_fake(0x05FC, 0x0277, "centred", GH_RET_FAR);
    gh_fake_shim(ST1_CRT, 0x0814, "sprintf");
    gh_fake_shim(ST1_CRT, 0x077A, "_fstrlen");
    st1_register(&g_c, {0x0DB8, 0x0DBE, 0x0DC0, 0x0DC2, 0x0DC4});
    put_str(st1_ds(), 0x0DB4, "%d");
    put_str(st1_ds(), 0x0DBA, "%ld");
    mem_wr16(st1_fs(), ST1_LIVES, (uint16_t)s.lives);
    st1_wr32(ST1_SCORE, s.score);
    for (int i = 0; i < 3; ++i) mem_wr8(st1_fs(), (uint16_t)(ST1_ICONS + i), s.icons[i]);
    mem_wr16(st1_fs(), ST1_MARKS, (uint16_t)s.marks);
    mem_wr8(st1_fs(), ST1_CORNER, s.corner);
    // Spreading has to follow the writes above, which all go to the far data's own paragraph.
    if (g_spread) st1_spread_vars(&g_c, kStatusVars);
    st1_call(&g_c, 0x02D5, 0x00D4);
    if (g_spread) st1_gather_vars(&g_c, kStatusVars);
}

// Characters stand 8 pixels apart and the digit pictures start at 167. A character that is no
// digit takes the picture of zero: "-2" at x 300 gives 167 at 300 and 169 at 308.
std::vector<Pic> digits(int16_t x, int16_t y, const char *text) {
    std::vector<Pic> v;
    for (int i = 0; text[i]; ++i)
        v.push_back(
            {(int16_t)(x + 8 * i), y, (uint16_t)(167 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0)), false});
    return v;
}

// The order counts, because the lists are compared element by element: picture 130, lives, score,
// the centred 128, then the tail of icons, marks and corner.
std::vector<Pic> expected(const char *lives, const char *score, std::vector<Pic> tail) {
    std::vector<Pic> v = {{280, 180, 130, false}};
    for (const Pic &p : digits(300, 185, lives)) v.push_back(p);
    for (const Pic &p : digits(5, 6, score)) v.push_back(p);
    v.push_back({160, 9, 128, true});
    for (const Pic &p : tail) v.push_back(p);
    return v;
}

// Icons stand 18 pixels apart from x 137, and the four marks repeat picture 129 every 8 pixels
// from x 270.
TEST_P(St1Status, StartUpValues) {
    status(Status{});
    EXPECT_EQ(pictures(), expected("3", "0",
                                   {{137, 5, 135, false},
                                    {155, 5, 139, false},
                                    {173, 5, 143, false},
                                    {270, 9, 129, false},
                                    {278, 9, 129, false},
                                    {286, 9, 129, false},
                                    {294, 9, 129, false},
                                    {1, 170, 132, false}}));
}

TEST_P(St1Status, NonDigitsShowAsZeroAndNoMarksBelowOne) {
    for (int16_t marks : {0, -3}) {
        Status s;
        s.lives = -2;
        s.score = 987654;
        s.marks = marks;
        status(s);
        EXPECT_EQ(pictures(),
                  expected("-2", "987654",
                           {{137, 5, 135, false}, {155, 5, 139, false}, {173, 5, 143, false}, {1, 170, 132, false}}));
    }
}

// The value has ten digits and the last, a 0, is not drawn. The marks and corner that follow still
// come out as usual.
TEST_P(St1Status, TenDigitScoreKeepsNineAndTheStackAbove) {
    Status s;
    s.score = 1234567890;
    status(s);  // st1_call checks SI, DI, BP and SP: the frame above the buffer is whole
    EXPECT_EQ(pictures(), expected("3", "123456789",
                                   {{137, 5, 135, false},
                                    {155, 5, 139, false},
                                    {173, 5, 143, false},
                                    {270, 9, 129, false},
                                    {278, 9, 129, false},
                                    {286, 9, 129, false},
                                    {294, 9, 129, false},
                                    {1, 170, 132, false}}));
}

// 200 is out of range both as an icon number and as a corner sum. The skipped icon leaves a gap:
// the third one stays at x 173 and does not move up to 155.
TEST_P(St1Status, PictureNumbersBeyondTheTableDrawNothing) {
    Status s;
    s.icons[1] = 200;
    s.corner = 69;  // 131 + 69 = 200
    s.marks = 1;
    status(s);
    EXPECT_EQ(pictures(), expected("3", "0", {{137, 5, 135, false}, {173, 5, 143, false}, {270, 9, 129, false}}));
}

INSTANTIATE_TEST_SUITE_P(Words, St1Status, ::testing::Bool(), words_name);

}  // namespace
