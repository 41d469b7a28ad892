// The bonus stage keyboard module's text line input (no caller in the
// program): a line editor on the planar screen and its scan-code to
// character conversion.
//
// The editor draws a cursor cell, waits for the key-down bit the keyboard
// handler sets, converts the last scan code, and acts: Esc ends with 0,
// Enter with 1, Backspace and Left erase one cell, a character is appended
// while the line has room. A handled key is consumed by zeroing the last
// scan code; an ignored one is seen again on every pass until it is
// released.
#include "translated/bonus/bonus.h"

using namespace bonus;

namespace {

enum : uint16_t {
    W_KEY_STATE = 0x1136,
    W_LAST_SCAN = 0x113A,
    DS_ROW_Q = 0x0044,
    DS_ROW_A = 0x004E,
    DS_ROW_Z = 0x0058,
    DS_ROW_DIGITS = 0x0062,
    DS_CURSOR = 0x113E,
    DS_BLANK = 0x1140,
};

enum : uint16_t { KEY_LSHIFT = 0x0100, KEY_RSHIFT = 0x0200, KEY_DOWN = 0x1000 };

enum : uint8_t { SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_ENTER = 0x1C, SCAN_SPACE = 0x39, SCAN_LEFT = 0x4B };

// One row of keys: scan codes first..last, characters from the DGROUP table.
struct KeyRow {
    uint8_t first, last;
    uint16_t table;
};
constexpr KeyRow ROWS[4] = {{0x10, 0x19, DS_ROW_Q}, {0x1E, 0x26, DS_ROW_A}, {0x2C, 0x34, DS_ROW_Z},
                            {0x02, 0x0D, DS_ROW_DIGITS}};

constexpr RecompAt AT_EDIT = {SEG_KEYBOARD, 0x07B6};

enum : uint16_t {
    EDIT_RET_CURSOR = 0x002E,
    EDIT_POLL_WAIT = 0x0048,
    EDIT_RET_CHAR = 0x005C,
    EDIT_RET_BLANK = 0x009E,
    EDIT_POLL_IGNORED = 0x00C2,
    EDIT_RET_GLYPH = 0x00E6,
    EDIT_POLL_NEXT = 0x0108,
};

enum : int { E_X = 6, E_Y = 8, E_BUF = 10, E_MAX = 14, E_TEXT = -2 };
enum : uint16_t { TEXT_COLOUR = 0x0101, CELL = 8 };

void draw_text(CpuContext *c, uint8_t *fl, uint16_t seg, uint16_t off, uint16_t ret) {
    push_far(c, seg, off);
    push16(c, TEXT_COLOUR);
    push16(c, c->DI);
    push16(c, (uint16_t)(rt_bp16(c, E_X) + CELL * c->SI));
    call(c, fl, f_jex2b_0092_051E, SEG_RES, 0x051E, AT_EDIT, ret);
    rt_add_sp(c, fl, 10);
}

void buffer_wr(CpuContext *c, uint8_t v) {
    mem_wr8(rt_bp16(c, E_BUF + 2), (uint16_t)(rt_bp16(c, E_BUF) + c->SI), v);
}

}  // namespace

void f_jex2b_0000_0684(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_NONE);
    const uint8_t s = rt_bp8(c, 6);
    bool found = false;
    for (const KeyRow &r : ROWS)
        if (s >= r.first && s <= r.last) {
            rt_bp_wr8(c, -2, mem_rd8(c->DS, (uint16_t)(r.table + (s - r.first))));
            found = true;
            break;
        }
    if (!found && s == SCAN_SPACE) {
        rt_bp_wr8(c, -2, 0x20);
        found = true;
    }
    if (!found) {
        c->AX = 0;
    } else {
        c->AX = rt_bp8(c, -2);
        if (far_rd16(c, W_KEY_STATE, FAR_KEYS) & KEY_LSHIFT)
            c->AX = sub16(fl, c->AX, 32, 0);
        else if (far_rd16(c, W_KEY_STATE, FAR_KEYS) & KEY_RSHIFT)
            c->AX = sub16(fl, c->AX, 32, 0);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

void f_jex2b_0000_07B6(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->DI = rt_bp16(c, E_Y);
    c->SI = 0;
    rt_bp_wr16(c, E_TEXT, 0);
    far_wr8(c, W_LAST_SCAN, FAR_LAST_SCAN, 0);
    for (;;) {
        draw_text(c, fl, c->DS, DS_CURSOR, EDIT_RET_CURSOR);
        buffer_wr(c, 0);
        while (!(far_rd16(c, W_KEY_STATE, FAR_KEYS) & KEY_DOWN)) rt_poll_fl_wait(c, fl, recomp_image(AT_EDIT, EDIT_POLL_WAIT));
        push16(c, far_rd8(c, W_LAST_SCAN, FAR_LAST_SCAN));
        call(c, fl, f_jex2b_0000_0684, SEG_KEYBOARD, 0x0684, AT_EDIT, EDIT_RET_CHAR);
        rt_add_sp(c, fl, 2);
        rt_bp_wr8(c, E_TEXT, lo8(c->AX));

        const uint8_t scan = far_rd8(c, W_LAST_SCAN, FAR_LAST_SCAN);
        if (scan == SCAN_ESC) {
            c->AX = 0;
            break;
        }
        if (scan == SCAN_ENTER) {
            c->AX = 1;
            break;
        }
        if (scan == SCAN_BACKSPACE || scan == SCAN_LEFT) {
            draw_text(c, fl, c->DS, DS_BLANK, EDIT_RET_BLANK);
            buffer_wr(c, 0);
            if (c->SI > 0) c->SI = dec16(fl, c->SI);
        } else {
            if (c->SI == rt_bp16(c, E_MAX) || rt_bp8(c, E_TEXT) == 0) {
                rt_poll_fl(c, fl, recomp_image(AT_EDIT, EDIT_POLL_IGNORED));
                continue;
            }
            draw_text(c, fl, c->SS, (uint16_t)(c->BP + E_TEXT), EDIT_RET_GLYPH);
            buffer_wr(c, rt_bp8(c, E_TEXT));
            c->SI = inc16(fl, c->SI);
        }
        far_wr8(c, W_LAST_SCAN, FAR_LAST_SCAN, 0);
        rt_poll_fl(c, fl, recomp_image(AT_EDIT, EDIT_POLL_NEXT));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}
