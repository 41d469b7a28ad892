// Fixture of the music player tests: the copy lists as test tables, a program
// set up the way its player finds it (its routines registered, the C library's
// real shims, every DGROUP word the player's routines load ES from holding
// the far data paragraph), songs written into their own segment, and a log
// of the far calls the routines make.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "machine/crt_shim.h"
#include "runtime/call.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/support/midi_fixture.h"
#include "tests/translated/music_player/music_figures.h"
#include "translated/music_player/music_player.h"

namespace mus {

// ---- the copy lists ------------------------------------------------------------
// Read only by the comparison tests (music_copies_test, music_play_copies_test),
// which hold every row against the figures; every other test takes its
// entries, DGROUP words and callees from the figures (music_figures.h).

struct HeaderRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0;
};
struct Read16Row {
    const char *prog;
    uint16_t seg, off;
    int isr;
};
struct Read32Row {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, lshl;
};
struct VlqRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t word, crt_seg, lshl;
};
struct ChunkWalkRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t pos_seg, pos_off;
    int build;
};

struct AdvanceRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0, timer_seg, timer_off;
};
struct EventRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0;
};
struct SysexRow {  // the skip and the output
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t pos_word, reader;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const AdvanceRow kAdvanceCopies[] = {
#include "translated/music_player/music_advance.inc"
};
inline const EventRow kEventCopies[] = {
#include "translated/music_player/music_events.inc"
};
inline const SysexRow kSkipCopies[] = {
#include "translated/music_player/music_sysex_skip.inc"
};
inline const SysexRow kSysexOutCopies[] = {
#include "translated/music_player/music_sysex_out.inc"
};
inline const HeaderRow kHeaderCopies[] = {
#include "translated/music_player/music_header.inc"
};
inline const Read32Row kRead32Copies[] = {
#include "translated/music_player/music_read32.inc"
};
inline const VlqRow kVlqCopies[] = {
#include "translated/music_player/music_vlq.inc"
};
inline const ChunkWalkRow kChunkWalkCopies[] = {
#include "translated/music_player/music_chunk_walk.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr},
inline const Read16Row kRead16Copies[] = {
#include "translated/music_player/music_read16.inc"
};
#undef RECOMP_COPY

template <class Row, size_t N>
const Row *row_of(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

// The header loader's six DGROUP words in `prog`, by use; where the figures
// give only the first, the others follow it at steps of two bytes, as the
// loader's description lays them out.
inline bool header_words(const char *prog, uint16_t (&w)[6]) {
    const HeaderFigures *h = row_of(kHeaderFigures, prog);
    if (!h) return false;
    for (int i = 0; i < 6; ++i) w[i] = h->w[i] ? h->w[i] : (uint16_t)(h->w[0] + 2 * i);
    return true;
}

// That `prog` registers its copy at seg:off under its name, as a plain far routine.
inline void expect_registered(const char *prog, uint16_t seg, uint16_t off) {
    CpuContext c;
    gh_reset(&c);
    gh_register(prog);
    char name[40];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, seg, off);
    const FarEntry *e = far_find_key(seg * 16u + off);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_STREQ(e->name, name);
    EXPECT_EQ(e->flags, 0u);
}

// That crt_seg:lshl is the program's C-library segment and its _aFlshl.
inline void expect_lshl(const char *prog, uint16_t crt_seg, uint16_t lshl) {
    const ModuleInfo *m = do2_module_find(prog);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(crt_seg, m->crt_seg);
    const char *name = nullptr;
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (s->offset == lshl) name = s->name;
    EXPECT_STREQ(name ? name : "(none)", "_aFlshl");
}

// The name of the C-library shim at `off` of `prog`'s C-library segment.
inline const char *shim_at(const char *prog, uint16_t off) {
    const ModuleInfo *m = do2_module_find(prog);
    if (!m) return "(no program)";
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (s->offset == off) return s->name;
    return "(none)";
}

// ---- the far calls the routines make -------------------------------------------------

struct FarCall {
    uint16_t seg, off;           // target, relative
    uint16_t ret_seg, ret_off;   // the return address pushed
    uint16_t ax, cx, dx;         // at the call
    uint16_t args[4];            // the words above the return address
};

constexpr int CALL_LOG = 4096;
inline FarCall g_calls[CALL_LOG];
inline int g_call_count;

inline int32_t record_call(CpuContext *c, int kind, uint16_t seg, uint16_t off) {
    if (kind == 1 && g_call_count < CALL_LOG) {
        FarCall &r = g_calls[g_call_count];
        r = FarCall{seg, off, mem_rd16(c->SS, (uint16_t)(c->SP + 2)), mem_rd16(c->SS, c->SP), c->AX, c->CX, c->DX, {}};
        for (int i = 0; i < 4; ++i) r.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    }
    if (kind == 1) ++g_call_count;
    return 0;
}

// Calls of one target, in order.
inline int calls_to(uint16_t seg, uint16_t off, const FarCall **first = nullptr) {
    int n = 0;
    for (int i = 0; i < g_call_count && i < CALL_LOG; ++i)
        if (g_calls[i].seg == seg && g_calls[i].off == off) {
            if (first && n == 0) *first = &g_calls[i];
            ++n;
        }
    return n;
}

// Times the poll log shows image address `addr`.
inline int polls_at(uint32_t addr) {
    int n = 0;
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) n += g_gh_polls[i].addr == addr;
    return n;
}

// ---- a program -----------------------------------------------------------------------

// Every variable of the player's record 0, each at its width, as the
// program's image holds them (below).
inline void music_vars_clear(const CpuContext *c, const MusicState *ms);

// Where the tests keep their songs: a segment of their own.
constexpr uint16_t SONG_SEG = 0x5000;

// A fresh machine with `prog` registered and its C library's shims behind it;
// every DGROUP word that one of the program's player rows names holds the far
// data paragraph; far calls are logged. `fakes`, when given, registers the
// test's recording fakes ahead of the program.
inline const MusicState *start(CpuContext *c, const char *prog, void (*fakes)(const char *prog) = nullptr) {
    gh_reset(c);
    if (fakes) fakes(prog);
    gh_register(prog);
    const ModuleInfo *m = do2_module_find(prog);
    EXPECT_NE(m, nullptr) << prog;
    if (m) {
        EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
    }
    const MusicState *ms = music_state_find(prog);
    if (ms) {
        const uint16_t para = music_far_seg(ms);
        music_vars_clear(c, ms);  // first: in some programs the words lie inside the far data's extent
        uint16_t words[6];
        if (header_words(prog, words))
            for (uint16_t w : words) mem_wr16(c->DS, w, para);
        if (const VlqFigures *v = row_of(kVlqFigures, prog)) mem_wr16(c->DS, v->word, para);
        if (const AdvanceFigures *a = row_of(kAdvanceFigures, prog))
            for (uint16_t w : a->w) mem_wr16(c->DS, w, para);
        if (const EventFigures *e = row_of(kEventFigures, prog))
            for (uint16_t w : e->w) mem_wr16(c->DS, w, para);
        if (const SkipFigures *r = row_of(kSkipFigures, prog)) mem_wr16(c->DS, r->word, para);
        if (const SysexOutFigures *r = row_of(kSysexOutFigures, prog)) {
            mem_wr16(c->DS, r->pos_word, para);
            mem_wr16(c->DS, r->out_word, para);
        }
    }
    g_call_count = 0;
    rt_call_hook = record_call;
    return ms;
}

// Song bytes at SONG_SEG:off, the offset wrapping inside the segment.
inline void put_bytes(uint16_t seg, uint16_t off, const MidiBytes &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) mem_wr8(seg, (uint16_t)(off + i), bytes[i]);
}

// ---- the player's variables ----------------------------------------------------------

inline uint16_t far_word(const MusicState *ms, uint16_t off) { return mem_rd16(music_far_seg(ms), off); }
inline uint32_t far_dword(const MusicState *ms, uint16_t off) { return mem_rd32(music_far_seg(ms), off); }
inline uint8_t far_byte(const MusicState *ms, uint16_t off) { return mem_rd8(music_far_seg(ms), off); }

inline uint16_t pos_off(const MusicState *ms, int i) { return far_word(ms, music_track_pos(ms, i)); }
inline uint16_t pos_seg(const MusicState *ms, int i) { return far_word(ms, (uint16_t)(music_track_pos(ms, i) + 2)); }
inline uint32_t next_time(const MusicState *ms, int i) { return far_dword(ms, music_track_next_time(ms, i)); }
inline uint8_t status(const MusicState *ms, int i) { return far_byte(ms, music_track_status(ms, i)); }

// The far variables of a record with their widths, the track arrays last;
// returns how many (variables the build lacks are left out).
struct FarVar {
    const char *name;
    uint16_t at, width;
};
constexpr int FAR_VARS = 22;
inline int far_vars(const MusicState *s, FarVar *out) {
    const FarVar all[FAR_VARS] = {
        {"playing", s->playing, 1},           {"song_ended", s->song_ended, 1},
        {"song", s->song, 4},                 {"repeat", s->repeat, 1},
        {"fade", s->fade, 1},                 {"device", s->device, 1},
        {"voice_mode", s->voice_mode, 1},     {"cur_pos", s->cur_pos, 4},
        {"cur_status", s->cur_status, 4},     {"track_count", s->track_count, 2},
        {"division", s->division, 2},         {"midi_out", s->midi_out, 4},
        {"midi_send", s->midi_send, 4},       {"channel", s->handlers.channel, 4},
        {"meta", s->handlers.meta, 4},        {"sysex", s->handlers.sysex, 4},
        {"fm_voice_level", s->fm_voice_level, 22}, {"fade_level", s->fade_level, 1},
        {"channel_callback", s->channel_callback, 4},
        {"next_time", s->track.next_time, 4 * MUSIC_TRACKS},
        {"pos", s->track.pos, 4 * MUSIC_TRACKS},
        {"status", s->track.status, MUSIC_TRACKS},
    };
    int n = 0;
    for (const FarVar &v : all)
        if (v.at != MUSIC_NONE) out[n++] = v;
    return n;
}

inline void music_vars_clear(const CpuContext *c, const MusicState *ms) {
    FarVar vars[FAR_VARS];
    const int n = far_vars(ms, vars);
    for (int i = 0; i < n; ++i) mem_fill_block(music_far_seg(ms), vars[i].at, 0, vars[i].width);
    // The DGROUP ones: the timer flag, the fade step and the channel split,
    // the MIDI busy flag where the build has it, the song time, the track.
    for (uint16_t at : {ms->timer_installed, music_fade_step(ms), music_channel_split(ms)}) mem_wr8(c->DS, at, 0);
    if (ms->build != MUSIC_B) mem_wr8(c->DS, music_midi_busy(ms), 0);
    mem_wr32(c->DS, music_time(ms), 0);
    mem_wr16(c->DS, music_cur_track(ms), 0);
}

// Whether far offset `off` belongs to one of the record's variables.
inline bool far_var_at(const MusicState *s, uint16_t off) {
    FarVar vars[FAR_VARS];
    const int n = far_vars(s, vars);
    for (int i = 0; i < n; ++i)
        if ((uint16_t)(off - vars[i].at) < vars[i].width) return true;
    return false;
}

// Fills the three track arrays and the far bytes around them with `fill`.
inline void fill_tracks(const MusicState *ms, uint8_t fill, int guard) {
    const uint16_t seg = music_far_seg(ms);
    mem_fill_block(seg, (uint16_t)(ms->track.pos - guard), fill, (size_t)(4 * MUSIC_TRACKS + 2 * guard));
    mem_fill_block(seg, (uint16_t)(ms->track.next_time - guard), fill, (size_t)(4 * MUSIC_TRACKS + 2 * guard));
    mem_fill_block(seg, (uint16_t)(ms->track.status - guard), fill, (size_t)(MUSIC_TRACKS + 2 * guard));
}

}  // namespace mus
