// The FLI chunk decoders of the C-library segment and the retrace wait.
//
// Each decoder takes a chunk's payload (the bytes after its 6-byte header)
// and writes a 320 x 200 destination of one byte per pixel, the DAC or a
// 768-byte palette buffer. The payload formats:
//   COLOR  word packet count; per packet a skip byte, a count byte (0: 256)
//          and count red-green-blue triples
//   LC     word first line, word line count; per row a packet count byte,
//          per packet a skip byte and a signed size byte: positive copies
//          that many bytes, negative repeats the next byte -size times
//   BRUN   per row a packet count byte, per packet a signed size byte:
//          positive repeats the next byte, negative copies -size bytes
//   COPY   64000 pixel bytes; BLACK has no payload
//
// The frame's chunk walk hands each decoder that reads a payload one more
// argument, pushed before the others: the payload's size in bytes, as far
// as it lies inside the frame's data. A decoder stops at the end of its
// payload, at the destination's 64000th byte and after colour 255, so a
// chunk that does not follow the format writes nothing outside the
// destination, the palette buffer or the DAC's 256 colours. A line count
// of 0 decodes no row. Files that follow the format decode in full,
// including a BRUN row that runs on into the next one.
//
// Every decoder keeps BX, CX, SI, DI, BP and DS; AX, DX and ES are not kept.
#include "translated/bonus/fli_player.h"

#include "machine/poll.h"

namespace {

constexpr uint16_t STATUS_PORT = 0x3DA;
constexpr uint8_t STATUS_RETRACE = 0x08;
constexpr uint16_t DAC_INDEX = 0x3C8, DAC_DATA = 0x3C9;
constexpr uint32_t COLOURS = 256;

// The routines with polls. COPY (0010h) and BLACK (0216h) have none.
constexpr RecompAt AT_DAC = {0x061A, 0x0035};
constexpr RecompAt AT_PALETTE = {0x061A, 0x0073};
constexpr RecompAt AT_BRUN = {0x061A, 0x0160};
constexpr RecompAt AT_LC = {0x061A, 0x01AF};
constexpr RecompAt AT_RETRACE = {0x061A, 0x020D};

// Poll points, as distances from each routine's entry: the back-edges of
// its loops.
enum : uint16_t {
    RETRACE_POLL = 0x06,
    DAC_POLL_COLOUR = 0x2E,
    DAC_POLL_PACKET = 0x36,
    PALETTE_POLL_PACKET = 0x32,
    LC_POLL_PACKET = 0x4E,
    LC_POLL_ROW = 0x60,
    BRUN_POLL_PACKET = 0x3C,
    BRUN_POLL_ROW = 0x4A,
};

// The payload as a byte source: its segment, the offset of its next byte
// (wrapping inside the segment) and the bytes left.
struct Payload {
    uint16_t seg, off;
    uint32_t left;
};

bool take(Payload *p, uint8_t *v) {
    if (p->left == 0) return false;
    --p->left;
    *v = mem_rd8(p->seg, p->off++);
    return true;
}

bool take16(Payload *p, uint16_t *v) {
    uint8_t lo, hi;
    if (!take(p, &lo) || !take(p, &hi)) return false;
    *v = (uint16_t)(lo | hi << 8);
    return true;
}

// The destination: its segment and first offset, and the position of the
// next byte from the picture's first byte.
struct Picture {
    uint16_t seg, off;
    uint32_t pos;
};

bool put(Picture *d, uint8_t v) {
    if (d->pos >= FLI_FRAME_BYTES) return false;
    mem_wr8(d->seg, (uint16_t)(d->off + d->pos), v);
    ++d->pos;
    return true;
}

// A run of `n` bytes: copied from the payload, or one payload byte repeated.
// False when the payload or the picture ended inside it.
bool run(Payload *p, Picture *d, uint32_t n, bool copy) {
    uint8_t v = 0;
    if (!copy && !take(p, &v)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (copy && !take(p, &v)) return false;
        if (!put(d, v)) return false;
    }
    return true;
}

// The frame of every decoder: push bp / mov bp, sp / push si / push di.
void enter(CpuContext *c, uint8_t *fl) { rt_enter(c, fl, 0, RT_SAVE_SI_DI); }
void leave(CpuContext *c, const uint8_t *fl) { rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP); }

// The far pointer argument at [BP+disp], with the payload size at [BP+size].
Payload payload_arg(const CpuContext *c, int disp, int size) {
    return {rt_bp16(c, disp + 2), rt_bp16(c, disp), rt_bp16(c, size)};
}

Picture picture_arg(const CpuContext *c, int disp) { return {rt_bp16(c, disp + 2), rt_bp16(c, disp), 0}; }

}  // namespace

// Waits until a read of the input status port shows the vertical retrace.
// Where every read up to the next poll gives what this one gave (a headless
// run's clock moves only in the poll), the passes up to it are skipped.
void f_jex2b_061A_020D(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->DX);
    c->DX = STATUS_PORT;
    for (;;) {
        set_lo8(c->AX, port_in8(c->DX));
        test8(fl, lo8(c->AX), STATUS_RETRACE);
        if (!fl[FG_ZF]) break;
        rt_poll_fl_wait_if(c, fl, recomp_image(AT_RETRACE, RETRACE_POLL), port_status_steady(c->DX));
    }
    c->DX = pop16(c);
    rt_retf(c, fl);
}

// COLOR to the DAC: the index port before every colour, then its three
// components as they stand.
void f_jex2b_061A_0035(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enter(c, fl);
    Payload p = payload_arg(c, 6, 10);
    uint16_t packets = 0;
    uint32_t index = 0;
    if (take16(&p, &packets)) {
        for (uint16_t i = 0; i < packets; ++i) {
            uint8_t skip, count;
            if (!take(&p, &skip) || !take(&p, &count)) break;
            index += skip;
            const uint32_t n = count ? count : COLOURS;
            bool more = true;
            for (uint32_t k = 0; k < n && more; ++k) {
                if (index >= COLOURS || p.left < 3) {
                    more = false;
                    break;
                }
                port_out8(DAC_INDEX, (uint8_t)index);
                ++index;
                for (int part = 0; part < 3; ++part) {
                    uint8_t v = 0;
                    take(&p, &v);
                    set_lo8(c->AX, v);
                    port_out8(DAC_DATA, v);
                }
                rt_poll_fl(c, fl, recomp_image(AT_DAC, DAC_POLL_COLOUR));
            }
            if (!more) break;
            rt_poll_fl(c, fl, recomp_image(AT_DAC, DAC_POLL_PACKET));
        }
    }
    c->DX = DAC_DATA;
    leave(c, fl);
}

// COLOR into the palette buffer: 3 bytes a colour from the buffer's start.
void f_jex2b_061A_0073(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enter(c, fl);
    Payload p = payload_arg(c, 6, 14);
    const uint16_t pal_off = rt_bp16(c, 10), pal_seg = rt_bp16(c, 12);
    c->ES = pal_seg;
    uint16_t packets = 0;
    uint32_t index = 0;
    if (take16(&p, &packets)) {
        for (uint16_t i = 0; i < packets; ++i) {
            uint8_t skip, count;
            if (!take(&p, &skip) || !take(&p, &count)) break;
            index += skip;
            const uint32_t n = count ? count : COLOURS;
            bool more = true;
            for (uint32_t k = 0; k < 3 * n; ++k) {
                uint8_t v;
                if (index * 3 + k >= 3 * COLOURS || !take(&p, &v)) {
                    more = false;
                    break;
                }
                mem_wr8(pal_seg, (uint16_t)(pal_off + index * 3 + k), v);
            }
            if (!more) break;
            index += n;
            rt_poll_fl(c, fl, recomp_image(AT_PALETTE, PALETTE_POLL_PACKET));
        }
    }
    leave(c, fl);
}

namespace {

// The rows of LC and BRUN: `lines` rows from `row` on, 320 bytes apart
// whatever their packets wrote. An LC packet is a skip byte and a size that
// copies when positive; a BRUN packet is a size alone that copies when
// negative. Both end with the payload or the picture.
struct RowForm {
    bool skips;           // packets begin with a skip byte (LC)
    bool copy_positive;   // a positive size copies (LC), else it repeats (BRUN)
    RecompAt at;
    uint16_t poll_packet, poll_row;
};

constexpr RowForm LC_FORM = {true, true, AT_LC, LC_POLL_PACKET, LC_POLL_ROW};
constexpr RowForm BRUN_FORM = {false, false, AT_BRUN, BRUN_POLL_PACKET, BRUN_POLL_ROW};

void decode_rows(CpuContext *c, uint8_t *fl, const RowForm &f, Payload *p, Picture *d, uint32_t row, uint16_t lines) {
    for (uint16_t r = 0; r < lines && row < FLI_FRAME_BYTES; ++r, row += FLI_ROW_BYTES) {
        d->pos = row;
        uint8_t packets;
        if (!take(p, &packets)) return;
        for (uint8_t k = 0; k < packets; ++k) {
            uint8_t skip = 0, size;
            if ((f.skips && !take(p, &skip)) || !take(p, &size)) return;
            d->pos += skip;
            const int8_t s = (int8_t)size;
            const bool copy = f.copy_positive ? s > 0 : s < 0;
            const uint32_t n = s < 0 ? (uint32_t)-s : (uint32_t)s;
            // An LC size of 0 has no byte; a BRUN size of 0 has one.
            if (!(f.skips && s == 0) && !run(p, d, n, copy)) return;
            rt_poll_fl(c, fl, recomp_image(f.at, f.poll_packet));
        }
        rt_poll_fl(c, fl, recomp_image(f.at, f.poll_row));
    }
}

}  // namespace

// LC: the rows from the first line on.
void f_jex2b_061A_01AF(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enter(c, fl);
    Payload p = payload_arg(c, 6, 14);
    Picture d = picture_arg(c, 10);
    c->ES = d.seg;
    uint16_t first = 0, lines = 0;
    if (take16(&p, &first) && take16(&p, &lines))
        decode_rows(c, fl, LC_FORM, &p, &d, (uint32_t)first * FLI_ROW_BYTES, lines);
    leave(c, fl);
}

// BLACK: word count zero words from the destination up, at most the picture.
void f_jex2b_061A_0216(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enter(c, fl);
    Picture d = picture_arg(c, 6);
    c->ES = d.seg;
    const uint32_t bytes = 2u * rt_bp16(c, 10);
    for (uint32_t i = 0; i < bytes && put(&d, 0); ++i) {
    }
    leave(c, fl);
}

// BRUN: line count rows from the destination on.
void f_jex2b_061A_0160(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enter(c, fl);
    Payload p = payload_arg(c, 6, 16);
    Picture d = picture_arg(c, 10);
    c->ES = d.seg;
    decode_rows(c, fl, BRUN_FORM, &p, &d, 0, rt_bp16(c, 14));
    leave(c, fl);
}

// COPY: word count words from the payload, at most the picture.
void f_jex2b_061A_0010(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enter(c, fl);
    Payload p = payload_arg(c, 6, 16);
    Picture d = picture_arg(c, 10);
    c->ES = d.seg;
    run(&p, &d, 2u * rt_bp16(c, 14), true);
    leave(c, fl);
}
