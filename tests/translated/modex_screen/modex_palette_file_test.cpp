// The palette file loaders over the real C-library file routines, on files of
// the test's own making in its own game folder.
#include <gtest/gtest.h>

#include <string>

#include "machine/dos_file.h"
#include "tests/support/host_files.h"
#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

using namespace mx;

// jex2b's loader: mode string DS:1284h, g_palette_file far 004Ch via DS:1288h,
// g_palette_ptr far 0FBEh via DS:127Ah. pwd's numbered loader: mode DS:0C58h,
// name DS:0C5Bh, g_palette_file far 0004h via DS:0C64h, g_palette_ptr far
// 0F80h via DS:0C52h.
constexpr uint16_t NAME_OFF = 0x0300;

// The i / 256 term keeps the pattern from repeating every 256 bytes. Since 768 * 11 is a multiple
// of 256, each 768-byte palette equals the one before it plus 3 (mod 256), so data read from a
// neighbouring palette shows up as a mismatch.
std::string bytes(size_t n, int salt) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)((i * 11 + salt + i / 256) & 0xFF);
    return s;
}

void put_str(uint16_t seg, uint16_t off, const char *s) { mem_write_block(seg, off, s, std::strlen(s) + 1); }

// An ASSERT that fails here returns from this helper only, and the calling test runs on. The
// folder has to exist before dos_init takes it as the game folder.
void prepare(CpuContext *c, const char *prog, uint16_t mode, uint16_t file_word, uint16_t pal_word, uint16_t pal_far) {
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    start(c);
    load(prog);
    put_str(c->DS, mode, "rb");
    far_word(*c, file_word);
    far_word(*c, pal_word);
    mem_wr16(rt_seg(FAR_SEG), pal_far, PAL_OFF);
    mem_wr16(rt_seg(FAR_SEG), (uint16_t)(pal_far + 2), PAL_SEG);
    // Filling the target with EEh lets the tests tell bytes the loader left alone from bytes it
    // wrote.
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), 0xEE);
    mark(c);
}

TEST(ModexPaletteFile, ReadsTheFirst768BytesOfTheNamedFile) {
    struct Case {
        int size;  // -1: no file
        int filled;
    };
    // A longer file must stop at 768 bytes, and a shorter one must leave the tail of the buffer as
    // it was: with 500 bytes, 500 to 767 stay EEh.
    const Case cases[] = {{768, 768}, {1000, 768}, {500, 500}, {-1, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.size);
        TestPlace place;
        CpuContext c;
        prepare(&c, "jex2b", 0x1284, 0x1288, 0x127A, 0x0FBE);
        // The -1 of the missing file must not reach the size_t cast, where it would become a huge
        // length.
        const std::string data = bytes(k.size < 0 ? 0 : (size_t)k.size, 3);
        if (k.size >= 0) {
            ASSERT_TRUE(write_file("game/BONUS.PAL", data));
        }
        // The name is lower case but the file was written as BONUS.PAL, so the open has to match
        // it regardless of case.
        put_str(c.DS, NAME_OFF, "bonus.pal");
        gh_push_args(&c, {NAME_OFF, c.DS});
        gh_far_call(&c, 0x033E, 0x07D8);
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), i < k.filled ? (uint8_t)data[i] : 0xEE) << i;
        const uint32_t stream = mem_rd32(rt_seg(FAR_SEG), 0x004C);
        if (k.size < 0) {
            EXPECT_EQ(stream, 0u) << "g_palette_file keeps the failed open";
            EXPECT_EQ(c.AX, 0xFFFF) << "fclose of the null stream";
        } else {
            // The stored pointer stays non-zero after the close; the stream table below shows that
            // the file was closed.
            EXPECT_NE(stream, 0u);
            EXPECT_EQ(c.AX, 0);
        }
        for (int s = 0; s < CRT_STREAMS; ++s) EXPECT_EQ(g_crt_streams[s].file, nullptr) << "every stream closed";
        EXPECT_EQ(mem_rd16(rt_seg(FAR_SEG), 0x0FBE), PAL_OFF) << "the pointer is only read";
        expect_kept(c);
        dos_init(".");
    }
}

TEST(ModexPaletteFile, NumberedLoaderReadsPaletteNOfTheSet) {
    struct Case {
        uint16_t arg;
        long at;  // -1: past the end
    };
    // 0110h is 272, yet palette 16 is expected, so only the low byte counts. Palette 40 would
    // start at 30720, past the set's 15360 bytes, and the buffer keeps its EEh.
    const Case cases[] = {{16, 16 * 768}, {0, 0}, {0x0110, 16 * 768}, {40, -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.arg);
        TestPlace place;
        CpuContext c;
        prepare(&c, "pwd", 0x0C58, 0x0C64, 0x0C52, 0x0F80);
        const std::string set = bytes(20 * 768, 9);
        ASSERT_TRUE(write_file("game/PWD.PAL", set));
        put_str(c.DS, 0x0C5B, "PWD.PAL");
        gh_push_args(&c, {k.arg});
        gh_far_call(&c, 0x02A3, 0x054E);
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), k.at < 0 ? 0xEE : (uint8_t)set[(size_t)k.at + i])
                << i;
        expect_kept(c);
        dos_init(".");
    }
}

}  // namespace
