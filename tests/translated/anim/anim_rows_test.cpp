// Every column of every copy row of the animation player against the figures
// of its program. A row is read flat: its entries, the far data segment, the
// far offsets its layout stands for, the C library, the decoders and the
// DGROUP words; the bonus stage's row has no frame routine, no copy, no
// clear, no decoders and one word, read as 0.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/support/copy_figures.h"
#include "tests/translated/anim/anim_figures.h"

namespace {

using namespace animt;
using FlatRow = FlatCopyRow<38>;

// What each layout of the copy list stands for: the far offsets of the
// third and fourth programs, of the first program, of the bonus stage.
const AnimVars ANIM_LAYOUT_PRO = anim_row("pro3").v;
const AnimVars ANIM_LAYOUT_PRO1 = anim_row("pro1").v;
const AnimVars ANIM_LAYOUT_BONUS = anim_row("jex2b").v;

#define ANIM_VARS(l)                                                                                             \
    l.chunk_header, l.palette, l.file_header, l.frame_header, l.frame_buffer, l.packet_count, l.skip, l.colour_count, \
        l.cursor, l.data, l.handle
#define ANIM_PLAYER(prog, seg, o_open, o_frame, o_close, fseg, layout, crt, c1, c2, c3, c4, c5, lcs, lco, bs, bo, ...) \
    {#prog,                                                                                                            \
     {0x##seg, 0x##o_open, 0x##o_frame, 0x##o_close, fseg, ANIM_VARS(layout), crt, c1, c2, c3, c4, c5, lcs, lco, bs, bo, \
      __VA_ARGS__}},
#define ANIM_BONUS(prog, seg, o_open, o_close, fseg, layout, crt, c_open, c_read, c_close, w_handle)                  \
    {#prog, {0x##seg, 0x##o_open, 0, 0x##o_close, fseg, ANIM_VARS(layout), crt, c_open, c_read, 0, 0, c_close, 0, 0, 0, \
             0, w_handle}},
const FlatRow kAnimCopies[] = {
#include "translated/anim/anim_player.inc"
};
#undef ANIM_VARS

FlatRow flat(const AnimRow &r) {
    const AnimVars &l = r.v;
    return {r.prog,
            {r.seg, r.open, r.frame, r.close, r.far_seg, l.chunk_header, l.palette, l.file_header, l.frame_header,
             l.frame_buffer, l.packet_count, l.skip, l.colour_count, l.cursor, l.data, l.handle, r.crt, r.crt_off[0],
             r.crt_off[1], r.crt_off[2], r.crt_off[3], r.crt_off[4], r.dec[0], r.dec[1], r.dec[2], r.dec[3], r.w[0],
             r.w[1], r.w[2], r.w[3], r.w[4], r.w[5], r.w[6], r.w[7], r.w[8], r.w[9], r.w[10], r.w[11]}};
}

TEST(AnimRows, EveryCopyRowHoldsItsProgramsFigures) {
    static FlatRow figures[std::size(kAnimRows)];
    for (size_t i = 0; i < std::size(kAnimRows); ++i) figures[i] = flat(kAnimRows[i]);
    expect_copies_match_figures("AnimPlayer", kAnimCopies, figures);
}

}  // namespace
