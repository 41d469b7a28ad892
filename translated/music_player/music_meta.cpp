// The two meta-event handlers, reached through g_music_meta_handler with the
// running status (00FFh) as their one argument, which neither reads except the
// external one, as the first byte it forwards. The event reader has stepped
// over the FFh, so the current track's position stands on the meta type byte.
//
// Both act alike on two types:
// - 2Fh, end of track: the track's running status becomes 2Fh (the track
//   advance retires it) and the position steps back onto the FFh; the length
//   byte is not read.
// - 51h, set tempo: the type and one length byte are stepped over, whatever the
//   length says, the three bytes after them are the tempo (most significant
//   first) and go with the song's division to the tempo-to-rate routine.
// Every other type:
// - the internal handler (PC speaker, FM chip) steps over the event by its
//   length; a 7Fh event whose data begin 00h 00h 3Fh carries an FM command
//   (the next two bytes, high byte first), handed with a pointer to the bytes
//   after it to the FM command routine;
// - the external handler forwards the event through g_music_midi_out: FFh,
//   the type, then the data, without the length. It sends at most
//   MUSIC_FORWARD_MAX data bytes (music_forward.h).
// Only the low word of a length moves the position's offset word, which wraps
// inside its segment.
//
// The prologue programs and the code-entry program carry both handlers too
// (music_pro_meta.inc, music_pro_meta_midi.inc), whose calls return farther
// from the entry.
#include "translated/music_player/music_forward.h"
#include "translated/music_player/music_player.h"
#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_decls.h"

namespace {

// The words and offsets one handler uses for its variables.
struct MetaVars {
    uint16_t pos_word, cur_pos;
    uint16_t status_word, cur_status;
    uint16_t division_word, division;
};

// The builds of the two handlers: the prologue build's code is longer, so
// its calls return farther from the entry.
enum MetaLayout : uint8_t { META_PLAYER, META_PROLOGUE };

struct MetaCopy {
    RecompAt at;
    uint16_t crt_seg, lshl;
    MetaVars v;
    uint16_t tempo, reader, fm_command;
    uint8_t layout;  // MetaLayout
};

// The external handler's copies name their far offsets through the state
// record of their build: the player's (ms) or the prologue build's (pro).
struct MidiMetaCopy {
    RecompAt at;
    const MusicState *ms;
    const MusicProState *pro;
    uint16_t crt_seg, lshl;
    uint16_t pos_word, status_word, division_word, out_word;
    uint16_t tempo, reader;  // the prologue build's callees; the player's lie at fixed distances
    uint8_t layout;          // MetaLayout
};

// Return offsets and the forwarding loop's two jumps back, from the entry.
struct MetaReturns {
    uint16_t shift1, shift2, tempo;      // both handlers
    uint16_t fm_reader, fm, reader;      // internal
    uint16_t out_status, out_type, out_reader, out_data, loop_high, loop_low;  // external
};
constexpr MetaReturns RETURNS[2] = {
    {0xA6, 0xDF, 0x110, 0x141, 0x1BF, 0x1E7, 0x126, 0x145, 0x159, 0x196, 0x1AA, 0x1B3},
    {0xAC, 0xE6, 0x117, 0x149, 0x1D0, 0x1FA, 0x12D, 0x14C, 0x161, 0x19E, 0x1B2, 0x1BB},
};
// The player's external handler's callees, before its entry.
constexpr uint16_t TEMPO_BEFORE = 0xD52, READER_BEFORE = 0x1018;
// The same two in the bonus build of jex2b and vis1.
constexpr uint16_t BONUS_TEMPO_BEFORE = 0xDA0, BONUS_READER_BEFORE = 0x108E;

constexpr uint8_t END_OF_TRACK = 0x2F, SET_TEMPO = 0x51, SEQUENCER = 0x7F;

// ES:BX = g_music_cur_pos: the current track's MusicTrack.pos entry.
void load_entry(CpuContext *c, const MetaVars &v) {
    c->ES = mem_rd16(c->DS, v.pos_word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, v.cur_pos);
    c->ES = mem_rd16(seg, (uint16_t)(v.cur_pos + 2));
}

// ES:BX = the current track's position.
void load_position(CpuContext *c, const MetaVars &v) {
    load_entry(c, v);
    const uint16_t seg = c->ES, entry = c->BX;
    c->BX = mem_rd16(seg, entry);
    c->ES = mem_rd16(seg, (uint16_t)(entry + 2));
}

// AX = the byte at the position + `k`, zero-extended.
void read_byte(CpuContext *c, const MetaVars &v, uint16_t k) {
    load_position(c, v);
    c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + k));
}

// The position's offset word += n.
void advance(CpuContext *c, uint8_t *fl, const MetaVars &v, uint16_t n) {
    load_entry(c, v);
    mem_wr16(c->ES, c->BX, add16(fl, mem_rd16(c->ES, c->BX), n, 0));
}

// The type byte, zero-extended, compared with `type`.
bool type_is(CpuContext *c, uint8_t *fl, const MetaVars &v, uint8_t type) {
    read_byte(c, v, 0);
    cmp16(fl, c->AX, type);
    return cc_e(fl);
}

// End of track: 2Fh as the running status, the position back on the FFh.
void end_track(CpuContext *c, uint8_t *fl, const MetaVars &v) {
    c->ES = mem_rd16(c->DS, v.status_word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, v.cur_status);
    c->ES = mem_rd16(seg, (uint16_t)(v.cur_status + 2));
    mem_wr8(c->ES, c->BX, END_OF_TRACK);
    load_entry(c, v);
    mem_wr16(c->ES, c->BX, dec16(fl, mem_rd16(c->ES, c->BX)));
}

// [BP-4] = ([BP-4] << 8) + the byte at the position + k, through _aFlshl.
void tempo_byte(CpuContext *c, uint8_t *fl, const RecompAt &at, const MetaVars &v, uint16_t crt_seg, uint16_t lshl,
                uint16_t k, uint16_t ret) {
    read_byte(c, v, k);
    rt_bp_wr16(c, -8, c->AX);
    rt_bp_wr16(c, -6, 0);
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
    c->CX = 8;
    rt_call_far_fl(c, fl, nullptr, crt_seg, lshl, recomp_cs(at), recomp_off(at, ret));
    c->CX = rt_bp16(c, -8);
    c->BX = rt_bp16(c, -6);
    c->AX = add16(fl, c->AX, c->CX, 0);
    c->DX = add16(fl, c->DX, c->BX, fl[FG_CF]);
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);
}

// Set tempo: the three tempo bytes after the type and one length byte go with
// the division to the tempo-to-rate routine at `tempo`.
void set_tempo(CpuContext *c, uint8_t *fl, const RecompAt &at, const MetaVars &v, uint16_t crt_seg, uint16_t lshl,
               uint16_t tempo, const MetaReturns &r) {
    advance(c, fl, v, 2);
    read_byte(c, v, 0);
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, 0);
    tempo_byte(c, fl, at, v, crt_seg, lshl, 1, r.shift1);
    tempo_byte(c, fl, at, v, crt_seg, lshl, 2, r.shift2);
    advance(c, fl, v, 3);
    push16(c, rt_bp16(c, -2));
    push16(c, rt_bp16(c, -4));
    c->ES = mem_rd16(c->DS, v.division_word);
    push16(c, mem_rd16(c->ES, v.division));
    rt_call_far_fl(c, fl, nullptr, at.seg, tempo, recomp_cs(at), recomp_off(at, r.tempo));
    rt_add_sp(c, fl, 6);
}

// The variable-length number reader: DX:AX = the length at the position, which
// moves past it.
void read_length(CpuContext *c, uint8_t *fl, const RecompAt &at, uint16_t reader, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, at.seg, reader, recomp_cs(at), recomp_off(at, ret));
}

void meta_body(CpuContext *c, const MetaCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MetaVars &v = k->v;
    const MetaReturns &r = RETURNS[k->layout];
    // Locals: [BP-4] (low), [BP-2]: the tempo, or the event's data pointer;
    // [BP-8], [BP-6]: a tempo byte, or the event's length; [BP-10]: the FM
    // command's high byte in place.
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    if (type_is(c, fl, v, END_OF_TRACK)) {
        end_track(c, fl, v);
    } else if (type_is(c, fl, v, SET_TEMPO)) {
        set_tempo(c, fl, k->at, v, k->crt_seg, k->lshl, k->tempo, r);
    } else {
        if (type_is(c, fl, v, SEQUENCER)) {
            advance(c, fl, v, 1);
            read_length(c, fl, k->at, k->reader, r.fm_reader);
            rt_bp_wr16(c, -8, c->AX);
            rt_bp_wr16(c, -6, c->DX);
            load_position(c, v);
            rt_bp_wr16(c, -4, c->BX);
            rt_bp_wr16(c, -2, c->ES);
            // p = [BP-2]:[BP-4], the first data byte: the identifier 00h 00h 3Fh?
            bool carries = true;
            const uint8_t id[3] = {0x00, 0x00, 0x3F};
            for (uint16_t i = 0; i < 3 && carries; ++i) {
                c->ES = rt_bp16(c, -2);
                c->BX = rt_bp16(c, -4);
                cmp8(fl, mem_rd8(c->ES, (uint16_t)(c->BX + i)), id[i]);
                carries = cc_e(fl);
            }
            if (carries) {
                push16(c, rt_bp16(c, -2));
                c->AX = add16(fl, rt_bp16(c, -4), 5, 0);
                push16(c, c->AX);
                c->ES = rt_bp16(c, -2);
                c->BX = rt_bp16(c, -4);
                c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 3));
                c->AX = shl16(fl, c->AX, 8);
                rt_bp_wr16(c, -10, c->AX);
                c->ES = rt_bp16(c, -2);
                c->BX = rt_bp16(c, -4);
                c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 4));
                c->AX = or16(fl, c->AX, rt_bp16(c, -10));
                push16(c, c->AX);
                rt_call_far_fl(c, fl, nullptr, k->at.seg, k->fm_command, recomp_cs(k->at), recomp_off(k->at, r.fm));
                rt_add_sp(c, fl, 6);
            }
            c->AX = rt_bp16(c, -8);
            c->DX = rt_bp16(c, -6);
        } else {
            advance(c, fl, v, 1);
            read_length(c, fl, k->at, k->reader, r.reader);
        }
        const uint16_t length = c->AX;
        advance(c, fl, v, length);
        c->AX = length;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// Sends AL through g_music_midi_out.
void send_byte(CpuContext *c, uint8_t *fl, const MidiMetaCopy *k, uint16_t far_out, uint16_t ret) {
    c->AX = and16(fl, c->AX, 0x00FF);
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, k->out_word);
    const uint16_t off = mem_rd16(c->ES, far_out), seg = mem_rd16(c->ES, (uint16_t)(far_out + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

void meta_midi_body(CpuContext *c, const MidiMetaCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MetaReturns &r = RETURNS[k->layout];
    const uint16_t cur_pos = k->ms ? k->ms->cur_pos : k->pro->cur_pos;
    const uint16_t cur_status = k->ms ? k->ms->cur_status : k->pro->cur_status;
    const uint16_t division = k->ms ? k->ms->division : k->pro->division;
    const uint16_t midi_out = k->ms ? k->ms->midi_out : k->pro->midi_out;
    const bool bonus = k->ms && k->ms->build == MUSIC_B;
    const uint16_t tempo = k->ms ? (uint16_t)(k->at.off - (bonus ? BONUS_TEMPO_BEFORE : TEMPO_BEFORE)) : k->tempo;
    const uint16_t reader = k->ms ? (uint16_t)(k->at.off - (bonus ? BONUS_READER_BEFORE : READER_BEFORE)) : k->reader;
    const MetaVars v = {k->pos_word, cur_pos, k->status_word, cur_status, k->division_word, division};
    // Locals: [BP-4] (low), [BP-2]: the tempo, or the event's length; [BP-8],
    // [BP-6]: a tempo byte, or the count of data bytes sent.
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    if (type_is(c, fl, v, END_OF_TRACK)) {
        end_track(c, fl, v);
    } else if (type_is(c, fl, v, SET_TEMPO)) {
        set_tempo(c, fl, k->at, v, k->crt_seg, k->lshl, tempo, r);
    } else {
        c->AX = rt_bp8(c, 6);
        send_byte(c, fl, k, midi_out, r.out_status);
        read_byte(c, v, 0);
        send_byte(c, fl, k, midi_out, r.out_type);
        advance(c, fl, v, 1);
        read_length(c, fl, k->at, reader, r.out_reader);
        rt_bp_wr16(c, -4, c->AX);
        rt_bp_wr16(c, -2, c->DX);
        rt_bp_wr16(c, -8, 0);
        rt_bp_wr16(c, -6, 0);
        uint32_t sent = 0;
        for (;;) {
            cmp16(fl, rt_bp16(c, -6), rt_bp16(c, -2));
            uint16_t back;
            if (cc_l(fl)) {
                back = r.loop_high;
            } else {
                if (cc_g(fl)) break;
                cmp16(fl, rt_bp16(c, -8), rt_bp16(c, -4));
                if (!cc_b(fl)) break;
                back = r.loop_low;
            }
            if (music_forward_bounded(sent, rt_bp32(c, -4), "a meta event")) break;
            rt_poll_fl(c, fl, recomp_image(k->at, back));
            // Data byte n lies at the position's offset + n.
            load_position(c, v);
            c->BX = add16(fl, c->BX, rt_bp16(c, -8), 0);
            c->AX = mem_rd8(c->ES, c->BX);
            send_byte(c, fl, k, midi_out, r.out_data);
            rt_bp_wr16(c, -8, add16(fl, rt_bp16(c, -8), 1, 0));
            rt_bp_wr16(c, -6, add16(fl, rt_bp16(c, -6), 0, fl[FG_CF]));
            ++sent;
        }
        const uint16_t length = rt_bp16(c, -4);
        advance(c, fl, v, length);
        c->AX = length;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, crt_seg, lshl, pw, pos, sw, st, dw, div, tempo, reader, fm)      \
    RECOMP_THUNK(MetaCopy, meta_body, prog, seg, off, crt_seg, lshl, {pw, pos, sw, st, dw, div}, tempo, reader, fm, \
                 META_PLAYER)
#include "translated/music_player/music_meta.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, crt_seg, lshl, pw, pos, sw, st, dw, div, tempo, reader, fm)      \
    RECOMP_THUNK(MetaCopy, meta_body, prog, seg, off, crt_seg, lshl, {pw, pos, sw, st, dw, div}, tempo, reader, fm, \
                 META_PROLOGUE)
#include "translated/music_prologue/music_pro_meta.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MidiMetaCopy, meta_midi_body, prog, seg, off, &music_state_##prog, nullptr, __VA_ARGS__, 0, 0, META_PLAYER)
#include "translated/music_player/music_meta_midi.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MidiMetaCopy, meta_midi_body, prog, seg, off, nullptr, &music_pro_state_##prog, __VA_ARGS__, META_PROLOGUE)
#include "translated/music_prologue/music_pro_meta_midi.inc"
#undef RECOMP_COPY
