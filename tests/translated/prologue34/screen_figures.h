// The screen routines of the third and fourth prologue programs as the
// programs have them, written down apart from the copy list: DGROUP, the far
// data segment, the drawing library's code segment, the palette file's mode
// string, the C library and the routines called there (the fade's _fmemset,
// _fmemmove, the blackout's _fmemset, fopen, fread, fclose, _fmemcpy), the
// DAC range writer, the 16-pixel text routine and the tick delay, the DGROUP
// word of every access site, the five entries, and the return offset of every
// call. The drawing library's segment and the return offsets are no column of
// the copy list (the routines derive the return offsets from their entries);
// the tests use them. The screen tests build their fixtures from these rows,
// the palette file fuzz target takes its loaders from them, and
// screen_rows_test compares every copy row with them. Hexadecimal; segments
// relative to the load segment.
#pragma once

#include <cstdint>

namespace screen_fig {

struct ScreenFigures {
    const char *name;
    uint16_t dgroup, far_seg, drawlib, mode, crt;
    uint16_t fmemset_fade, fmemmove, fmemset_black, fopen, fread, fclose, fmemcpy;  // C-library offsets
    uint16_t dac_seg, dac_off, text_seg, text_off, delay_seg, delay_off;
    // DGROUP words: g_palette, g_fade_palette, the red, green and blue keep
    // bytes, g_palette_file, the drawing destination, g_anim_frame_buffer,
    // g_text_x, g_text_y, g_last_scancode
    uint16_t w_palette, w_fade, w_red, w_green, w_blue, w_file, w_dest, w_frame, w_x, w_y, w_last;
    uint16_t pal_seg, fade, blackout, file;  // the palette routines, in the DAC writer's segment
    uint16_t main_seg, window, step;         // the window copy and the text step, in the main file
    // return offsets the calls push
    uint16_t r_in_set, r_in_dac, r_out_move, r_out_dac, r_black_set, r_black_dac;
    uint16_t r_fopen, r_fread, r_fclose, r_file_dac, r_window, r_hangul, r_ascii, r_delay, r_copy;
};

inline const ScreenFigures kScreenFigures[] = {
    {"pro3",
     0x10E2, 0x1081, 0x0FC2, 0x170C, 0x0765,
     0x2E9A, 0x202E, 0x2156, 0x07A4, 0x07C0, 0x06AA, 0x20F8,
     0x02F4, 0x0002, 0x0CB5, 0x00B0, 0x05D7, 0x01A4,
     0x1702, 0x1704, 0x1706, 0x1708, 0x170A, 0x1710, 0x1642, 0x164E, 0x1654, 0x1652, 0x1650,
     0x02F4, 0x00E9, 0x009E, 0x0513,
     0x0000, 0x0FBE, 0x102C,
     0x0372, 0x04FF, 0x011A, 0x034C, 0x00C2, 0x00E0, 0x052F, 0x0568, 0x057E, 0x059C, 0x100E, 0x10EB, 0x1135, 0x1148, 0x116A},
    {"pro4",
     0x1301, 0x12A0, 0x11E1, 0x1742, 0x0981,
     0x2ECA, 0x2028, 0x2150, 0x079E, 0x07BA, 0x06A4, 0x20F2,
     0x0504, 0x000E, 0x0ED4, 0x00B0, 0x0808, 0x01A4,
     0x1738, 0x173A, 0x173C, 0x173E, 0x1740, 0x1746, 0x164A, 0x167A, 0x1680, 0x167E, 0x167C,
     0x0504, 0x00F5, 0x00AA, 0x051F,
     0x0000, 0x2E67, 0x2ED5,
     0x037E, 0x050B, 0x0126, 0x0358, 0x00CE, 0x00EC, 0x053B, 0x0574, 0x058A, 0x05A8, 0x2EB7, 0x2F94, 0x2FDE, 0x2FF1, 0x3013},
};

// Far offsets that are the same in both programs: g_palette, g_palette_file.
enum : uint16_t { SCREEN_PALETTE = 0x0026, SCREEN_FILE = 0x0008 };

}  // namespace screen_fig
