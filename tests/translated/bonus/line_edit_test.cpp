// The bonus stage keyboard module's line editor and scan-code conversion on
// the guest harness. Keys are pressed from the poll: each poll writes the
// next scan code of the script into the last-code byte with the key-down
// bit (and a Shift bit when asked) set, as the keyboard handler would; the
// text drawer is a recording fake that keeps each drawn string.
#include "tests/translated/bonus/bonus_fixture.h"

#include "tests/support/bounded_run.h"

#include <csetjmp>
#include <cstring>

namespace {

using namespace bonus_test;

constexpr uint16_t KBD = 0x0000;
constexpr uint16_t BUF = 0x0700;
constexpr uint16_t LSHIFT = 0x0100, RSHIFT = 0x0200, DOWN = 0x1000;

struct Key {
    uint8_t scan;
    uint16_t shift;
};

std::vector<Key> g_keys;
size_t g_key_next;

struct Drawn {
    uint16_t x, y;
    std::string text;
};
std::vector<Drawn> g_drawn;

// The editor's words of the last scan code and of the key-state word: the
// handler's writes land where the editor reads them.
constexpr uint16_t W_KEY_STATE = 0x1136, W_LAST_SCAN = 0x113A;
constexpr int HUNG = 98;
int g_idle_polls;

void press_next(CpuContext *) {
    if (g_key_next >= g_keys.size()) {
        if (++g_idle_polls > 100000) longjmp(*rt_trap, HUNG);  // a wait no key ends
        return;
    }
    const Key k = g_keys[g_key_next++];
    mem_wr8(held(W_LAST_SCAN), V_LAST_SCAN, k.scan);
    mem_wr16(held(W_KEY_STATE), V_KEYS, (uint16_t)(DOWN | k.shift));
}

void text_action(CpuContext *c) {
    const uint16_t x = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), y = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    EXPECT_EQ(mem_rd16(c->SS, (uint16_t)(c->SP + 8)), 0x0101);
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 10)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 12));
    std::string s;
    for (uint16_t i = 0; i < 8 && mem_rd8(seg, (uint16_t)(off + i)); ++i) s += (char)mem_rd8(seg, (uint16_t)(off + i));
    g_drawn.push_back({x, y, s});
}

void put(uint16_t off, const char *s) { mem_write_block(dgroup(), off, (const uint8_t *)s, std::strlen(s) + 1); }

void start_editor(CpuContext *c, std::vector<Key> keys) {
    start(c, [] { gh_fake(0x0092, 0x051E, "text", GH_RET_FAR, 0, -1, text_action); });
    put(0x0044, "qwertyuiop");
    put(0x004E, "asdfghjkl");
    put(0x0058, "zxcvbnm,.");
    put(0x0062, "1234567890-=");
    put(0x113E, "_");
    put(0x1140, " ");
    g_keys = std::move(keys);
    g_key_next = 0;
    g_idle_polls = 0;
    g_drawn.clear();
    set_fv16(V_KEYS, 0);
    mem_wr8(far_seg(), V_LAST_SCAN, 0x55);
    mem_fill_block(dgroup(), BUF, 0xEE, 16);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = press_next;
}

uint16_t edit(CpuContext *c, uint16_t x, uint16_t y, uint16_t max) {
    return run(c, KBD, 0x07B6, {x, y, BUF, dgroup(), max});
}

std::string buffer() {
    std::string s;
    for (uint16_t i = 0; mem_rd8(dgroup(), (uint16_t)(BUF + i)); ++i) s += (char)mem_rd8(dgroup(), (uint16_t)(BUF + i));
    return s;
}

}  // namespace

// The conversion: each row of keys through its DGROUP table, Space, and 0
// for a key without a character; a Shift takes 32 off.
TEST(Jex2bLineEdit, ScanCodeToCharacter) {
    TestPlace place;
    struct Case {
        uint8_t scan;
        uint16_t plain;
    };
    const Case cases[] = {{0x10, 'q'}, {0x19, 'p'}, {0x1E, 'a'}, {0x26, 'l'}, {0x2C, 'z'}, {0x34, '.'},
                          {0x02, '1'}, {0x0D, '='}, {0x39, ' '}, {0x0F, 0},   {0x1A, 0},   {0x27, 0},
                          {0x35, 0},   {0x01, 0},   {0x3B, 0},   {0x9E, 0}};
    for (const Case &k : cases) {
        for (int shift : {0, 0x0100, 0x0200, 0x0300}) {
            SCOPED_TRACE(testing::Message() << std::hex << (int)k.scan << " shift " << shift);
            CpuContext c;
            start_editor(&c, {});
            set_fv16(V_KEYS, (uint16_t)shift);
            const uint16_t want = k.plain == 0 ? 0 : shift ? (uint16_t)(k.plain - 32) : k.plain;
            EXPECT_EQ(run(&c, KBD, 0x0684, {(uint16_t)(0xAB00 | k.scan)}), want);
        }
    }
}

// Typed lines: what the buffer holds and what the editor returns.
TEST(Jex2bLineEdit, Lines) {
    TestPlace place;
    struct Case {
        const char *name;
        uint16_t max;
        std::vector<Key> keys;
        uint16_t result;
        std::string text;
    };
    const Case cases[] = {
        {"Esc first", 8, {{0x01, 0}}, 0, ""},
        {"a, A with either Shift", 8, {{0x1E, 0}, {0x1E, LSHIFT}, {0x1E, RSHIFT}, {0x1C, 0}}, 1, "aAA"},
        {"Space with Shift ignored", 8, {{0x39, LSHIFT}, {0x39, 0}, {0x1C, 0}}, 1, " "},
        {"a key without a character", 8, {{0x3B, 0}, {0x10, 0}, {0x1C, 0}}, 1, "q"},
        {"full line", 2, {{0x10, 0}, {0x11, 0}, {0x12, 0}, {0x0E, 0}, {0x13, 0}, {0x12, 0}, {0x1C, 0}}, 1, "qr"},
        {"Esc on a full line", 1, {{0x10, 0}, {0x11, 0}, {0x01, 0}}, 0, "q"},
        {"Left erases", 8, {{0x02, 0}, {0x03, 0}, {0x4B, 0}, {0x0D, 0}, {0x1C, 0}}, 1, "1="},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CpuContext c;
        start_editor(&c, k.keys);
        EXPECT_EQ(edit(&c, 40, 30, k.max), k.result);
        EXPECT_EQ(buffer(), k.text);
        EXPECT_EQ(g_key_next, k.keys.size());
        ASSERT_FALSE(g_drawn.empty());
        EXPECT_EQ(g_drawn[0].x, 40);
        EXPECT_EQ(g_drawn[0].y, 30);
        EXPECT_EQ(g_drawn[0].text, "_");
    }
}

// Esc as the first key: 0 back, buffer[0] = 0, only the cursor drawn at
// (x, y); Backspace with an empty line blanks the first cell and stays
// there, as Left does.
TEST(Jex2bLineEdit, CellsDrawn) {
    TestPlace place;
    {
        CpuContext c;
        start_editor(&c, {{0x01, 0}});
        EXPECT_EQ(edit(&c, 8, 100, 4), 0);
        EXPECT_EQ(mem_rd8(dgroup(), BUF), 0);
        ASSERT_EQ(g_drawn.size(), 1u);
        EXPECT_EQ(mem_rd8(far_seg(), V_LAST_SCAN), 0x01);
    }
    for (uint8_t erase : {0x0E, 0x4B}) {
        SCOPED_TRACE((int)erase);
        CpuContext c;
        start_editor(&c, {{erase, 0}, {0x1E, 0}, {0x1C, 0}});
        EXPECT_EQ(edit(&c, 8, 100, 4), 1);
        EXPECT_EQ(buffer(), "a");
        // cursor, blank at the first cell, cursor there again, the a, cursor
        // in the second cell.
        ASSERT_EQ(g_drawn.size(), 5u);
        const std::vector<std::pair<uint16_t, std::string>> want = {{8, "_"}, {8, " "}, {8, "_"}, {8, "a"}, {16, "_"}};
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(g_drawn[i].x, want[i].first) << i;
            EXPECT_EQ(g_drawn[i].y, 100) << i;
            EXPECT_EQ(g_drawn[i].text, want[i].second) << i;
        }
        EXPECT_EQ(mem_rd8(far_seg(), V_LAST_SCAN), 0x1C);
    }
}

namespace {

// The editor's two DGROUP words: the key-state word and the last scan code.
const WordUses kEditWords = {
    {W_KEY_STATE, HOME_FAR, {{V_KEYS, 2}}},
    {W_LAST_SCAN, HOME_FAR, {{V_LAST_SCAN, 1}}},
};

// A typed line (Shift, Left and Enter among its keys), then the conversion
// of a key with and without Shift: the results, the buffer, the cells drawn
// and both words' variables.
std::string edit_outcome(bool spread) {
    TestPlace place;
    CpuContext c;
    start_editor(&c, {{0x1E, 0}, {0x1E, LSHIFT}, {0x02, RSHIFT}, {0x4B, 0}, {0x10, 0}, {0x1C, 0}});
    if (spread) spread_words(kEditWords);
    uint16_t result = 0xFFFF;
    EXPECT_EQ(gh_trap([&] { result = edit(&c, 40, 30, 8); }), 0);
    std::string s = std::to_string(result) + ";" + buffer() + ";";
    for (const Drawn &d : g_drawn) s += std::to_string(d.x) + "," + std::to_string(d.y) + d.text + ";";
    for (uint16_t shift : {0, 0x0100}) {
        mem_wr16(spread ? spread_para(0) : far_seg(), V_KEYS, shift);
        s += std::to_string(run(&c, KBD, 0x0684, {0x0012})) + ";";
    }
    if (spread) {
        EXPECT_TRUE(spread_decoys_kept(kEditWords)) << "a variable written through another word";
    }
    return s + word_vars(kEditWords, spread);
}

}  // namespace

// Both DGROUP words of the editor on a paragraph of their own, with the
// other's variable as a decoy on it (the key-state word with both Shifts
// and the key-down bit, the scan code one the editor has no character for):
// the editor and the conversion run as with both words on the program's
// paragraph.
TEST(Jex2bLineEdit, EveryVariableThroughItsOwnWord) {
    const std::string plain = edit_outcome(false);
    EXPECT_TRUE(edit_outcome(true) == plain);
}

namespace {

// A key pressed at the 100th poll, none before.
int g_polls_before_key;
void press_late(CpuContext *c) {
    if (++g_polls_before_key == 100) press_next(c);
}

}  // namespace

// The wait for a key only reads the key-state word, so it reaches the poll
// at its next pass although the countdown never runs out by itself: Esc at
// the 100th poll ends the editor with 0 after exactly those polls. With the
// plain countdown each poll would cost 2^31 passes (the child's time bound
// ends it).
TEST(Jex2bLineEdit, TheKeyWaitReachesEachPollAtItsNextPass) {
    TestPlace place;
    const std::string text = run_bounded_text([] {
        CpuContext c;
        start_editor(&c, {{0x01, 0}});
        gh_poll_only_waiting();
        g_polls_before_key = 0;
        g_gh_poll_action = press_late;
        const uint16_t result = edit(&c, 8, 100, 4);
        return std::to_string(result) + " after " + std::to_string(g_gh_poll_count) + " polls";
    });
    EXPECT_EQ(text, "0 after 100 polls");
}
