// The FLI chunk decoders of the prologue and bonus-stage players.
//
// fli_brun(src, dest, rows): a byte-run picture (BRUN chunk data) onto rows
// 320 bytes apart. Per row a packet count byte, then per packet a count byte:
// negative (80h-FFh) copies -count literal bytes (80h: 128), 0-7Fh repeats
// the next byte count times.
//
// fli_lc(src, dest): line-compressed changes (LC chunk data): a start-row
// word, a row-count word, then per row a packet count byte and per packet a
// skip byte and a count byte: 0-7Fh copies count literal bytes, negative
// fills -count bytes with the next byte.
//
// A row always ends 320 bytes after its start, whatever its runs covered.
// Every offset is a 16-bit word that wraps inside its segment, so malformed
// data stays inside the source and destination segments; nothing is checked.
// Both poll before every packet and before every row after the first; the
// runs themselves are string moves and stores that do not poll.
//
// A row count of 0 (the BRUN argument, the LC row-count word) decodes
// nothing: the loops test the count only after a row, so the guest would
// decode 65536 rows over its own destination segment.
#include "translated/recomp_decls.h"

namespace {

enum : uint16_t { ROW_BYTES = 320 };

struct FliCopy {
    RecompAt at;
};

// Poll points, as distances from each decoder's entry: after a packet of the
// one kind, after a packet of the other kind (and before a row's first
// packet), and the row loop.
enum : uint16_t { BRUN_POLL_REPEAT = 40, BRUN_POLL_LITERAL = 53, BRUN_POLL_ROW = 62 };
enum : uint16_t { LC_POLL_LITERAL = 57, LC_POLL_FILL = 71, LC_POLL_ROW = 80 };

// Both decoders save DI, SI, ES and DS after their frame, clear the
// direction flag and take the source (DS:SI) and the destination segment
// (ES) from their first arguments.
void enter(CpuContext *c) {
    push16(c, c->DI);
    push16(c, c->SI);
    push16(c, c->ES);
    push16(c, c->DS);
    c->DF = 0;
    c->SI = rt_bp16(c, 6);
    c->DS = rt_bp16(c, 8);
    c->ES = rt_bp16(c, 0x0C);
}

void leave(CpuContext *c) {
    c->DS = pop16(c);
    c->ES = pop16(c);
    c->SI = pop16(c);
    c->DI = pop16(c);
}

// LODSB.
inline uint8_t next_byte(CpuContext *c) {
    lodsb(c);
    return lo8(c->AX);
}

// A row's packet count: LODSB, MOV BL, AL, OR AL, AL; false for none.
inline bool row_packets(CpuContext *c, uint8_t *fl) {
    set_lo8(c->BX, next_byte(c));
    return or8(fl, lo8(c->AX), lo8(c->AX)) != 0;
}

// DEC BL after a packet; true while packets are left.
inline bool more_packets(CpuContext *c, uint8_t *fl) {
    set_lo8(c->BX, dec8(fl, lo8(c->BX)));
    return lo8(c->BX) != 0;
}

}  // namespace

static void fli_brun_body(CpuContext *c, const FliCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    enter(c);
    c->DX = rt_bp16(c, 0x0A);
    set_hi8(c->AX, 0);
    if (rt_bp16(c, 0x0E) != 0) {
        for (;;) {
            c->DI = c->DX;
            // A row's first packet polls where a literal run's successor does.
            uint32_t poll = recomp_image(k->at, BRUN_POLL_LITERAL);
            if (row_packets(c, fl)) {
                do {
                    rt_poll_fl(c, fl, poll);
                    const uint8_t count = next_byte(c);
                    if (count & 0x80) {
                        set_lo8(c->AX, neg8(fl, count));
                        c->CX = c->AX;
                        rep_movsb(c);
                        poll = recomp_image(k->at, BRUN_POLL_LITERAL);
                    } else {
                        c->CX = c->AX;
                        next_byte(c);
                        rep_stosb(c);
                        poll = recomp_image(k->at, BRUN_POLL_REPEAT);
                    }
                } while (more_packets(c, fl));
            }
            c->DX = add16(fl, c->DX, ROW_BYTES, 0);
            rt_bp_wr16(c, 0x0E, dec16(fl, rt_bp16(c, 0x0E)));
            if (fl[FG_ZF]) break;
            rt_poll_fl(c, fl, recomp_image(k->at, BRUN_POLL_ROW));
        }
    }
    leave(c);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

static void fli_lc_body(CpuContext *c, const FliCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_NONE);
    enter(c);
    c->DI = rt_bp16(c, 0x0A);
    lodsw(c);  // start row
    mul16(c, fl, ROW_BYTES);
    c->DI = add16(fl, c->DI, c->AX, 0);
    lodsw(c);  // row count
    rt_bp_wr16(c, -2, c->AX);
    c->DX = c->DI;
    set_hi8(c->AX, 0);
    if (rt_bp16(c, -2) != 0) {
        for (;;) {
            c->DI = c->DX;
            // A row's first packet polls where a fill run's successor does.
            uint32_t poll = recomp_image(k->at, LC_POLL_FILL);
            if (row_packets(c, fl)) {
                do {
                    rt_poll_fl(c, fl, poll);
                    next_byte(c);  // skip
                    c->DI = add16(fl, c->DI, c->AX, 0);
                    const uint8_t count = next_byte(c);
                    if (count & 0x80) {
                        set_lo8(c->AX, neg8(fl, count));
                        c->CX = c->AX;
                        next_byte(c);
                        rep_stosb(c);
                        poll = recomp_image(k->at, LC_POLL_FILL);
                    } else {
                        c->CX = c->AX;
                        rep_movsb(c);
                        poll = recomp_image(k->at, LC_POLL_LITERAL);
                    }
                } while (more_packets(c, fl));
            }
            c->DX = add16(fl, c->DX, ROW_BYTES, 0);
            rt_bp_wr16(c, -2, dec16(fl, rt_bp16(c, -2)));
            if (fl[FG_ZF]) break;
            rt_poll_fl(c, fl, recomp_image(k->at, LC_POLL_ROW));
        }
    }
    leave(c);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

#define FLI_THUNK_brun(prog, seg, off, ...) RECOMP_THUNK(FliCopy, fli_brun_body, prog, seg, off, __VA_ARGS__)
#define FLI_THUNK_lc(prog, seg, off, ...) RECOMP_THUNK(FliCopy, fli_lc_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) FLI_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/drawlib/fli.inc"
#undef RECOMP_COPY
