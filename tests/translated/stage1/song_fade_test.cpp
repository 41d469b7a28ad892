// The first stage's song loader (its key from the file), the palette fade
// and the page clear to colour 0.
#include <gtest/gtest.h>

#include <string>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "tests/support/host_files.h"
#include "tests/translated/stage1/st1_world.h"

namespace {

CpuContext g_c;
constexpr uint16_t SONG_SEG = 0x6000;
constexpr int SONG_BYTES = 24353;
// The loader is never handed this value and has to recover it from the scrambled file, whose first
// byte is 'M' (4Dh) ^ 5Ch = 11h.
constexpr uint8_t KEY = 0x5C;

// What the song buffer holds before a load, so that bytes the loader leaves alone can be told from
// bytes it writes.
uint8_t pattern(int i) { return (uint8_t)(i * 7 + 3); }
uint8_t plain(int i) {
    static const char kHead[] = "MThd";
    return i < 4 ? (uint8_t)kHead[i] : (uint8_t)(i % 251);
}

void put_str(uint16_t off, const std::string &s) {
    // The loop runs one past the last character to write the terminating zero.
    for (size_t i = 0; i <= s.size(); ++i) mem_wr8(st1_ds(), (uint16_t)(off + i), i < s.size() ? (uint8_t)s[i] : 0);
}

void song_world() {
    gh_reset(&g_c);
    heap_init(0x3000, 0x8000);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    gh_fake(ST1_CRT, 0x076E, "_fmalloc", GH_RET_FAR, 0x0000);
    // Index 0 is right only while _fmalloc is the first fake made after gh_reset. The action
    // supplies the segment half of the far pointer DX:AX; AX stays 0.
    g_gh_fakes[0].action = [](CpuContext *c) { c->DX = rt_seg(SONG_SEG); };
    gh_fake_shim(ST1_CRT, 0x0404, "fopen");
    gh_fake_shim(ST1_CRT, 0x0420, "fread");
    gh_fake_shim(ST1_CRT, 0x030A, "fclose");
    const ModuleInfo *mod = do2_module_find("st1");
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    st1_register(&g_c, {0x0DFC});
    // "rb" and its zero fill 0E00h to 0E02h, so the file name can follow directly at 0E03h.
    put_str(0x0E00, "rb");
    put_str(0x0E03, "JEX1.MID");
    // Fills one byte more than the loader may touch; that last byte shows an overrun.
    for (int i = 0; i <= SONG_BYTES; ++i) mem_wr8(rt_seg(SONG_SEG), (uint16_t)i, pattern(i));
}

// Needs song_world first, which makes the game directory. Unscrambled content is all 'X': no
// single key byte can turn four equal bytes into "MThd".
void song_file(int bytes, bool scrambled = true) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += (char)(scrambled ? plain(i) ^ KEY : 'X');
    ASSERT_TRUE(write_file("game/JEX1.MID", s));
}

void load() { st1_call(&g_c, 0x07C4, 0x000A); }

uint8_t song(int i) { return mem_rd8(rt_seg(SONG_SEG), (uint16_t)i); }

TEST(St1SongLoad, KeyFromTheFileUnscramblesAllOfTheBuffer) {
    // A file shorter than the buffer, one that fits exactly, and one that is longer and must be
    // cut off.
    for (int bytes : {100, SONG_BYTES, 30000}) {
        SCOPED_TRACE(bytes);
        TestPlace place;
        song_world();
        song_file(bytes);
        load();
        EXPECT_EQ(st1_rd16(ST1_SONG), 0);
        EXPECT_EQ(st1_rd16(ST1_SONG + 2), rt_seg(SONG_SEG));
        // Past the end of a short file the old content is run through the key too: with 100 bytes,
        // byte 100 goes from BFh to E3h.
        for (int i = 0; i < SONG_BYTES; ++i)
            ASSERT_EQ(song(i), i < bytes ? plain(i) : (uint8_t)(pattern(i) ^ KEY)) << i;
        EXPECT_EQ(song(SONG_BYTES), pattern(SONG_BYTES));
        // _fmalloc, fopen, fread and fclose from their call sites.
        EXPECT_EQ(st1_returns({g_st1_shims.ldiv, g_st1_shims.lmul, g_st1_shims.rand}),
                  (std::vector<uint16_t>{0x001C, 0x0041, 0x007A, 0x00B8}));
        // Call 2 is fread only if no arithmetic or rand call is logged before it. Its buffer
        // pointer takes arguments 0 and 1, so size and count are 2 and 3.
        const GhCall &fread_call = g_gh_calls[2];
        EXPECT_EQ(gh_arg(fread_call, 2), 1);
        EXPECT_EQ(gh_arg(fread_call, 3), SONG_BYTES);
    }
}

TEST(St1SongLoad, MissingOrUndecodableFileIsLeftAsReadAndNotStarted) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        TestPlace place;
        song_world();
        if (present) song_file(50, false);
        testing::internal::CaptureStderr();
        load();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("JEX1.MID"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        for (int i = 0; i < SONG_BYTES; ++i) ASSERT_EQ(song(i), present && i < 50 ? 'X' : pattern(i)) << i;
    }
}

// ---- fade ------------------------------------------------------------------------

constexpr uint16_t PAL_SEG = 0x6800;
std::vector<std::vector<uint8_t>> g_dac;

// Runs inside the faked call, where the far return address fills SP+0 to SP+3 and the arguments
// start at SP+4. The bytes are copied at once, so each step is kept even if the buffer is reused.
void dac_seen(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    EXPECT_EQ(mem_rd16(c->SS, (uint16_t)(c->SP + 8)), 0);
    EXPECT_EQ(mem_rd16(c->SS, (uint16_t)(c->SP + 10)), 255);
    std::vector<uint8_t> p;
    for (int i = 0; i < 768; ++i) p.push_back(mem_rd8(seg, (uint16_t)(off + i)));
    g_dac.push_back(p);
}

void fade(uint8_t component, uint8_t keep_red, uint8_t keep_green, uint8_t keep_blue) {
    gh_reset(&g_c);
    g_dac.clear();
    gh_fake(0x0000, 0x008A, "dac", GH_RET_FAR, 0, -1, dac_seen);
    gh_fake_shim(ST1_CRT, 0x089C, "_fmemmove");
    st1_register(&g_c, {0x0E84});
    // A nonzero offset, so that a routine using only the segment would read the wrong bytes.
    mem_wr16(st1_fs(), ST1_PALETTE, 0x0020);
    mem_wr16(st1_fs(), ST1_PALETTE + 2, rt_seg(PAL_SEG));
    for (int i = 0; i < 768; ++i) mem_wr8(rt_seg(PAL_SEG), (uint16_t)(0x20 + i), component);
    mem_wr8(st1_fs(), ST1_KEEP_RED, keep_red);
    mem_wr8(st1_fs(), ST1_KEEP_GREEN, keep_green);
    mem_wr8(st1_fs(), ST1_KEEP_BLUE, keep_blue);
    st1_call(&g_c, 0x07C4, 0x0A72);
    ASSERT_EQ(g_dac.size(), 64u);
    std::vector<uint16_t> rets = st1_returns();
    // The 64 dac calls and one earlier call. Nothing is skipped here, so a call to rand or the
    // 32-bit arithmetic would also break the count.
    ASSERT_EQ(rets.size(), 65u);
    EXPECT_EQ(rets[0], 0x0A9A);
    for (size_t i = 1; i < rets.size(); ++i) EXPECT_EQ(rets[i], 0x0CC3) << i;
}

TEST(St1Fade, FullComponentsFollowTheCeiling) {
    // An ASSERT inside fade leaves only fade, so the test must stop here itself or it would index
    // g_dac beyond its end.
    ASSERT_NO_FATAL_FAILURE(fade(63, 1, 1, 1));
    for (int s = 0; s < 64; ++s)
        for (int i = 0; i < 768; ++i) ASSERT_EQ(g_dac[s][i], 63 - s) << s << " " << i;
}

TEST(St1Fade, ComponentTwentyByItsKeepByte) {
    ASSERT_NO_FATAL_FAILURE(fade(20, 1, 0, 7));  // red and blue kept, green not
    for (int s = 0; s < 64; ++s) {
        SCOPED_TRACE(s);
        const int ceiling = 63 - s;
        // Above the component's value the keep byte decides; from there down all three follow the
        // ceiling. At step 42 (ceiling 21) green is 0 and the others 20; at step 43 (ceiling 20)
        // all are 20.
        const uint8_t kept = (uint8_t)(ceiling <= 20 ? ceiling : 20);
        const uint8_t dropped = (uint8_t)(ceiling <= 20 ? ceiling : 0);
        // Samples entries 0, 85, 170 and 255, so both ends of the palette are covered.
        for (int n = 0; n < 256; n += 85) {
            EXPECT_EQ(g_dac[s][3 * n], kept);
            EXPECT_EQ(g_dac[s][3 * n + 1], dropped);
            EXPECT_EQ(g_dac[s][3 * n + 2], kept);
        }
    }
    // The palette buffer itself is never changed.
    EXPECT_EQ(mem_rd8(rt_seg(PAL_SEG), 0x20 + 767), 20);
}

TEST(St1PageClear0, ClearsThePageToColourZero) {
    gh_reset(&g_c);
    const int clear = gh_fake(0x0000, 0x0202, "page clear", GH_RET_FAR);
    st1_register(&g_c, {});
    st1_call(&g_c, 0x07C4, 0x0697);
    const std::vector<const GhCall *> calls = st1_calls_of(clear);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(gh_arg(*calls[0], 0), 0);
    // The first stack word is the return offset, which ties the call to its place in the routine.
    EXPECT_EQ(calls[0]->stack[0], 0x06A9);
}

}  // namespace
