// The prologue programs' big-endian readers, every copy, with the C library's
// real shift: the numbers, the wrap of the offset at FFFFh within the
// segment, the caller's pointer left as it was, and each copy's callee.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"

namespace {

struct ReaderFigures {
    const char *prog;
    uint16_t seg, read16, read32;
    struct {
        uint16_t seg, off;
    } lshl;
    uint16_t shift = 0;  // the code-entry copies save DI too: one byte later
};

// The 16-bit reader's frame below the saved BP: its 4 bytes of locals, then
// the pushed SI and, in the copies that save it, DI.
constexpr uint16_t READ16_SI = 6 + 4 + 2, READ16_DI = READ16_SI + 2;

const ReaderFigures kReaderFigures[] = {
    {"pro1", 0x02B5, 0x0140, 0x0189, {0x08E2, 0x0D7E}},
    {"pro2", 0x029B, 0x0146, 0x018F, {0x087B, 0x2DE0}},
    {"pro3", 0x0180, 0x013A, 0x0183, {0x0765, 0x2E82}},
    {"pro4", 0x0390, 0x0146, 0x018F, {0x0981, 0x2EB2}},
    {"pwd", 0x00FC, 0x015D, 0x01A2, {0x0765, 0x3214}, 1},
};

constexpr uint16_t SONG_SEG = 0x3000;

TEST(MusicProReaders, BigEndianNumbersInEveryCopy) {
    const struct {
        uint16_t at;
        std::vector<uint8_t> bytes;
        uint16_t be16;
        uint32_t be32;
    } cases[] = {
        {0x0100, {0x00, 0x00, 0x00, 0x06}, 0x0000, 0x00000006},
        {0x0100, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFFFFFF},
        {0x0100, {0x12, 0x34, 0x56, 0x78}, 0x1234, 0x12345678},
        {0x0100, {0x01, 0xE0, 0x00, 0x00}, 0x01E0, 0x01E00000},
        // Across offset FFFFh: the bytes after it come from offset 0 of the same segment.
        {0xFFFF, {0x4D, 0x54, 0x68, 0x64}, 0x4D54, 0x4D546864},
        {0xFFFE, {0x00, 0x06, 0x00, 0x01}, 0x0006, 0x00060001},
    };
    for (const ReaderFigures &f : kReaderFigures)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " at " << std::hex << t.at << " " << t.be32);
            for (int wide = 0; wide < 2; ++wide) {
                CpuContext c;
                gh_reset(&c);
                const int lshl = gh_fake_shim(f.lshl.seg, f.lshl.off, "_aFlshl");
                ASSERT_GE(lshl, 0);
                gh_register(f.prog);
                const uint16_t entry = wide ? f.read32 : f.read16;
                gh_expect_registered(f.prog, f.seg, entry);
                for (size_t i = 0; i < t.bytes.size(); ++i) mem_wr8(SONG_SEG, (uint16_t)(t.at + i), t.bytes[i]);
                c.SI = 0x5151;
                c.DI = 0x6161;
                c.BP = 0x7171;
                gh_push_args(&c, {t.at, SONG_SEG});
                const uint16_t args = gh_sp_after_args();
                mem_wr16(c.SS, (uint16_t)(args - READ16_SI), 0xBEEF);
                mem_wr16(c.SS, (uint16_t)(args - READ16_DI), 0xBEEF);
                gh_far_call(&c, f.seg, entry);
                EXPECT_EQ(c.SI, 0x5151);
                EXPECT_EQ(c.DI, 0x6161);
                EXPECT_EQ(c.BP, 0x7171);
                EXPECT_EQ(c.SP, gh_sp_after_args());
                if (wide) {
                    EXPECT_EQ(c.DX, (uint16_t)(t.be32 >> 16));
                    EXPECT_EQ(c.AX, (uint16_t)t.be32);
                    ASSERT_EQ(g_gh_call_count, 4);
                    for (int i = 0; i < 4; ++i) {
                        EXPECT_EQ(g_gh_calls[i].fake, lshl);
                        EXPECT_EQ(g_gh_calls[i].regs.CX & 0xFF, 8);
                        EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(f.read32 + 0x38 + f.shift));
                        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg));
                    }
                } else {
                    EXPECT_EQ(c.AX, t.be16);
                    EXPECT_EQ(c.CX, t.be16);
                    EXPECT_EQ(g_gh_call_count, 0);
                    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(args - READ16_SI)), 0x5151);
                    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(args - READ16_DI)), f.shift ? 0x6161 : 0xBEEF);
                }
                // The reader steps its own argument's offset word only, wrapping
                // within the segment; the segment word stays.
                EXPECT_EQ(mem_rd16(c.SS, c.SP), (uint16_t)(t.at + (wide ? 4 : 2)));
                EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), SONG_SEG);
            }
        }
}

}  // namespace
