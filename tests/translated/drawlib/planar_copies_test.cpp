// Every copy of the planar-page routines: registration under its name, its
// entry at the build's shift, the shift shared with the build's sprite
// entries, and one call per copy that shows the page word it reads, the
// block words it leaves at its own offsets (and no other byte of the block
// touched), the poll addresses and the division fault addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/translated/drawlib/planar_fixture.h"

namespace {

using namespace pl;

constexpr uint16_t P = dl::PIX_OFF;

TEST(PlanarCopies, EveryCopyIsRegisteredAtItsBuildsShift) {
    ASSERT_EQ(sizeof kCopies / sizeof kCopies[0], 70u);
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(testing::Message() << k.prog << " routine " << k.routine);
        far_reset();
        gh_register(k.prog);
        const FarEntry *f = far_find_key(k.seg * 16u + k.off);
        ASSERT_NE(f, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", k.prog, k.seg, k.off);
        EXPECT_STREQ(f->name, name);
        EXPECT_EQ(f->flags, 0u);
        // One shift for the whole build: every routine of the program, and
        // the build's sprite entries (ClipWindow.left at 14h plus the shift).
        EXPECT_EQ(shift(k), shift(copy_of(k.prog, PL_SCALED)));
        EXPECT_EQ(k.seg, copy_of(k.prog, PL_SCALED).seg);
        EXPECT_EQ(k.words[0], (k.routine == PL_COPY ? PL_ITEM_PIX_OFF : PL_MODEX_SEG) + shift(k));
        for (const dl::Copy &d : dl::kCopies)
            if (std::strcmp(d.prog, k.prog) == 0) {
                EXPECT_EQ(d.seg, k.seg);
                EXPECT_EQ((int)d.clip - 0x14, shift(k));
            }
    }
    std::set<int> shifts;
    for (const Copy &k : kCopies) shifts.insert(shift(k));
    EXPECT_EQ(shifts, (std::set<int>{-8, -6, -4, 0, 2, 4}));
}

// Fills the block with bytes of its own and names the page at the table's
// offset of modex_seg; returns the block as it was.
std::vector<uint8_t> mark_block(const Copy &k, uint16_t modex_word, uint16_t page) {
    for (uint16_t o = 0; o < 0x50; ++o) mem_wr8(lib(k), o, (uint8_t)(0x80 + o));
    mem_wr16(lib(k), modex_word, page);
    std::vector<uint8_t> b(0x50);
    mem_read_block(lib(k), 0, b.data(), b.size());
    return b;
}

// The block's bytes that the routine may change: the table's words (the
// last word of the scaled draw is the row_mask byte).
std::set<uint16_t> own_bytes(const Copy &k, int n) {
    std::set<uint16_t> out;
    for (int i = 0; i < n; ++i) {
        out.insert(k.words[i]);
        if (!(k.routine == PL_SCALED && i == 9) && !(k.routine == PL_XOR && i == 4)) out.insert(k.words[i] + 1);
    }
    return out;
}

void expect_block(const Copy &k, const std::vector<uint8_t> &before, const std::set<uint16_t> &own,
                  uint16_t keep_word) {
    for (uint16_t o = 0; o < before.size(); ++o)
        if (!own.count(o) || o == keep_word || o == keep_word + 1) {
            EXPECT_EQ(mem_rd8(lib(k), o), before[o]) << o;
        }
}

struct Run {
    std::vector<uint32_t> polls;
    std::vector<uint16_t> words;
};

TEST(PlanarCopies, EveryCopyUsesItsOwnBlockWordsAndPollsAtItsOwnAddresses) {
    for (const Copy &k : kCopies) {
        for (uint16_t mirror : {0, 1}) {
            const bool mirrorable = k.routine == PL_STORE || k.routine == PL_OFFSET;
            if (mirror && !mirrorable) continue;
            SCOPED_TRACE(testing::Message() << k.prog << " routine " << k.routine << " mirror " << mirror);
            CpuContext c;
            gh_reset(&c);
            gh_register(k.prog);
            unchained();
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            const uint16_t save_page = 0xA400;
            std::vector<uint8_t> before;
            // Each list is made a vector before it is assigned: GCC 12 at -O3
            // warns inside the library of a list assigned to a vector just
            // made empty.
            using Polls = std::vector<uint32_t>;
            using Words = std::vector<uint16_t>;
            Polls want_polls;
            Words want_words;
            int n_words = 0;
            switch (k.routine) {
            case PL_SCALED:
                dl::put_item(2, 2);
                before = mark_block(k, k.words[0], VGA_SEG);
                call(&c, k, {1, 1, 2, 2, dl::ITEM_OFF, item_seg()});
                // The 2 x 2 item at (1, 1): its first pixel in plane 1 of byte 80.
                EXPECT_EQ(vga_plane_at(&g_vga, 1, 80), dl::pattern(0, 0));
                EXPECT_EQ(vga_plane_at(&g_vga, 2, 160), dl::pattern(1, 1));
                want_polls = Polls{k.polls[0], k.polls[1], k.polls[0]};
                want_words = Words{VGA_SEG, P, 240, 2, 2, (uint16_t)(P + 2), 0, 2, 1, 0x22};
                n_words = 10;
                break;
            case PL_BAND:
                before = mark_block(k, k.words[0], save_page);
                call(&c, k, {1, 2, 1, VGA_SEG});
                // Byte 0 of rows 1 and 2 went round to byte 79 and into the save area.
                EXPECT_EQ(vga_plane_at(&g_vga, 3, 80 + 79), pat(3, 80));
                EXPECT_EQ(vga_plane_at(&g_vga, 3, 0x4000 + 160 + 79), pat(3, 160));
                want_polls = Polls{k.polls[0], k.polls[1]};
                want_words = Words{save_page, 80 + 79, 80};
                n_words = 3;
                break;
            case PL_COPY:
                dl::put_item(2, 2);
                before = mark_block(k, (uint16_t)(PL_MODEX_SEG + shift(k)), 0x1234);
                call(&c, k, {2, 2, dl::ITEM_OFF, item_seg(), 0x0200, rt_seg(dl::BUF_SEG)});
                EXPECT_EQ(mem_rd8(rt_seg(dl::BUF_SEG), 0x0203), dl::pattern(1, 1));
                want_polls = Polls{k.polls[0], k.polls[1], k.polls[0]};
                want_words = Words{P, 2, 2, 0, 2};
                n_words = 5;
                break;
            case PL_XOR:
                dl::put_item(2, 2);
                before = mark_block(k, k.words[0], VGA_SEG);
                draw(&c, k, 1, 1);
                // Read map select 0: the screen byte read is plane 0's.
                EXPECT_EQ(vga_plane_at(&g_vga, 2, 160), (uint8_t)(pat(0, 160) ^ dl::pattern(1, 1)));
                want_polls = Polls{k.polls[0], k.polls[1], k.polls[0]};
                want_words = Words{VGA_SEG, 240, 2, 2, 0x22};
                n_words = 5;
                break;
            default: {
                // Width 5, height 2 at x = 4 (mirrored colour offset: x' = 8):
                // passes of 2, 1, 1 and 1 columns.
                dl::put_item(5, 2);
                before = mark_block(k, k.words[0], VGA_SEG);
                draw(&c, k, 4, 1, mirror);
                const uint16_t d0 = (k.routine == PL_OFFSET && mirror) ? 82 : 81;
                const uint8_t v = dl::pattern(0, 0);
                const uint8_t want = k.routine == PL_OFFSET ? (uint8_t)(v + 0x30) : k.routine == PL_OR ? (uint8_t)(v | pat(0, d0)) : v;
                EXPECT_EQ(vga_plane_at(&g_vga, 0, d0), want);
                const uint32_t *p = &k.polls[mirror ? 3 : 0];
                want_polls = Polls{p[0], p[1], p[0], p[2], p[1], p[2], p[1], p[2], p[1]};
                const uint16_t d_end = mirror ? d0 - 1 : d0 + 1;
                want_words = Words{VGA_SEG, 1, (uint16_t)(P + 4), d_end, 2, 5, (uint16_t)(P + 4), d_end};
                n_words = 8;
            }
            }
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(poll_log(), want_polls);
            for (int i = 0; i < n_words; ++i) {
                const bool byte = (k.routine == PL_SCALED && i == 9) || (k.routine == PL_XOR && i == 4);
                EXPECT_EQ(byte ? mem_rd8(lib(k), k.words[i]) : mem_rd16(lib(k), k.words[i]), want_words[i])
                    << "word " << i;
            }
            expect_block(k, before, own_bytes(k, n_words), k.routine == PL_COPY ? 0xFFFF : k.words[0]);
        }
    }
}

// A call with a zero destination height (which 0) or width (which 1).
void call_zero_size(const Copy &k, int which) {
    CpuContext c;
    start(&c, k);
    dl::put_item(2, 2);
    const uint16_t w = which ? 0 : 2, h = which ? 2 : 0;
    if (k.routine == PL_SCALED)
        call(&c, k, {0, 0, w, h, dl::ITEM_OFF, item_seg()});
    else
        call(&c, k, {w, h, dl::ITEM_OFF, item_seg(), 0, rt_seg(dl::BUF_SEG)});
}

// A share of the scaled and plain copies (the n-th of them in share n mod
// kFaultShares): each fault is a child process, slow in the sanitizer's
// build, so that the shares run side by side and each stays short.
const int kFaultShares = 4;
class PlanarCopyFaults : public testing::TestWithParam<int> {};

// A zero destination height faults at the row division, a zero width (with
// a height) at the column division: the divide fault with the address of
// that DIV.
TEST_P(PlanarCopyFaults, EveryScaledCopyFaultsAtItsOwnDivisions) {
    int n = 0;
    for (const Copy &k : kCopies) {
        if (k.routine != PL_SCALED && k.routine != PL_COPY) continue;
        if (n++ % kFaultShares != GetParam()) continue;
        SCOPED_TRACE(k.prog);
        for (int which : {0, 1}) {
            char text[64];
            std::snprintf(text, sizeof text, "do2: recomp fault 2 \\(div16\\) at image %05X", k.faults[which]);
            GH_EXPECT_FAULT_MATCHES(call_zero_size(k, which), text);
        }
    }
}
// A share by the copies it calls: Copies2Every4 calls the scaled and plain
// copies 2, 6, 10 ... of the table.
std::string fault_share_name(const testing::TestParamInfo<int> &info) {
    return "Copies" + std::to_string(1 + info.param) + "Every" + std::to_string(kFaultShares);
}
INSTANTIATE_TEST_SUITE_P(Shares, PlanarCopyFaults, testing::Range(0, kFaultShares), fault_share_name);

}  // namespace
