// Native stand-ins for routines of the first and bonus stages that cannot run
// as translated code: the sine and cosine table builders (x87 code), the bonus
// stage's copy of the compiler graphics library's `_setvideomode`, and its
// software-interrupt routine, which patches the operand of its own INT
// instruction before executing it. Each returns like the far procedure it
// replaces: SP + 4, the arguments left to the caller.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/patches.h"
#include "machine/vga.h"
#include "runtime/insn.h"
#include "translated/framework/recomp.h"

// ---- Trig tables ---------------------------------------------------------------------

static const TrigRow k_st1_trig = {0x0E86, 0x0E8E, 0x0E96, 0x3104, 0x0E98, 0x36A6};
static const TrigRow k_jex2b_trig = {0x11BE, 0x11C6, 0x11CE, 0x125A, 0x11D0, 0x17FC};

static double read_double(uint16_t seg, uint16_t off) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= (uint64_t)mem_rd8(seg, (uint16_t)(off + i)) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void trig_tables(CpuContext *c, const TrigRow *row) {
    const double m = read_double(c->DS, row->mul_offset);
    const double d = read_double(c->DS, row->div_offset);
    const uint16_t sin_seg = mem_rd16(c->DS, row->sin_seg_word);
    const uint16_t cos_seg = mem_rd16(c->DS, row->cos_seg_word);
    for (int i = 0; i < TRIG_ENTRIES; ++i) {
        // Multiply first, then divide, as the game's code does; the products
        // are truncated toward zero, never rounded. M and D come from the
        // program's data: an angle that is not finite stores the integer
        // indefinite, as the coprocessor does.
        const double angle = m * i / d;
        const int32_t s = insn_fist32_chop(std::sin(angle) * 100.0);
        const int32_t k = insn_fist32_chop(std::cos(angle) * 100.0);
        mem_wr32(sin_seg, (uint16_t)(row->sin_table + 4 * i), (uint32_t)s);
        mem_wr32(cos_seg, (uint16_t)(row->cos_table + 4 * i), (uint32_t)k);
    }
    c->AX = TRIG_ENTRIES;
    c->SP = (uint16_t)(c->SP + 4);
}

void st1_trig_tables(CpuContext *c) { trig_tables(c, &k_st1_trig); }
void jex2b_trig_tables(CpuContext *c) { trig_tables(c, &k_jex2b_trig); }

// ---- _setvideomode ------------------------------------------------------------------

constexpr uint16_t MODE_DEFAULT = 0xFFFF;  // the library's "restore the start-up mode"
constexpr uint16_t MODE_13H = 0x13;
constexpr uint16_t MODE_13H_TEXT_ROWS = 25;

void jex2b_setvideomode(CpuContext *c) {
    const uint16_t mode = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    if (mode == MODE_DEFAULT || mode == MODE_13H) {
        vga_set_mode13(&g_vga);
        c->AX = MODE_13H_TEXT_ROWS;
    } else {
        std::fprintf(stderr, "do2: jex2b: _setvideomode(%04Xh) unsupported\n", mode);
        c->AX = 0;
    }
    c->SP = (uint16_t)(c->SP + 4);
}

// ---- Software interrupt with register blocks --------------------------------------------

// The operand byte of the replaced routine's INT instruction.
constexpr uint16_t JSYS_INT_SEG = 0x061A;
constexpr uint16_t JSYS_INT_OFF = 0x011A;

void jex2b_jsys(CpuContext *c) {
    const uint8_t number = (uint8_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    const uint16_t in_off = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    const uint16_t in_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    const uint16_t out_off = mem_rd16(c->SS, (uint16_t)(c->SP + 10));
    const uint16_t out_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 12));
    const uint16_t bx = c->BX, si = c->SI, di = c->DI, bp = c->BP, ds = c->DS, es = c->ES;

    mem_wr8(rt_seg(JSYS_INT_SEG), JSYS_INT_OFF, number);

    uint16_t *const regs[8] = {&c->AX, &c->BX, &c->CX, &c->DX, &c->SI, &c->DI, &c->DS, &c->ES};
    for (int i = 0; i < 8; ++i) *regs[i] = mem_rd16(in_seg, (uint16_t)(in_off + 2 * i));
    rt_interrupt(c, number);
    for (int i = 0; i < 8; ++i) mem_wr16(out_seg, (uint16_t)(out_off + 2 * i), *regs[i]);

    c->AX = cpu_flags_word(c);
    c->BX = bx;
    c->SI = si;
    c->DI = di;
    c->BP = bp;
    c->DS = ds;
    c->ES = es;
    c->SP = (uint16_t)(c->SP + 4);
}
