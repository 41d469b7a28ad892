// Every column of every copy row of the prologue's screen routines against
// the figures of its program: the data row of each program (DGROUP, far data,
// mode string, C library, callees, DGROUP words) and the five routine rows
// (entry, routine, the data row they name).
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <tuple>

#include "tests/support/copy_figures.h"
#include "tests/translated/prologue34/screen_figures.h"

namespace {

using screen_fig::kScreenFigures;
using screen_fig::ScreenFigures;
using DataRow = FlatCopyRow<28>;

enum : uint32_t { fade, blackout, file, window, step };

struct RoutineRow {
    const char *prog;
    std::array<uint32_t, 4> v;  // seg, off, isr, routine
    std::string data;
};
auto cols(const RoutineRow &r) { return std::make_tuple(r.v, r.data); }

#define SCREEN_DATA(prog, ...) {#prog, {__VA_ARGS__}},
#define RECOMP_COPY(...)
const DataRow kDataCopies[] = {
#include "translated/prologue34/screen.inc"
};
#undef RECOMP_COPY
#undef SCREEN_DATA
#define SCREEN_DATA(...)
#define RECOMP_COPY(prog, seg, off, isr, routine, data) {#prog, {0x##seg, 0x##off, isr, routine}, #data},
const RoutineRow kRoutineCopies[] = {
#include "translated/prologue34/screen.inc"
};
#undef RECOMP_COPY

TEST(PrologueScreenRows, EveryCopyRowHoldsItsProgramsFigures) {
    static DataRow data[std::size(kScreenFigures)];
    static RoutineRow routines[std::size(kScreenFigures) * 5];
    size_t n = 0;
    for (size_t i = 0; i < std::size(kScreenFigures); ++i) {
        const ScreenFigures &p = kScreenFigures[i];
        data[i] = {p.name,
                   {p.dgroup, p.far_seg, p.mode, p.crt, p.fmemset_fade, p.fmemmove, p.fmemset_black, p.fopen, p.fread,
                    p.fclose, p.fmemcpy, p.dac_seg, p.dac_off, p.text_seg, p.text_off, p.delay_seg, p.delay_off,
                    p.w_palette, p.w_fade, p.w_red, p.w_green, p.w_blue, p.w_file, p.w_dest, p.w_frame, p.w_x, p.w_y,
                    p.w_last}};
        const std::string own = std::string("&screen_data_") + p.name;
        const struct {
            uint16_t seg, off;
            uint32_t routine;
        } entries[] = {{p.pal_seg, p.fade, fade},
                       {p.pal_seg, p.blackout, blackout},
                       {p.pal_seg, p.file, file},
                       {p.main_seg, p.window, window},
                       {p.main_seg, p.step, step}};
        for (const auto &e : entries) routines[n++] = {p.name, {e.seg, e.off, 0, e.routine}, own};
    }
    expect_copies_match_figures("ScreenData", kDataCopies, data);
    expect_copies_match_figures("ScreenRoutines", kRoutineCopies, routines);
}

}  // namespace
