// Fixture of the playback tests: a program whose player hands its events to
// recording fakes. The channel, meta and system-exclusive handler pointers
// lead to fakes that step over their events the way the device handlers do
// (and the meta fake marks a track ended at its end-of-track event); the
// cue-track handler, the fast timer's set-rate routine and the MIDI byte
// output are fakes too. A wrapper in front of the track advance records each
// of its results. Songs are loaded with the real header loader and started
// the way the start routine leaves them: track 0 current, the song not ended.
#pragma once

#include "tests/translated/music_player/music_fixture.h"
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace mus {

// Where the handler fakes stand in the player's code segment: addresses that
// hold no routine of the player.
constexpr uint16_t FAKE_CHANNEL = 0x1F00, FAKE_META = 0x1F10, FAKE_SYSEX = 0x1F20, FAKE_MIDI_OUT = 0x1F30;
constexpr uint16_t SONG_OFF = 0x0100;

// One event a handler fake received.
struct Handed {
    char kind;                 // 'c' channel, 'm' meta, 's' system exclusive, 'q' cue track
    uint16_t track;            // g_music_cur_track at the call
    uint16_t status;           // the argument word
    uint16_t pos;              // the current track's position offset at the call
    uint16_t ret_seg, ret_off;  // the return address the reader pushed
};

// One result of the track advance.
struct Advanced {
    uint16_t track;  // g_music_cur_track after it
    uint32_t wait;   // DX:AX
    uint16_t ax;
    uint32_t time;   // g_music_time after it
};

constexpr int HANDED_LOG = 8192;
inline Handed g_handed[HANDED_LOG];
inline int g_handed_count;
inline Advanced g_advanced[HANDED_LOG];
inline int g_advanced_count;
inline uint8_t g_midi_bytes[0x10100];
inline int g_midi_count;
inline int g_fake_timer = -1;
inline const MusicState *g_play_ms;
inline FarFn g_real_advance;

// ---- the current track's position, natively ----------------------------------------

inline uint16_t cur_entry() { return far_word(g_play_ms, g_play_ms->cur_pos); }
inline uint16_t cur_pos_off() { return far_word(g_play_ms, cur_entry()); }

inline uint8_t take_byte() {
    const uint16_t far = music_far_seg(g_play_ms), entry = cur_entry();
    const uint16_t off = mem_rd16(far, entry), seg = mem_rd16(far, (uint16_t)(entry + 2));
    mem_wr16(far, entry, (uint16_t)(off + 1));
    return mem_rd8(seg, off);
}

inline uint32_t take_vlq() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t b = take_byte();
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    return v;
}

inline void log_handed(CpuContext *c, char kind) {
    if (g_handed_count < HANDED_LOG)
        g_handed[g_handed_count] = Handed{kind,
                                          mem_rd16(c->DS, music_cur_track(g_play_ms)),
                                          mem_rd16(c->SS, (uint16_t)(c->SP + 4)),
                                          cur_pos_off(),
                                          mem_rd16(c->SS, (uint16_t)(c->SP + 2)),
                                          mem_rd16(c->SS, c->SP)};
    ++g_handed_count;
}

// The data bytes of a channel message by its class, as the device handlers count them.
inline void skip_channel_data(uint16_t status) {
    static const int kData[8] = {2, 2, 2, 2, 1, 1, 2, 0};
    for (int i = kData[(status >> 4) & 7]; i > 0; --i) take_byte();
}

inline void channel_action(CpuContext *c) {
    log_handed(c, 'c');
    skip_channel_data(mem_rd16(c->SS, (uint16_t)(c->SP + 4)));
}

inline void cue_action(CpuContext *c) {
    log_handed(c, 'q');
    skip_channel_data(mem_rd16(c->SS, (uint16_t)(c->SP + 4)));
}

inline void meta_action(CpuContext *c) {
    log_handed(c, 'm');
    const uint8_t type = take_byte();
    for (uint32_t n = take_vlq(); n > 0; --n) take_byte();
    if (type == 0x2F) {
        const uint16_t far = music_far_seg(g_play_ms);
        mem_wr8(mem_rd16(far, (uint16_t)(g_play_ms->cur_status + 2)), mem_rd16(far, g_play_ms->cur_status), 0x2F);
    }
}

inline void sysex_action(CpuContext *c) {
    log_handed(c, 's');
    for (uint32_t n = take_vlq(); n > 0; --n) take_byte();
}

inline void midi_out_action(CpuContext *c) {
    if (g_midi_count < (int)sizeof g_midi_bytes) g_midi_bytes[g_midi_count] = mem_rd8(c->SS, (uint16_t)(c->SP + 4));
    ++g_midi_count;
}

// In front of the track advance: runs the translated routine, then records.
inline void advance_wrapper(CpuContext *c) {
    g_real_advance(c);
    if (g_advanced_count < HANDED_LOG)
        g_advanced[g_advanced_count] = Advanced{mem_rd16(c->DS, music_cur_track(g_play_ms)),
                                                (uint32_t)c->DX << 16 | c->AX, c->AX,
                                                mem_rd32(c->DS, music_time(g_play_ms))};
    ++g_advanced_count;
}

inline FarFn registered_fn(const char *prog, uint16_t seg, uint16_t off) {
    for (const RecompRow *r = g_recomp_rows; r->program; ++r)
        if (std::strcmp(r->program, prog) == 0 && r->seg == seg && r->off == off) return r->fn;
    return nullptr;
}

// Where the event reader finds the cue-track handler and the track advance:
// the bonus build (jex2b, vis1) lays them out at other distances.
inline uint16_t cue_after(const char *prog) { return music_state_find(prog)->build == MUSIC_B ? 0x7C2 : 0x8A8; }
inline uint16_t advance_before(const char *prog) { return music_state_find(prog)->build == MUSIC_B ? 0xA88 : 0xA3E; }

inline void play_fakes(const char *prog) {
    const MusicState *ms = music_state_find(prog);
    if (!ms) return;
    const uint16_t seg = ms->player_seg;
    gh_fake(seg, FAKE_CHANNEL, "channel handler", GH_RET_FAR, 0, -1, channel_action);
    gh_fake(seg, FAKE_META, "meta handler", GH_RET_FAR, 0, -1, meta_action);
    gh_fake(seg, FAKE_SYSEX, "sysex handler", GH_RET_FAR, 0, -1, sysex_action);
    gh_fake(seg, FAKE_MIDI_OUT, "MIDI byte output", GH_RET_FAR, 0, -1, midi_out_action);
    g_fake_timer = -1;
    if (const AdvanceFigures *a = row_of(kAdvanceFigures, prog)) {
        g_fake_timer = gh_fake(a->timer_seg, a->timer_off, "set rate", GH_RET_FAR);
        g_real_advance = registered_fn(prog, a->seg, a->off);
        far_register(a->seg, a->off, advance_wrapper, "track advance wrapper");
    }
    if (const EventFigures *e = row_of(kEventFigures, prog))
        gh_fake(e->seg, (uint16_t)(e->off + cue_after(prog)), "cue track", GH_RET_FAR, 0, -1, cue_action);
}

inline void set_far_ptr(const MusicState *ms, uint16_t at, uint16_t seg, uint16_t off) {
    mem_wr16(music_far_seg(ms), at, off);
    mem_wr16(music_far_seg(ms), (uint16_t)(at + 2), seg);
}

// Points g_music_cur_pos and g_music_cur_status at track `i`.
inline void make_current(CpuContext *c, const MusicState *ms, int i) {
    set_far_ptr(ms, ms->cur_pos, music_far_seg(ms), music_track_pos(ms, i));
    set_far_ptr(ms, ms->cur_status, music_far_seg(ms), music_track_status(ms, i));
    mem_wr16(c->DS, music_cur_track(ms), (uint16_t)i);
}

// The system-exclusive handler pointer: the fake, or (when `sysex_at` is not
// 0) the player's own routine at that offset.
inline void set_handlers(const MusicState *ms, uint16_t sysex_at = 0) {
    const uint16_t cs = rt_seg(ms->player_seg);
    set_far_ptr(ms, ms->handlers.channel, cs, FAKE_CHANNEL);
    set_far_ptr(ms, ms->handlers.meta, cs, FAKE_META);
    set_far_ptr(ms, ms->handlers.sysex, cs, sysex_at ? sysex_at : FAKE_SYSEX);
    set_far_ptr(ms, ms->midi_out, cs, FAKE_MIDI_OUT);
}

// `prog` with the fakes behind its handler pointers.
inline const MusicState *play_machine(CpuContext *c, const char *prog, uint16_t sysex_at = 0) {
    const MusicState *ms = start(c, prog, play_fakes);
    g_play_ms = ms;
    EXPECT_NE(ms, nullptr) << prog;
    if (ms) set_handlers(ms, sysex_at);
    return ms;
}

// `prog` with the fakes, `song` loaded at SONG_SEG:SONG_OFF and started.
// With `loaded` given, the song's reader is taken to have loaded only that
// many of its bytes (the rest stay in memory behind them).
inline const MusicState *play_start(CpuContext *c, const char *prog, const MidiBytes &song, uint16_t sysex_at = 0,
                                    uint32_t loaded = SONG_ANY_BYTES) {
    const MusicState *ms = play_machine(c, prog, sysex_at);
    if (!ms) return nullptr;
    const HeaderFigures *h = row_of(kHeaderFigures, prog);
    EXPECT_NE(h, nullptr) << prog;
    if (!h) return nullptr;
    put_bytes(SONG_SEG, SONG_OFF, song);
    if (loaded != SONG_ANY_BYTES) song_loaded(SONG_SEG, SONG_OFF, loaded);
    gh_push_args(c, {SONG_OFF, SONG_SEG});
    gh_far_call(c, h->seg, h->off);
    c->SP = (uint16_t)(c->SP + 4);
    make_current(c, ms, 0);
    mem_wr8(music_far_seg(ms), ms->song_ended, 0);
    mem_wr8(music_far_seg(ms), ms->playing, 1);
    g_handed_count = 0;
    g_advanced_count = 0;
    g_midi_count = 0;
    g_call_count = 0;
    g_gh_call_count = 0;
    g_gh_poll_count = 0;
    return ms;
}

// One call of the event reader, as the music tick makes it; returns AX.
inline uint16_t read_events(CpuContext *c, const char *prog) {
    const EventFigures *e = row_of(kEventFigures, prog);
    EXPECT_NE(e, nullptr) << prog;
    if (!e) return 0;
    gh_far_call(c, e->seg, e->off);
    return c->AX;
}

// Calls of one fake, in order.
inline int fake_call_count(int fake, const GhCall **first = nullptr) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake) {
            if (first && n == 0) *first = &g_gh_calls[i];
            ++n;
        }
    return n;
}

// Calls of the set-rate fake.
inline int timer_calls(const GhCall **first = nullptr) { return fake_call_count(g_fake_timer, first); }

}  // namespace mus
