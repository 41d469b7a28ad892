// libFuzzer target of the music player's playback: the input is a song (a
// Standard MIDI File, or anything else) that the MIDI file header loader of a
// scene, a stage, the first stage's or the first interlude's program loads, and that the program's
// real event reader then plays, tick after tick, through its real track
// advance and its real system-exclusive skip or output. Native stand-ins take
// the channel and meta events as the device handlers do (the meta stand-in
// marks a track ended at its end-of-track event), and stand in for the
// cue-track handler, the MIDI byte output and the timer's set-rate routine.
// The first input byte picks the program, the system-exclusive handler and
// whether the program's own device handlers of an external MIDI device (the
// channel-message output and its meta-event handler) or of the internal
// devices (its meta-event handler) take the events instead of the stand-ins,
// whose tempo-to-rate and FM command routines are stand-ins too; the second
// byte picks the song's offset in its segment. Every call must return with
// the stack as the caller left it, a wait of at least 1 and a current track
// inside the track arrays. The input is the song its reader loaded: no event
// handed to a stand-in may take a byte past it. libFuzzer's -timeout catches
// a song that keeps a call going.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tests/fuzz/music_fuzz.h"
#include "translated/loader/loader.h"

namespace {

struct Row {
    const char *prog;
    uint16_t seg, off, w0;
};
#define RECOMP_COPY(prog, seg, off, isr, w0, ...) {#prog, 0x##seg, 0x##off, w0},
const Row kLoaders[] = {
#include "translated/music_player/music_header.inc"
};
const Row kReaders[] = {
#include "translated/music_player/music_vlq.inc"
};
const Row kAdvances[] = {
#include "translated/music_player/music_advance.inc"
};
const Row kEvents[] = {
#include "translated/music_player/music_events.inc"
};
const Row kSkips[] = {
#include "translated/music_player/music_sysex_skip.inc"
};
const Row kOutputs[] = {
#include "translated/music_player/music_sysex_out.inc"
};
const Row kChannelOuts[] = {
#include "translated/music_player/music_channel_out.inc"
};
#undef RECOMP_COPY

struct MetaRow {
    const char *prog;
    uint16_t seg, off;
    uint16_t words[4];  // the DGROUP words of its variables
    uint16_t tempo, fm_command;
};
#define RECOMP_COPY(prog, seg, off, isr, crt_seg, lshl, pw, pos, sw, st, dw, div, tempo, reader, fm) \
    {#prog, 0x##seg, 0x##off, {pw, sw, dw, pw}, tempo, fm},
const MetaRow kMetas[] = {
#include "translated/music_player/music_meta.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt_seg, lshl, pw, sw, dw, ow) {#prog, 0x##seg, 0x##off, {pw, sw, dw, ow}, 0, 0},
const MetaRow kMidiMetas[] = {
#include "translated/music_player/music_meta_midi.inc"
};
#undef RECOMP_COPY

struct ChannelOutWords {
    const char *prog;
    uint16_t words[5];
};
#define RECOMP_COPY(prog, seg, off, isr, pw, ow, lw, mw, vw, ...) {#prog, {pw, ow, lw, mw, vw}},
const ChannelOutWords kChannelOutWords[] = {
#include "translated/music_player/music_channel_out.inc"
};
#undef RECOMP_COPY

struct Timer {
    const char *prog;
    uint16_t seg, off;
};
#define RECOMP_COPY(prog, seg, off, isr, w0, timer_seg, timer_off) {#prog, timer_seg, timer_off},
const Timer kTimers[] = {
#include "translated/music_player/music_advance.inc"
};
#undef RECOMP_COPY

const char *const kPrograms[] = {"tit", "st4", "st1", "st5", "vis1"};
constexpr uint16_t SONG_SEG = 0x6000;
constexpr uint16_t STAND_IN_CHANNEL = 0x1F00, STAND_IN_META = 0x1F10, STAND_IN_OUT = 0x1F30;
constexpr int TICKS = 8;

template <class R, size_t N>
const R &row(const R (&rows)[N], const char *prog) {
    for (const R &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    std::abort();
}

const MusicState *g_ms;

// The current track's next byte, moving its position on.
uint8_t take_byte() {
    const uint16_t far = music_far_seg(g_ms), entry = mem_rd16(far, g_ms->cur_pos);
    const uint16_t off = mem_rd16(far, entry), seg = mem_rd16(far, (uint16_t)(entry + 2));
    mem_wr16(far, entry, (uint16_t)(off + 1));
    if (!song_bytes_loaded(seg, off, 1)) std::abort();  // the event reader handed out a cut event
    return mem_rd8(seg, off);
}

void retf(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

void channel_stand_in(CpuContext *c) {
    static const int kData[8] = {2, 2, 2, 2, 1, 1, 2, 0};
    for (int i = kData[(mem_rd16(c->SS, (uint16_t)(c->SP + 4)) >> 4) & 7]; i > 0; --i) take_byte();
    retf(c);
}

// Takes the bytes the player's meta handlers take: the type alone at an end
// of track, one length byte and three tempo bytes at a tempo, else the
// length and that many bytes.
void meta_stand_in(CpuContext *c) {
    const uint8_t type = take_byte();
    if (type == 0x2F) {
        const uint16_t far = music_far_seg(g_ms);
        mem_wr8(mem_rd16(far, (uint16_t)(g_ms->cur_status + 2)), mem_rd16(far, g_ms->cur_status), 0x2F);
        retf(c);
        return;
    }
    if (type == 0x51) {
        for (int i = 0; i < 4; ++i) take_byte();
        retf(c);
        return;
    }
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = take_byte();
        n = n << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    for (n &= 0xFFFF; n > 0; --n) take_byte();
    retf(c);
}

// The stand-ins, registered ahead of the program.
void stand_ins(const MusicState *ms) {
    g_ms = ms;
    far_register(ms->player_seg, STAND_IN_CHANNEL, channel_stand_in, "channel stand-in");
    far_register(ms->player_seg, STAND_IN_META, meta_stand_in, "meta stand-in");
    far_register(ms->player_seg, STAND_IN_OUT, retf, "byte output stand-in");
    const Row &ev = row(kEvents, ms->program);
    const uint16_t cue_after = ms->build == MUSIC_B ? 0x7C2 : 0x8A8;  // the bonus build of vis1 lays it out elsewhere
    far_register(ev.seg, (uint16_t)(ev.off + cue_after), channel_stand_in, "cue-track stand-in");
    const Timer &tm = row(kTimers, ms->program);
    far_register(tm.seg, tm.off, retf, "set-rate stand-in");
    const MetaRow &mt = row(kMetas, ms->program);
    far_register(mt.seg, mt.tempo, retf, "tempo-to-rate stand-in");
    far_register(mt.seg, mt.fm_command, retf, "FM command stand-in");
}

void set_far_ptr(uint16_t at, uint16_t seg, uint16_t off) {
    mem_wr16(music_far_seg(g_ms), at, off);
    mem_wr16(music_far_seg(g_ms), (uint16_t)(at + 2), seg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const char *prog = kPrograms[(data[0] & 0x0F) % 5];
    const bool output = data[0] & 0x10;
    const bool split = data[0] & 0x20, own_handlers = data[0] & 0x40, external = data[0] & 0x80;
    const uint16_t song_off = (uint16_t)(data[1] << 8);
    data += 2;
    size -= 2;
    if (size > 0x10000) size = 0x10000;

    CpuContext c;
    const MusicState *ms = music_fuzz_start(prog, &c, stand_ins);
    const Row &ev = row(kEvents, prog);
    const uint16_t far = music_far_seg(ms);
    const Row &ld = row(kLoaders, prog);
    for (int w = 0; w < 6; ++w) mem_wr16(c.DS, (uint16_t)(ld.w0 + 2 * w), far);
    mem_wr16(c.DS, row(kReaders, prog).w0, far);
    for (int w : {0, 6, 7, 8, 9, 10, 11, 12}) mem_wr16(c.DS, (uint16_t)(row(kAdvances, prog).w0 + 2 * w), far);
    for (int w : {0, 5, 6, 7, 8, 9, 10}) mem_wr16(c.DS, (uint16_t)(ev.w0 + 2 * w), far);
    mem_wr16(c.DS, row(kSkips, prog).w0, far);
    mem_wr16(c.DS, row(kOutputs, prog).w0, far);
    mem_wr16(c.DS, (uint16_t)(row(kOutputs, prog).w0 + 0x16), far);
    for (size_t i = 0; i < size; ++i) ram[mem_linear(SONG_SEG, (uint16_t)(song_off + i))] = data[i];
    song_loads_forget();
    song_loaded(SONG_SEG, song_off, (uint32_t)size);

    const uint16_t cs = rt_seg(ms->player_seg);
    set_far_ptr(ms->handlers.channel, cs, STAND_IN_CHANNEL);
    set_far_ptr(ms->handlers.meta, cs, STAND_IN_META);
    if (own_handlers) {
        const MetaRow &mt = external ? row(kMidiMetas, prog) : row(kMetas, prog);
        for (uint16_t w : mt.words) mem_wr16(c.DS, w, far);
        set_far_ptr(ms->handlers.meta, cs, mt.off);
        if (external) {
            for (uint16_t w : row(kChannelOutWords, prog).words)
                if (w) mem_wr16(c.DS, w, far);
            set_far_ptr(ms->handlers.channel, cs, row(kChannelOuts, prog).off);
        }
    }
    set_far_ptr(ms->handlers.sysex, cs, output ? row(kOutputs, prog).off : row(kSkips, prog).off);
    set_far_ptr(ms->midi_out, cs, STAND_IN_OUT);
    mem_wr8(c.DS, music_channel_split(ms), split ? 1 : 0);

    c.SP = (uint16_t)(c.SP - 2);
    mem_wr16(c.SS, c.SP, SONG_SEG);
    c.SP = (uint16_t)(c.SP - 2);
    mem_wr16(c.SS, c.SP, song_off);
    rt_call_far(&c, nullptr, ld.seg, ld.off, c.CS, 0x0123);
    c.SP = (uint16_t)(c.SP + 4);

    // The start routine's part: track 0 current, the song not ended.
    set_far_ptr(ms->cur_pos, far, music_track_pos(ms, 0));
    set_far_ptr(ms->cur_status, far, music_track_status(ms, 0));
    mem_wr8(far, ms->song_ended, 0);
    const uint16_t sp = c.SP;
    for (int tick = 0; tick < TICKS && !mem_rd8(far, ms->song_ended); ++tick) {
        rt_call_far(&c, nullptr, ev.seg, ev.off, c.CS, 0x0123);
        if (c.SP != sp || c.AX == 0) std::abort();
        if (mem_rd16(c.DS, music_cur_track(ms)) >= MUSIC_TRACKS) std::abort();
    }
    return 0;
}
