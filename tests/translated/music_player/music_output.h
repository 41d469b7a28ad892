// Fixture of the tests of the meta-event handlers, the music tick and the
// external channel-message output: their copy lists as test tables, and a
// program set up with recording fakes at every routine they call that is not
// under test (the tempo-to-rate routine, the FM command routine, the header
// loader, start, stop and the event reader) while the variable-length number
// reader and _aFlshl are the real ones. The MIDI byte output is the playback
// fixture's recording fake.
#pragma once

#include "tests/translated/music_player/music_output_figures.h"
#include "tests/translated/music_player/music_play.h"

namespace mus {

struct MetaRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, lshl, pos_word, cur_pos, status_word, cur_status, division_word, division;
    uint16_t tempo, reader, fm_command;
};
struct MidiMetaRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, lshl, pos_word, status_word, division_word, out_word;
};
struct TickRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t playing_word, loop_word, song_word, mode_word, level_word, fade_mode;
    uint16_t header, start, stop, events;
};
struct ChannelOutRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t pos_word, out_word, level_word, mode_word, velocity_word, fade_mode, velocity;
    int keeps_velocity;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const MetaRow kMetaCopies[] = {
#include "translated/music_player/music_meta.inc"
};
inline const MidiMetaRow kMidiMetaCopies[] = {
#include "translated/music_player/music_meta_midi.inc"
};
inline const TickRow kTickCopies[] = {
#include "translated/music_player/music_tick.inc"
};
inline const ChannelOutRow kChannelOutCopies[] = {
#include "translated/music_player/music_channel_out.inc"
};
#undef RECOMP_COPY

// The fakes of one program, by the routine they stand for; -1 where the
// program has none. Both meta-event handlers of a program call the same
// tempo-to-rate routine.
struct OutputFakes {
    int tempo = -1, fm_command = -1;
    int header = -1, start = -1, stop = -1, events = -1;
};
inline OutputFakes g_out_fakes;

// The stop fake does what stop does to the variables the tick reads. Every
// offset, callee and word of the fixture comes from the figures, so a copy
// row that drifts from them shows in the behaviour tests as well.
inline const TickFigures *g_stop_row;
inline void stop_action(CpuContext *) {
    const MusicState *ms = g_play_ms;
    mem_wr8(music_far_seg(ms), ms->playing, 0);
    mem_wr8(music_far_seg(ms), ms->repeat, 0);
    if (g_stop_row) mem_wr8(music_far_seg(ms), g_stop_row->far[3], 0);  // g_music_fade
}
// The AX the stop fake leaves: whatever the last device call left.
constexpr uint16_t STOP_AX = 0x5A5A;
// The start fake plays the song unless a test has it end at once, as a song
// without events does.
inline bool g_start_plays = true;
inline void start_action(CpuContext *) {
    mem_wr8(music_far_seg(g_play_ms), g_play_ms->playing, g_start_plays ? 1 : 0);
}

inline void output_fakes(const char *prog) {
    play_fakes(prog);
    g_out_fakes = OutputFakes{};
    g_stop_row = row_of(kTickFigures, prog);
    if (const MetaFigures *m = row_of(kMetaFigures, prog)) {
        g_out_fakes.tempo = gh_fake(m->seg, m->tempo, "tempo to rate", GH_RET_FAR, 0x7E70);
        g_out_fakes.fm_command = gh_fake(m->seg, m->fm_command, "FM command", GH_RET_FAR);
    }
    if (const TickFigures *t = row_of(kTickFigures, prog)) {
        g_out_fakes.header = gh_fake(t->seg, t->callees[0], "header load", GH_RET_FAR);
        g_out_fakes.start = gh_fake(t->seg, t->callees[1], "start", GH_RET_FAR, 0x0777, -1, start_action);
        g_out_fakes.stop = gh_fake(t->seg, t->callees[2], "stop", GH_RET_FAR, STOP_AX, -1, stop_action);
        g_out_fakes.events = gh_fake(t->seg, t->callees[3], "event reader", GH_RET_FAR, 0x0030);
    }
}

// `prog` with the fakes, every DGROUP word of its figures of these four
// families holding the far data paragraph, the MIDI byte output on its
// recording fake.
inline const MusicState *output_machine(CpuContext *c, const char *prog) {
    const MusicState *ms = start(c, prog, output_fakes);
    g_play_ms = ms;
    EXPECT_NE(ms, nullptr) << prog;
    if (!ms) return nullptr;
    set_handlers(ms);
    const uint16_t para = music_far_seg(ms);
    if (const MetaFigures *m = row_of(kMetaFigures, prog))
        for (uint16_t w : m->words) mem_wr16(c->DS, w, para);
    if (const MidiMetaFigures *m = row_of(kMidiMetaFigures, prog))
        for (uint16_t w : m->words) mem_wr16(c->DS, w, para);
    if (const TickFigures *t = row_of(kTickFigures, prog))
        for (uint16_t w : t->words) mem_wr16(c->DS, w, para);
    if (const ChannelOutFigures *o = row_of(kChannelOutFigures, prog))
        for (uint16_t w : o->words)
            if (w) mem_wr16(c->DS, w, para);  // 0: the copy has no velocity table
    g_midi_count = 0;
    g_call_count = 0;
    g_gh_call_count = 0;
    g_gh_poll_count = 0;
    return ms;
}

// Track `track` current, its position at SONG_SEG:pos over `bytes`.
inline void put_track(CpuContext *c, const MusicState *ms, int track, uint16_t pos, const MidiBytes &bytes) {
    set_far_ptr(ms, music_track_pos(ms, track), SONG_SEG, pos);
    make_current(c, ms, track);
    put_bytes(SONG_SEG, pos, bytes);
}

// A far call with one word argument, the way the event reader makes it; the
// caller removes the argument afterwards.
inline void call_handler(CpuContext *c, uint16_t seg, uint16_t off, uint16_t arg) {
    gh_push_args(c, {arg});
    gh_far_call(c, seg, off);
}

}  // namespace mus
