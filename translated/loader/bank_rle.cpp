// The bank item unpacker: BankRle packets to pixel bytes.
//
// unpack(src far, dst far, long length): packets of a control byte c with
// count n = c & 7Fh; c >= 80h is followed by one value byte that stands for
// n copies of it, c < 80h by n literal bytes. Each packet first takes n off
// the 32-bit remaining length; a remainder below zero shortens the packet's
// run to the bytes still wanted. Repeat runs go through _fmemset, literal
// runs through _fmemmove. The test for more comes after the packet, so a
// call always takes one packet. The argument words are the working
// variables: the source and destination offsets advance in place (16-bit,
// the segments never change) and the length counts down.
//
// Packets of count 0 produce nothing, so a truncated item staged in a cleared
// buffer would never reach its length: a call ends once it has taken 65536
// source bytes (a whole segment, more than any item staged in a 64000-byte
// buffer needs), leaving the rest of the output as it is, and says so once
// per bank file, naming the bank its loader is reading.
#include "translated/loader/loader.h"
#include "translated/framework/recomp_decls.h"

// Where a build keeps the packet's count: SI, or the frame word at BP-2
// (the code-entry program's build, whose calls and back-edges stand further
// on).
enum BankRleCount : uint8_t { RLE_COUNT_SI, RLE_COUNT_FRAME };

namespace {

struct BankRleCopy {
    RecompAt at;
    uint16_t crt_seg, fmemset, fmemmove;
    BankRleCount count;
};

struct RleLayout {
    uint16_t ret_fmemset, ret_fmemmove;
    uint16_t poll_high;  // back-edge while the high word of the length is positive
    uint16_t poll_low;   // back-edge while only the low word is left
};
const RleLayout kRleLayouts[2] = {{0x6F, 0x8F, 0xA2, 0xB0}, {0x74, 0x96, 0xAB, 0xB9}};

enum : int { COUNT_WORD = -2 };

// Argument words of the frame.
enum : int { SRC_OFF = 6, SRC_SEG = 8, DST_OFF = 10, DST_SEG = 12, LEN_LO = 14, LEN_HI = 16 };

constexpr uint32_t RLE_SOURCE_LIMIT = 0x10000;

// AL = the byte at the source, BX:ES as the guest loads them.
uint8_t source_byte(CpuContext *c) {
    c->BX = rt_bp16(c, SRC_OFF);
    c->ES = rt_bp16(c, SRC_SEG);
    return mem_rd8(c->ES, c->BX);
}

void bank_rle_body(CpuContext *c, const BankRleCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    const RleLayout &lay = kRleLayouts[k->count];
    const bool in_frame = k->count == RLE_COUNT_FRAME;
    // The packet's count n, in SI or in the frame word.
    auto n = [&]() -> uint16_t { return in_frame ? rt_bp16(c, COUNT_WORD) : c->SI; };
    auto set_n = [&](uint16_t v) {
        if (in_frame) rt_bp_wr16(c, COUNT_WORD, v);
        else c->SI = v;
    };
    uint32_t taken = 0;  // source bytes consumed by this call
    for (;;) {
        // The packet's count, taken off the remaining length.
        c->AX = source_byte(c);
        c->AX = and16(fl, c->AX, 0x7F);
        set_n(c->AX);
        c->DX = 0;
        rt_bp_wr16(c, LEN_LO, sub16(fl, rt_bp16(c, LEN_LO), c->AX, 0));
        rt_bp_wr16(c, LEN_HI, sub16(fl, rt_bp16(c, LEN_HI), c->DX, fl[FG_CF]));
        if (cc_s(fl)) {
            // The packet reaches past the end: shorten its run.
            c->AX = rt_bp16(c, LEN_LO);
            c->DX = rt_bp16(c, LEN_HI);
            set_n(add16(fl, n(), c->AX, 0));
        }
        c->AX = and16(fl, source_byte(c), 0x80);
        if (!cc_e(fl)) {
            // Repeat packet: _fmemset(dst, v, n).
            rt_bp_wr16(c, SRC_OFF, add16(fl, rt_bp16(c, SRC_OFF), 1, 0));
            push16(c, n());
            c->AX = and16(fl, source_byte(c), 0xFF);
            push16(c, c->AX);
            push16(c, rt_bp16(c, DST_SEG));
            push16(c, rt_bp16(c, DST_OFF));
            loader_call_crt(c, fl, k->at, k->crt_seg, k->fmemset, lay.ret_fmemset);
            rt_add_sp(c, fl, 8);
            rt_bp_wr16(c, SRC_OFF, add16(fl, rt_bp16(c, SRC_OFF), 1, 0));
            taken += 2;
        } else {
            // Literal packet: _fmemmove(dst, src, n).
            rt_bp_wr16(c, SRC_OFF, add16(fl, rt_bp16(c, SRC_OFF), 1, 0));
            push16(c, n());
            push16(c, rt_bp16(c, SRC_SEG));
            push16(c, rt_bp16(c, SRC_OFF));
            push16(c, rt_bp16(c, DST_SEG));
            push16(c, rt_bp16(c, DST_OFF));
            loader_call_crt(c, fl, k->at, k->crt_seg, k->fmemmove, lay.ret_fmemmove);
            rt_add_sp(c, fl, 10);
            c->AX = n();
            rt_bp_wr16(c, SRC_OFF, add16(fl, rt_bp16(c, SRC_OFF), c->AX, 0));
            taken += 1u + n();
        }
        c->AX = n();
        rt_bp_wr16(c, DST_OFF, add16(fl, rt_bp16(c, DST_OFF), c->AX, 0));
        // Go on while the remaining length is above zero.
        uint32_t poll;
        cmp16(fl, rt_bp16(c, LEN_HI), 0);
        if (cc_l(fl)) break;
        if (cc_g(fl)) {
            poll = recomp_image(k->at, lay.poll_high);
        } else {
            cmp16(fl, rt_bp16(c, LEN_LO), 0);
            if (cc_e(fl)) break;
            poll = recomp_image(k->at, lay.poll_low);
        }
        if (taken >= RLE_SOURCE_LIMIT) {
            loader_note_overrun();
            break;
        }
        rt_poll_fl(c, fl, poll);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BankRleCopy, bank_rle_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/bank_rle.inc"
#undef RECOMP_COPY
