// The frame routine of the bonus stage's second, simpler FLI player, which
// nothing in the program calls.
//
// frame(delay) reads the next frame of the animation whose handle its open
// routine stored, into the module's frame buffer, decodes its chunks
// straight into video memory at A000:0000 (COLOR only into the program's
// palette buffer, not the DAC), then runs the tick delay with the argument
// and puts the buffer pointer back at the buffer's start. The pointer's
// offset word walks the frame; nothing carries into its segment.
//
// The buffer holds 50000 bytes: a longer frame body is read only as far as
// it fits, and the chunk walk stays inside the bytes asked for, so a chunk
// that does not lie wholly inside them ends the walk undecoded. A COLOR
// packet keeps to the 256 colours of the palette buffer.
#include "translated/bonus/fli_player.h"

namespace {

constexpr RecompAt AT = {0x04E2, 0x00A7};

// DGROUP words holding the paragraphs of the module's variables.
enum : uint16_t {
    W_HANDLE = 0x12E0,
    W_BUFFER = 0x12E2,
    W_FRAME_HEADER = 0x12E4,
    W_BUFFER_WALK = 0x12E6,
    W_CHUNK_SIZE = 0x12E8,
    W_COLOR = 0x12EA,
    W_PALETTE = 0x12EC,
    W_COLOR_CHANGE = 0x12EE,
    W_CHUNK_TYPE = 0x12F0,
};

// Offsets in those segments.
enum : uint16_t {
    V_HANDLE = 0x317E,
    V_BUFFER = 0x30FA,  // offset word, segment word at +2
    V_PACKETS = 0x30F4,
    V_SKIP = 0x30F6,
    V_CHANGE = 0x30F7,
    V_PALETTE = 0x0FBE,  // offset word, segment word at +2
};

// The program's far data segment and the two headers in it.
constexpr uint16_t FAR_DATA = 0x15B9;
constexpr uint16_t FRAME_HEADER = 0x11A8, CHUNK_HEADER = 0x0A72;
constexpr uint16_t FRAME_HEADER_BYTES = 16, CHUNK_HEADER_BYTES = 6;

constexpr uint16_t SCREEN_SEG = 0xA000;
constexpr uint32_t BUFFER_BYTES = 50000;
constexpr uint16_t BRUN_ROWS = 200;
constexpr uint32_t COLOURS = 256;

enum : uint16_t { CHUNK_COLOR = 11, CHUNK_LC = 12, CHUNK_BLACK = 13, CHUNK_BRUN = 15, CHUNK_COPY = 16 };

// The C library's routines in the C-library segment.
enum : uint16_t { CRT_READ = 0x17D4, CRT_FMEMCPY = 0x242E, CRT_FMEMSET = 0x248C };

// Return offsets of the calls and the poll points, as distances from the entry.
enum : uint16_t {
    RET_READ_HEADER = 0x2A,
    RET_READ_BODY = 0x6C,
    RET_CHUNK_HEADER = 0xA0,
    RET_COLOR_ALL = 0x128,
    RET_COLOR_SOME = 0x16A,
    RET_LC = 0x1A8,
    RET_BLACK = 0x1CA,
    RET_BRUN = 0x1F0,
    RET_COPY = 0x214,
    RET_DELAY = 0x24A,
    POLL_PACKET = 0x180,
    POLL_CHUNK = 0x232,
};

// The locals: the saved buffer pointer at BP-4, the chunk index at BP-6.
enum : int { LOCAL_SAVED = -4, LOCAL_INDEX = -6 };

// The variable at offset `off` of the segment whose paragraph the DGROUP
// word `word` holds; ES is loaded from the word as the guest does.
uint16_t var16(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd16(c->ES, off);
}

uint8_t var8(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd8(c->ES, off);
}

void var_wr16(CpuContext *c, uint16_t word, uint16_t off, uint16_t v) {
    c->ES = mem_rd16(c->DS, word);
    mem_wr16(c->ES, off, v);
}

void var_wr8(CpuContext *c, uint16_t word, uint16_t off, uint8_t v) {
    c->ES = mem_rd16(c->DS, word);
    mem_wr8(c->ES, off, v);
}

// A far call of the C library (a shim) or of a translated routine, and the
// removal of its `words` argument words.
void call(CpuContext *c, uint8_t *fl, uint16_t seg, uint16_t off, uint16_t ret_off, uint16_t words) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(AT), recomp_off(AT, ret_off));
    rt_add_sp(c, fl, (uint16_t)(2 * words));
}

// _fmemcpy(dest, p, count).
void copy_from_p(CpuContext *c, uint8_t *fl, uint16_t dseg, uint16_t doff, uint16_t count, uint16_t ret_off) {
    push16(c, count);
    push16(c, var16(c, W_BUFFER_WALK, V_BUFFER + 2));
    push16(c, var16(c, W_BUFFER_WALK, V_BUFFER));
    push16(c, dseg);
    push16(c, doff);
    call(c, fl, 0x061A, CRT_FMEMCPY, ret_off, 5);
}

// p's offset word moves on by n (no carry into the segment).
void advance(CpuContext *c, uint16_t n) {
    var_wr16(c, W_BUFFER_WALK, V_BUFFER, (uint16_t)(var16(c, W_BUFFER_WALK, V_BUFFER) + n));
}

}  // namespace

void f_jex2b_04E2_00A7(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    const uint16_t far_data = rt_seg(FAR_DATA);

    // 1. Save p.
    rt_bp_wr16(c, LOCAL_SAVED, var16(c, W_BUFFER, V_BUFFER));
    rt_bp_wr16(c, LOCAL_SAVED + 2, var16(c, W_BUFFER, V_BUFFER + 2));

    // 2. The frame header, and the body's size.
    push16(c, FRAME_HEADER_BYTES);
    push16(c, far_data);
    push16(c, FRAME_HEADER);
    push16(c, var16(c, W_HANDLE, V_HANDLE));
    call(c, fl, 0x061A, CRT_READ, RET_READ_HEADER, 4);
    c->ES = mem_rd16(c->DS, W_FRAME_HEADER);
    const uint32_t size = mem_rd32(c->ES, FRAME_HEADER) - FRAME_HEADER_BYTES;
    mem_wr32(c->ES, FRAME_HEADER, size);

    // 3. The body into the buffer from its start, as far as it fits.
    var_wr16(c, W_BUFFER, V_BUFFER, rt_bp16(c, LOCAL_SAVED));
    var_wr16(c, W_BUFFER, V_BUFFER + 2, rt_bp16(c, LOCAL_SAVED + 2));
    const uint16_t body = (uint16_t)(size < BUFFER_BYTES ? size : BUFFER_BYTES);
    push16(c, 0);
    push16(c, body);
    push16(c, var16(c, W_BUFFER, V_BUFFER + 2));
    push16(c, var16(c, W_BUFFER, V_BUFFER));
    push16(c, var16(c, W_HANDLE, V_HANDLE));
    call(c, fl, 0x061A, CRT_READ, RET_READ_BODY, 5);

    // 4. The chunks, while they lie inside the body.
    const uint16_t start = rt_bp16(c, LOCAL_SAVED);
    for (rt_bp_wr16(c, LOCAL_INDEX, 0);; rt_bp_wr16(c, LOCAL_INDEX, (uint16_t)(rt_bp16(c, LOCAL_INDEX) + 1))) {
        cmp16(fl, rt_bp16(c, LOCAL_INDEX), var16(c, W_FRAME_HEADER, FRAME_HEADER + 6));
        if (!cc_l(fl)) break;
        uint32_t pos = (uint16_t)(var16(c, W_BUFFER_WALK, V_BUFFER) - start);
        if (pos + CHUNK_HEADER_BYTES > body) break;
        copy_from_p(c, fl, far_data, CHUNK_HEADER, CHUNK_HEADER_BYTES, RET_CHUNK_HEADER);
        advance(c, CHUNK_HEADER_BYTES);
        pos += CHUNK_HEADER_BYTES;
        c->ES = mem_rd16(c->DS, W_CHUNK_SIZE);
        const uint32_t chunk = mem_rd32(c->ES, CHUNK_HEADER) - CHUNK_HEADER_BYTES;
        mem_wr32(c->ES, CHUNK_HEADER, chunk);
        const uint16_t type = var16(c, W_CHUNK_TYPE, CHUNK_HEADER + 4);
        const uint16_t data = (uint16_t)chunk;
        const bool inside = pos + data <= body;
        bool go_on = true;
        switch (type) {
        case CHUNK_COLOR: {
            if (pos + 2 > body) {
                go_on = false;
                break;
            }
            var_wr16(c, W_COLOR, V_PACKETS, mem_rd16(var16(c, W_BUFFER_WALK, V_BUFFER + 2),
                                                   var16(c, W_BUFFER_WALK, V_BUFFER)));
            advance(c, 2);
            pos += 2;
            uint8_t colour = 0;
            for (int16_t k = 0; k < (int16_t)var16(c, W_COLOR, V_PACKETS); ++k) {
                if (pos + 2 > body) {
                    go_on = false;
                    break;
                }
                const uint16_t ps = var16(c, W_BUFFER_WALK, V_BUFFER + 2), po = var16(c, W_BUFFER_WALK, V_BUFFER);
                var_wr8(c, W_COLOR, V_SKIP, mem_rd8(ps, po));
                var_wr8(c, W_COLOR, V_CHANGE, mem_rd8(ps, (uint16_t)(po + 1)));
                advance(c, 2);
                pos += 2;
                colour = (uint8_t)(colour + var8(c, W_COLOR, V_SKIP));
                const uint8_t change = var8(c, W_COLOR_CHANGE, V_CHANGE);
                const uint32_t n = change ? change : COLOURS;
                // A packet of 256 colours lands at the buffer's start; others
                // keep to colour 255.
                uint32_t fit = change == 0 ? COLOURS : (n < COLOURS - colour ? n : COLOURS - colour);
                if (pos + 3 * fit > body) fit = (body - pos) / 3;
                const uint16_t pal_off = var16(c, W_PALETTE, V_PALETTE), pal_seg = var16(c, W_PALETTE, V_PALETTE + 2);
                if (change == 0)
                    copy_from_p(c, fl, pal_seg, pal_off, (uint16_t)(3 * fit), RET_COLOR_ALL);
                else
                    copy_from_p(c, fl, pal_seg, (uint16_t)(pal_off + 3 * colour), (uint16_t)(3 * fit), RET_COLOR_SOME);
                advance(c, (uint16_t)(3 * n));
                pos += 3 * n;
                rt_poll_fl(c, fl, recomp_image(AT, POLL_PACKET));
            }
            break;
        }
        case CHUNK_LC:
        case CHUNK_BRUN:
            if (!inside) {
                go_on = false;
                break;
            }
            if (type == CHUNK_BRUN) push16(c, BRUN_ROWS);
            push16(c, SCREEN_SEG);
            push16(c, 0);
            push16(c, var16(c, W_BUFFER_WALK, V_BUFFER + 2));
            push16(c, var16(c, W_BUFFER_WALK, V_BUFFER));
            if (type == CHUNK_LC)
                call(c, fl, 0x04BC, 0x000E, RET_LC, 4);
            else
                call(c, fl, 0x04B8, 0x0008, RET_BRUN, 5);
            advance(c, data);
            break;
        case CHUNK_BLACK:
            if (!inside) {
                go_on = false;
                break;
            }
            push16(c, (uint16_t)FLI_FRAME_BYTES);
            push16(c, 0);
            push16(c, SCREEN_SEG);
            push16(c, 0);
            call(c, fl, 0x061A, CRT_FMEMSET, RET_BLACK, 4);
            advance(c, data);
            break;
        case CHUNK_COPY:
            if (!inside) {
                go_on = false;
                break;
            }
            copy_from_p(c, fl, SCREEN_SEG, 0, (uint16_t)FLI_FRAME_BYTES, RET_COPY);
            advance(c, data);
            break;
        default:
            break;
        }
        if (!go_on) break;
        rt_poll_fl(c, fl, recomp_image(AT, POLL_CHUNK));
    }

    // 5. The delay; 6. p back at the buffer's start.
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, f_jex2b_0130_0184, 0x0130, 0x0184, recomp_cs(AT), recomp_off(AT, RET_DELAY));
    rt_add_sp(c, fl, 2);
    var_wr16(c, W_BUFFER, V_BUFFER, rt_bp16(c, LOCAL_SAVED));
    var_wr16(c, W_BUFFER, V_BUFFER + 2, rt_bp16(c, LOCAL_SAVED + 2));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}
