// The channel-message handler of the external MIDI devices, reached through
// g_music_channel_handler with the message's status byte as its one argument
// and the current track's position on the first data byte. It sends the
// status byte (every time: the output never relies on running status), then
// the data bytes the message class carries, each through g_music_midi_out,
// and moves the position past them:
//   class (status bits 6-4)  0-3, 6: two data bytes; 4, 5: one; 7: none.
// While a fade runs (g_music_fade not 0) a note-on's velocity goes out lowered
// by g_music_fade_level, not below 0; everything else goes out as the song
// holds it. One build also keeps the second data byte and the lowered
// velocity in its frame and records every note-on's velocity, per channel, in
// g_music_channel_velocity; no routine reads that table.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct ChannelOutCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t pos_word, out_word, level_word, mode_word, velocity_word;
    uint16_t fade_mode;  // far offset of g_music_fade
    uint16_t velocity;   // far offset of g_music_channel_velocity
    uint8_t keeps_velocity;
};

constexpr uint16_t RET_STATUS = 0x27, RET_FIRST = 0x4C, RET_LOWERED = 0xA2, RET_SECOND = 0xD5, RET_ONLY = 0x128;
constexpr uint16_t DISPATCH = 0x14A;  // the jump through the class table, after its cases

constexpr uint16_t NOTE_ON = 1, LAST_WITH_DATA = 6;

// ES:BX = the current track's position; `entry` = its MusicTrack.pos entry.
void load_position(CpuContext *c, const ChannelOutCopy *k, uint16_t *entry_seg, uint16_t *entry) {
    c->ES = mem_rd16(c->DS, k->pos_word);
    const uint16_t seg = c->ES;
    *entry = mem_rd16(seg, k->ms->cur_pos);
    *entry_seg = mem_rd16(seg, (uint16_t)(k->ms->cur_pos + 2));
    c->BX = mem_rd16(*entry_seg, *entry);
    c->ES = mem_rd16(*entry_seg, (uint16_t)(*entry + 2));
}

// AX = the data byte at the position + n.
void read_data(CpuContext *c, const ChannelOutCopy *k, uint16_t n) {
    uint16_t es, entry;
    load_position(c, k, &es, &entry);
    c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + n));
}

void advance(CpuContext *c, uint8_t *fl, const ChannelOutCopy *k, uint16_t n) {
    uint16_t es, entry;
    load_position(c, k, &es, &entry);
    c->ES = es;
    c->BX = entry;
    mem_wr16(c->ES, c->BX, add16(fl, mem_rd16(c->ES, c->BX), n, 0));
}

// Pushes AX and calls g_music_midi_out.
void send(CpuContext *c, uint8_t *fl, const ChannelOutCopy *k, uint16_t ret) {
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, k->out_word);
    const uint16_t off = mem_rd16(c->ES, k->ms->midi_out), seg = mem_rd16(c->ES, (uint16_t)(k->ms->midi_out + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

void record_velocity(CpuContext *c, uint8_t *fl, const ChannelOutCopy *k, uint8_t v) {
    c->BX = and16(fl, c->SI, 0x000F);
    c->ES = mem_rd16(c->DS, k->velocity_word);
    mem_wr8(c->ES, (uint16_t)(k->velocity + c->BX), v);
}

// AL = max(0, d2 - g_music_fade_level) as a signed byte, from the low byte of the difference.
void lower_velocity(CpuContext *c, uint8_t *fl, const ChannelOutCopy *k, uint16_t d2) {
    c->ES = mem_rd16(c->DS, k->level_word);
    c->AX = sub16(fl, d2, mem_rd8(c->ES, k->ms->fade_level), 0);
    test8(fl, lo8(c->AX), 0x80);
    if (!cc_e(fl)) c->AX = 0;
    c->AX = (uint16_t)(int16_t)(int8_t)lo8(c->AX);  // cbw
}

void channel_out_body(CpuContext *c, const ChannelOutCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    // Locals: [BP-6] the second data byte, [BP-4] the lowered velocity (the
    // build that keeps them); [BP-2] is not used.
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = and16(fl, shr16(fl, c->SI & 0x00FF, 4), 7);
    c->AX = c->SI;
    send(c, fl, k, RET_STATUS);
    cmp16(fl, c->DI, LAST_WITH_DATA);
    if (cc_a(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    rt_poll_fl(c, fl, recomp_image(k->at, DISPATCH));
    if (c->DI == 4 || c->DI == 5) {
        read_data(c, k, 0);
        send(c, fl, k, RET_ONLY);
        advance(c, fl, k, 1);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    read_data(c, k, 0);
    send(c, fl, k, RET_FIRST);
    if (k->keeps_velocity) {
        read_data(c, k, 1);
        rt_bp_wr16(c, -6, c->AX);
        lower_velocity(c, fl, k, rt_bp16(c, -6));
        rt_bp_wr8(c, -4, lo8(c->AX));
    }
    c->ES = mem_rd16(c->DS, k->mode_word);
    cmp8(fl, mem_rd8(c->ES, k->fade_mode), 0);
    bool lowered = !cc_e(fl);
    if (lowered) {
        cmp16(fl, c->DI, NOTE_ON);
        lowered = cc_e(fl);
    }
    if (lowered) {
        if (k->keeps_velocity) {
            c->AX = (uint16_t)(int16_t)(int8_t)rt_bp8(c, -4);
        } else {
            read_data(c, k, 1);
            lower_velocity(c, fl, k, c->AX);
        }
        send(c, fl, k, RET_LOWERED);
        if (k->keeps_velocity) record_velocity(c, fl, k, rt_bp8(c, -4));
    } else {
        read_data(c, k, 1);
        send(c, fl, k, RET_SECOND);
        if (k->keeps_velocity) {
            cmp16(fl, c->DI, NOTE_ON);
            if (cc_e(fl)) {
                read_data(c, k, 1);
                record_velocity(c, fl, k, lo8(c->AX));
            }
        }
    }
    advance(c, fl, k, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ChannelOutCopy, channel_out_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_channel_out.inc"
#undef RECOMP_COPY
