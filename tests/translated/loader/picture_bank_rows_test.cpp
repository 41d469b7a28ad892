// Every column of every copy row of the picture-bank loaders against the
// figures of its program. Each row is read as its entry and its values in
// the copy list's own column order, the unpacker's translated function by
// its name.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "tests/support/copy_figures.h"

namespace {

struct FlatRow {
    const char *prog;
    std::array<uint32_t, 48> v;  // seg, off, isr, then the row's values
    const char *fn;              // the bank unpacker's translated function, or ""
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}, ""},
const FlatRow kPictureBank6Copies[] = {
#include "translated/loader/picture_bank6.inc"
};
const FlatRow kPictureBank6Figures[] = {
#include "tests/translated/loader/figures/picture_bank6.inc"
};
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, fcl, ffr, dg, fmt, mode, fw, pw, bw, ff, pf, \
                    bf, unp, ufn)                                                                                             \
    {#prog, {0x##seg, 0x##off, isr, crt, spr, fop, fsk, frd, fma, rew, fcl, ffr, dg, fmt, mode, fw, pw, bw, ff, pf, bf, unp}, #ufn},
const FlatRow kPictureBankProCopies[] = {
#include "translated/loader/picture_bank_pro.inc"
};
const FlatRow kPictureBankProFigures[] = {
#include "tests/translated/loader/figures/picture_bank_pro.inc"
};
#undef RECOMP_COPY

// The merging loader's two builds, by the names its rows give them.
enum : uint32_t { PB_TESTED, PB_UNTESTED };

#define RECOMP_COPY(prog, seg, off, isr, ...) PB_ROW(prog, seg, off, isr, __VA_ARGS__)
#define PB_ROW(prog, seg, off, isr, build, crt, spr, fop, fsk, frd, fma, rew, pts, ext, fcl, ffr, dg, fmt, mode, msg, fw, \
               pw, bw, ff, pf, bf, unp, ufn)                                                                              \
    {#prog,                                                                                                               \
     {0x##seg, 0x##off, isr, build, crt, spr, fop, fsk, frd, fma, rew, pts, ext, fcl, ffr, dg, fmt, mode, msg, fw, pw, bw, \
      ff, pf, bf, unp},                                                                                                   \
     #ufn},
const FlatRow kPictureBankCopies[] = {
#include "translated/loader/picture_bank.inc"
};
const FlatRow kPictureBankFigures[] = {
#include "tests/translated/loader/figures/picture_bank.inc"
};
#undef PB_ROW
#undef RECOMP_COPY

// The picture item rows: the code segment and the four routines' entries, then the values.
// (the copy list drops PICTURE_ITEMS at its end, so it is named before each list).
#define ITEMS_ROW(prog, seg, alloc, loader, scenes, release, ...) \
    {#prog, {0x##seg, 0x##alloc, 0x##loader, 0x##scenes, 0x##release, __VA_ARGS__}, ""},
#define PICTURE_ITEMS ITEMS_ROW
const FlatRow kPictureItemsCopies[] = {
#include "translated/loader/picture_items.inc"
};
#define PICTURE_ITEMS ITEMS_ROW
const FlatRow kPictureItemsFigures[] = {
#include "tests/translated/loader/figures/picture_items.inc"
};
#undef PICTURE_ITEMS
#undef ITEMS_ROW

auto cols(const FlatRow &r) { return std::make_tuple(r.v, std::string(r.fn)); }

TEST(LoaderRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("PictureBank", kPictureBankCopies, kPictureBankFigures);
    expect_copies_match_figures("PictureBank6", kPictureBank6Copies, kPictureBank6Figures);
    expect_copies_match_figures("PictureBankPro", kPictureBankProCopies, kPictureBankProFigures);
    expect_copies_match_figures("PictureItems", kPictureItemsCopies, kPictureItemsFigures);
}

}  // namespace
