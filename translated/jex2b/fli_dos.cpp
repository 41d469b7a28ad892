// The FLI player's DOS file access, far-heap wrappers and far-pointer helpers.
//
// Files are DOS handles, not C-library streams: open (3Dh), close (3Eh) and
// read (3Fh) are requests made through the software-interrupt routine at
// 061A:00E4, which takes the registers in a 16-byte block (AX BX CX DX SI DI
// DS ES) and returns the FLAGS word the interrupt left. Each request routine
// builds its block in its own frame and passes it as input and output. The
// native patch in front of 061A:00E4 is what runs in the game; the routine
// here keeps the same contract.
//
// A read of any 32-bit length goes in pieces of at most 0C000h bytes, the
// buffer pointer normalised between pieces so that the next piece stays
// inside its segment.
#include "translated/jex2b/fli_player.h"

namespace {

// The register block in a request routine's frame: 16 bytes at BP-16.
enum : int { BLOCK = -16 };
enum : int { REG_AX = 0, REG_BX = 2, REG_CX = 4, REG_DX = 6, REG_DS = 12 };

// Storage of the software-interrupt routine in its own code segment: the
// operand of its INT instruction and the registers it keeps across it.
enum : uint16_t { JSYS_INT_OPERAND = 0x011A, JSYS_SAVED_AX = 0x015A, JSYS_SAVED_SS = 0x015C, JSYS_SAVED_SP = 0x015E };

// The largest DOS request of a read.
constexpr uint32_t READ_PIECE = 0xC000;

// Return offsets of the calls, as distances from each routine's entry.
enum : uint16_t {
    OPEN_RET_OFFSET = 0x12,  // after the call of the offset-word helper
    OPEN_RET_SEGMENT = 0x1E, // after the call of the segment-word helper
    OPEN_RET_JSYS = 0x30,
    CLOSE_RET_JSYS = 0x1C,
    READ_RET_OFFSET = 0x4A,
    READ_RET_SEGMENT = 0x56,
    READ_RET_JSYS = 0x68,
    READ_RET_NORMALISE = 0xA6,
    READ_POLL_LOOP = 0xAE,   // the piece loop's back-edge
    HEAP_RET_ALLOC = 0x09,
    HEAP_RET_FREE = 0x0B,
};

// The C library's far-heap routines in the C-library segment.
enum : uint16_t { CRT_FMALLOC = 0x1A46, CRT_FFREE = 0x1A4C };

// Word i of the frame's register block.
uint16_t block_rd(const CpuContext *c, int reg) { return rt_bp16(c, BLOCK + reg); }
void block_wr(const CpuContext *c, int reg, uint16_t v) { rt_bp_wr16(c, BLOCK + reg, v); }

// DX and DS of the block from a far pointer argument at [BP+disp], through
// the offset-word and segment-word helpers.
void block_pointer(CpuContext *c, uint8_t *fl, int disp, RecompAt at, uint16_t ret_off, uint16_t ret_seg) {
    push16(c, rt_bp16(c, disp + 2));
    push16(c, rt_bp16(c, disp));
    rt_call_far_fl(c, fl, f_jex2b_102A_0017, 0x102A, 0x0017, recomp_cs(at), recomp_off(at, ret_off));
    rt_add_sp(c, fl, 4);
    block_wr(c, REG_DX, c->AX);
    push16(c, rt_bp16(c, disp + 2));
    push16(c, rt_bp16(c, disp));
    rt_call_far_fl(c, fl, f_jex2b_102A_000F, 0x102A, 0x000F, recomp_cs(at), recomp_off(at, ret_seg));
    rt_add_sp(c, fl, 4);
    block_wr(c, REG_DS, c->AX);
}

// The request: 061A:00E4(21h, block, block); AX = the FLAGS word.
void block_request(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret_off) {
    const uint16_t block = (uint16_t)(c->BP + BLOCK);
    push16(c, c->SS);
    push16(c, block);
    push16(c, c->SS);
    push16(c, block);
    push16(c, 0x21);
    rt_call_far_fl(c, fl, f_jex2b_061A_00E4, 0x061A, 0x00E4, recomp_cs(at), recomp_off(at, ret_off));
    rt_add_sp(c, fl, 10);
}

constexpr RecompAt AT_OPEN = {0x1007, 0x0008};
constexpr RecompAt AT_CLOSE = {0x1004, 0x000E};
constexpr RecompAt AT_READ = {0x100C, 0x000E};
constexpr RecompAt AT_ALLOC = {0x1002, 0x000E};
constexpr RecompAt AT_FREE = {0x1002, 0x001C};

}  // namespace

// open(name, mode): the DOS handle, or 0 when DOS set the carry.
void f_jex2b_1007_0008(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 16, RT_SAVE_NONE);
    block_wr(c, REG_AX, (uint16_t)(0x3D00 | lo8(rt_bp16(c, 10))));
    block_pointer(c, fl, 6, AT_OPEN, OPEN_RET_OFFSET, OPEN_RET_SEGMENT);
    block_request(c, fl, AT_OPEN, OPEN_RET_JSYS);
    test16(fl, c->AX, 1);
    c->AX = fl[FG_ZF] ? block_rd(c, REG_AX) : 0;
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// close(handle): the FLAGS word of the request.
void f_jex2b_1004_000E(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 16, RT_SAVE_NONE);
    block_wr(c, REG_AX, 0x3E00);
    block_wr(c, REG_BX, rt_bp16(c, 6));
    block_request(c, fl, AT_CLOSE, CLOSE_RET_JSYS);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// read(handle, buffer, count, function): DX:AX = the bytes moved. The total
// lives at BP-20; the count argument at BP+12 counts down on the stack and
// the buffer argument at BP+8 moves on by each piece.
void f_jex2b_100C_000E(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_NONE);
    rt_bp_wr32(c, -20, 0);
    for (;;) {
        const int32_t count = (int32_t)rt_bp32(c, 12);
        if (count <= 0) break;
        const uint16_t piece = (uint16_t)((uint32_t)count <= READ_PIECE ? (uint32_t)count : READ_PIECE);
        block_wr(c, REG_AX, (uint16_t)(lo8(rt_bp16(c, 16)) << 8));
        block_wr(c, REG_BX, rt_bp16(c, 6));
        block_wr(c, REG_CX, piece);
        block_pointer(c, fl, 8, AT_READ, READ_RET_OFFSET, READ_RET_SEGMENT);
        block_request(c, fl, AT_READ, READ_RET_JSYS);
        test16(fl, c->AX, 1);
        if (!fl[FG_ZF]) break;
        const uint16_t moved = block_rd(c, REG_AX);
        rt_bp_wr32(c, -20, rt_bp32(c, -20) + moved);
        rt_bp_wr32(c, 12, rt_bp32(c, 12) - moved);
        cmp16(fl, moved, piece);
        if (!fl[FG_ZF]) break;
        push16(c, rt_bp16(c, 10));
        push16(c, (uint16_t)(rt_bp16(c, 8) + piece));
        rt_call_far_fl(c, fl, f_jex2b_061A_00AB, 0x061A, 0x00AB, recomp_cs(AT_READ), recomp_off(AT_READ, READ_RET_NORMALISE));
        rt_add_sp(c, fl, 4);
        rt_bp_wr16(c, 8, c->AX);
        rt_bp_wr16(c, 10, c->DX);
        rt_poll_fl(c, fl, recomp_image(AT_READ, READ_POLL_LOOP));
    }
    c->AX = (uint16_t)rt_bp32(c, -20);
    c->DX = (uint16_t)(rt_bp32(c, -20) >> 16);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// alloc(size): DX:AX = _fmalloc(size).
void f_jex2b_1002_000E(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, 0x061A, CRT_FMALLOC, recomp_cs(AT_ALLOC), recomp_off(AT_ALLOC, HEAP_RET_ALLOC));
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// release(block): _ffree(block).
void f_jex2b_1002_001C(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, 0x061A, CRT_FFREE, recomp_cs(AT_FREE), recomp_off(AT_FREE, HEAP_RET_FREE));
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// The offset word and the segment word of a far pointer; the flags stay.
namespace {

void pointer_word(CpuContext *c, int disp) {
    rt_enter(c, cpu_flags(c), 0, RT_SAVE_NONE);
    c->AX = rt_bp16(c, disp);
    rt_leave_far(c, cpu_flags(c), RT_SAVE_NONE, RT_KEEP_SP);
}

}  // namespace

void f_jex2b_102A_0017(CpuContext *c) { pointer_word(c, 6); }
void f_jex2b_102A_000F(CpuContext *c) { pointer_word(c, 8); }

namespace {

// DX:AX = the pointer at [BP+6] normalised: the offset's paragraphs carried
// into the segment (a 16-bit sum), the offset left below 16. CX is kept.
void normalise(CpuContext *c, uint8_t *fl) {
    push16(c, c->CX);
    c->AX = rt_bp16(c, 6);
    c->DX = c->AX;
    set_lo8(c->CX, 4);
    c->DX = shr16(fl, c->DX, 4);
    c->DX = add16(fl, c->DX, rt_bp16(c, 8), 0);
    c->AX = and16(fl, c->AX, 0x000F);
    c->CX = pop16(c);
}

// push bp / mov bp, sp, the even rounding when asked, the normalisation,
// pop bp / retf.
void normalise_call(CpuContext *c, bool even) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    if (even) {
        const uint16_t off = add16(fl, rt_bp16(c, 6), 1, 0);
        rt_bp_wr16(c, 6, and16(fl, off, 0xFFFE));
    }
    normalise(c, fl);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

}  // namespace

void f_jex2b_061A_00AB(CpuContext *c) { normalise_call(c, false); }

// As 00AB after rounding the offset up to even, which is written back into
// the argument word.
void f_jex2b_061A_00C4(CpuContext *c) { normalise_call(c, true); }

// jsys(number, in, out): the interrupt `number` with the registers of the in
// block, the registers after it in the out block, AX = the FLAGS word with
// the interrupt flag set. The number goes into the INT instruction's operand
// byte first, and the interrupt raised is the one stored there.
void f_jex2b_061A_00E4(CpuContext *c) {
    const uint16_t cs = rt_seg(0x061A);
    rt_enter(c, cpu_flags(c), 0, RT_SAVE_NONE);
    push16(c, c->BX);
    push16(c, c->SI);
    push16(c, c->DI);
    push16(c, c->ES);
    push16(c, c->DS);
    mem_wr8(cs, JSYS_INT_OPERAND, lo8(rt_bp16(c, 6)));
    const uint16_t in_off = rt_bp16(c, 8), in_seg = rt_bp16(c, 10);
    push16(c, c->BP);
    uint16_t *const regs[8] = {&c->AX, &c->BX, &c->CX, &c->DX, &c->SI, &c->DI, &c->DS, &c->ES};
    for (int i = 0; i < 8; ++i) *regs[i] = mem_rd16(in_seg, (uint16_t)(in_off + 2 * i));
    mem_wr16(cs, JSYS_SAVED_SS, c->SS);
    mem_wr16(cs, JSYS_SAVED_SP, c->SP);
    rt_interrupt(c, mem_rd8(cs, JSYS_INT_OPERAND));
    mem_wr16(cs, JSYS_SAVED_AX, c->AX);
    c->IF = 0;
    c->SS = mem_rd16(cs, JSYS_SAVED_SS);
    c->SP = mem_rd16(cs, JSYS_SAVED_SP);
    c->IF = 1;
    c->BP = pop16(c);
    const uint16_t out_off = rt_bp16(c, 12), out_seg = rt_bp16(c, 14);
    c->AX = mem_rd16(cs, JSYS_SAVED_AX);
    for (int i = 0; i < 8; ++i) mem_wr16(out_seg, (uint16_t)(out_off + 2 * i), *regs[i]);
    c->AX = cpu_flags_word(c);
    c->DS = pop16(c);
    c->ES = pop16(c);
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->BX = pop16(c);
    rt_leave_far(c, cpu_flags(c), RT_SAVE_NONE, RT_KEEP_SP);
}
