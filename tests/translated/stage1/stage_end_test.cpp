// The first stage's completion: text mode, the shutdown order, the result
// record in JM.REF, the dispatcher started (also when JM.REF cannot be
// written), and the hidden shortcut ending the stage from inside IRQ 1.
#include <gtest/gtest.h>

#include <string>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/ports.h"
#include "tests/support/host_files.h"
#include "tests/translated/stage1/st1_world.h"

namespace {

CpuContext g_c;
int g_mode, g_sound, g_kbd_off, g_tick_off, g_execl, g_exit;
std::vector<std::string> g_execl_args;

std::string guest_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 64 && mem_rd8(seg, (uint16_t)(off + i)); ++i) s += (char)mem_rd8(seg, (uint16_t)(off + i));
    return s;
}

// execl's far strings up to the null pointer, as it finds them.
void execl_strings(CpuContext *c) {
    g_execl_args.clear();
    for (uint16_t at = (uint16_t)(c->SP + 4);; at = (uint16_t)(at + 4)) {
        const uint16_t off = mem_rd16(c->SS, at), seg = mem_rd16(c->SS, (uint16_t)(at + 2));
        if (!off && !seg) break;
        g_execl_args.push_back(guest_str(seg, off));
    }
}

void put_str(uint16_t off, const std::string &s) {
    for (size_t i = 0; i <= s.size(); ++i) mem_wr8(st1_ds(), (uint16_t)(off + i), i < s.size() ? (uint8_t)s[i] : 0);
}

std::string record_bytes() {
    std::string r(42, '\0');
    for (int i = 0; i < 42; ++i) r[i] = (char)(0x40 + i);
    return r;
}

// The stage as its set-up leaves it: JM.REF read into the copy, the tick and
// keyboard handlers in their vectors; then play changes lives, shield and score.
// The heap lies above the paragraphs st1_spread_vars gives the words.
void world(bool jmref_is_folder = false) {
    gh_reset(&g_c);
    heap_init(0x7000, 0x9800);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_TRUE(write_file("game/JM.REF", record_bytes()));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    g_mode = gh_fake(0x0000, 0x0126, "video mode", GH_RET_FAR);
    g_sound = gh_fake(0x12D0, 0x00A8, "sound shutdown", GH_RET_FAR);
    g_kbd_off = gh_fake(0x0041, 0x010C, "keyboard removal", GH_RET_FAR);
    g_tick_off = gh_fake(0x0938, 0x0040, "tick removal", GH_RET_FAR);
    g_execl = gh_fake(ST1_CRT, 0x09E8, "execl", GH_RET_FAR, 0xFFFF, -1, execl_strings);
    g_exit = gh_fake(ST1_CRT, 0x01DF, "exit", GH_RET_FAR);
    const ModuleInfo *mod = do2_module_find("st1");
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    st1_register(&g_c, {0x0E40, 0x0E5A});
    put_str(0x0E50, "rb");
    put_str(0x0E53, "JM.REF");
    put_str(0x0E5C, "wb");
    put_str(0x0E5F, "JM.REF");
    put_str(0x0D20, "DO2.EXE");
    put_str(0x0D18, "DO2");
    put_str(0x0D16, "L");
    put_str(0x0D14, "v");
    put_str(0x0D12, "B");
    st1_call(&g_c, 0x07C4, 0x08E0);  // the stage's own load of the record
    mem_wr16(0, 0x20, 0x0131);
    mem_wr16(0, 0x22, rt_seg(0x0938));
    mem_wr16(0, 0x24, 0x0135);
    mem_wr16(0, 0x26, rt_seg(0x0041));
    mem_wr16(st1_fs(), ST1_REF + 6, 1);
    mem_wr16(st1_fs(), ST1_REF + 0x0A, 0);
    st1_wr32(ST1_SCORE, 1234567);
    if (jmref_is_folder) {
        remove_path("game/JM.REF");
        ASSERT_TRUE(make_dir("game/JM.REF"));
    }
    g_gh_call_count = 0;
}

std::string expected_record() {
    std::string r = record_bytes();
    r[6] = 3, r[7] = 0;
    r[0x0A] = 4, r[0x0B] = 0;
    r[0x1D] = 0;
    for (int i = 0x21; i <= 0x24; ++i) r[i] = 0;
    const uint32_t score = 1234567;
    for (int i = 0; i < 4; ++i) r[0x16 + i] = (char)(score >> (8 * i));
    return r;
}

void expect_dispatcher_started() {
    const std::vector<const GhCall *> ex = st1_calls_of(g_execl);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(g_execl_args, (std::vector<std::string>{"DO2.EXE", "DO2", "L", "v", "B"}));
    const std::vector<const GhCall *> ends = st1_calls_of(g_exit);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(gh_arg(*ends[0], 0), 0);
}

TEST(St1StageEnd, ShutdownOrderRecordAndDispatcher) {
    TestPlace place;
    world();
    st1_call(&g_c, 0x0000, 0x013A, {1});
    // The calls in order, by the fakes that saw them.
    std::vector<int> order;
    for (int i = 0; i < g_gh_call_count; ++i)
        if (g_gh_calls[i].fake == g_mode || g_gh_calls[i].fake == g_sound || g_gh_calls[i].fake == g_kbd_off ||
            g_gh_calls[i].fake == g_tick_off || g_gh_calls[i].fake == g_execl || g_gh_calls[i].fake == g_exit)
            order.push_back(g_gh_calls[i].fake);
    EXPECT_EQ(order, (std::vector<int>{g_mode, g_sound, g_kbd_off, g_tick_off, g_execl, g_exit}));
    ASSERT_GE(st1_calls_of(g_mode).size(), 1u);
    EXPECT_EQ(gh_arg(*st1_calls_of(g_mode)[0], 0), 3);
    EXPECT_EQ(read_file("game/JM.REF"), expected_record());
    expect_dispatcher_started();
}

// The stores into the record's copy go through the copy segment's word, the
// write takes the copy from the far data's own paragraph and the stream
// variable sits behind its own word: with each word on a paragraph of its
// own, the stores land on the copy word's paragraph (nothing else there
// changes) and the file holds the far data's copy as play left it.
TEST(St1StageEnd, StoresRecordAndStreamThroughTheirOwnWords) {
    constexpr uint16_t COPY_PARA = 0x3E20;
    TestPlace place;
    world();
    const std::vector<St1Var> stream = {{0x0E5A, 0x16D0, 4}};
    st1_spread_vars(&g_c, stream);
    mem_wr32(mem_rd16(g_c.DS, 0x0E5A), 0x16D0, 0);  // no stream yet: the open must store it there
    mem_wr16(g_c.DS, 0x0E40, COPY_PARA);
    for (uint16_t i = 0; i < 42; ++i) mem_wr8(COPY_PARA, (uint16_t)(ST1_REF + i), 0x5A);
    st1_call(&g_c, 0x0000, 0x013A, {1});
    std::string played = record_bytes();
    played[6] = 1, played[7] = 0;
    played[0x0A] = 0, played[0x0B] = 0;
    for (int i = 0; i < 4; ++i) played[0x16 + i] = (char)(1234567u >> (8 * i));
    EXPECT_EQ(read_file("game/JM.REF"), played);
    std::string stored(42, '\x5A');
    stored[6] = 3, stored[7] = 0;
    stored[0x0A] = 4, stored[0x0B] = 0;
    stored[0x1D] = 0;
    for (int i = 0x21; i <= 0x24; ++i) stored[i] = 0;
    std::string seen(42, '\0');
    for (uint16_t i = 0; i < 42; ++i) seen[i] = (char)mem_rd8(COPY_PARA, (uint16_t)(ST1_REF + i));
    EXPECT_EQ(seen, stored);
    st1_gather_vars(&g_c, stream);
    EXPECT_NE(mem_rd32(st1_fs(), 0x16D0), 0u);
    expect_dispatcher_started();
}

TEST(St1StageEnd, UnwritableRecordStillStartsTheDispatcher) {
    TestPlace place;
    world(true);
    st1_call(&g_c, 0x0000, 0x013A, {1});
    EXPECT_TRUE(path_is_dir("game/JM.REF"));
    expect_dispatcher_started();
}

TEST(St1StageEnd, HiddenShortcutEndsTheStageFromTheKeyboardInterrupt) {
    TestPlace place;
    world();
    ASSERT_GE(gh_fake_shim(ST1_CRT, 0x0880, "inp"), 0);
    g_io.kbd_data = 0x2A;  // left Shift down
    ASSERT_TRUE(gh_irq(&g_c, 9));
    EXPECT_EQ(st1_count(g_execl), 0);
    g_io.kbd_data = 0x44;  // F10
    ASSERT_TRUE(gh_irq(&g_c, 9));
    EXPECT_EQ(read_file("game/JM.REF"), expected_record());
    expect_dispatcher_started();
}

}  // namespace
