// libFuzzer target of the music player's playback: the input is a song (a
// Standard MIDI File, or anything else) that the MIDI file header loader of a
// scene, a stage, the first stage's or the first interlude's program loads, and that the program's
// real event reader then plays, tick after tick, through its real track
// advance and its real system-exclusive skip or output. Native stand-ins take
// the channel and meta events as the device handlers do (the meta stand-in
// takes every byte either meta handler reads, an FM command's included, and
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
#include "tests/translated/music_player/music_figures.h"
#include "tests/translated/music_player/music_output_figures.h"
#include "translated/loader/loader.h"

namespace {

// Every copy value from the player's figures.
using namespace mus;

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

// The byte `k` bytes past the current track's position (the offset wrapping
// in its segment), which must be a loaded song byte.
uint8_t peek_byte(uint16_t k) {
    const uint16_t far = music_far_seg(g_ms), entry = mem_rd16(far, g_ms->cur_pos);
    const uint16_t off = (uint16_t)(mem_rd16(far, entry) + k), seg = mem_rd16(far, (uint16_t)(entry + 2));
    if (!song_bytes_loaded(seg, off, 1)) std::abort();  // the event reader handed out a cut event
    return mem_rd8(seg, off);
}

// Moves the current track's position on by n bytes, by its offset word alone.
void step(uint16_t n) {
    const uint16_t far = music_far_seg(g_ms), entry = mem_rd16(far, g_ms->cur_pos);
    mem_wr16(far, entry, (uint16_t)(mem_rd16(far, entry) + n));
}

// The current track's next byte, moving its position on.
uint8_t take_byte() {
    const uint8_t b = peek_byte(0);
    step(1);
    return b;
}

void retf(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

void channel_stand_in(CpuContext *c) {
    static const int kData[8] = {2, 2, 2, 2, 1, 1, 2, 0};
    for (int i = kData[(mem_rd16(c->SS, (uint16_t)(c->SP + 4)) >> 4) & 7]; i > 0; --i) take_byte();
    retf(c);
}

// The bytes an FM command carried in a sequencer event takes, from the event's
// first data byte: the identifier 00h 00h 3Fh up to its first difference; with
// the whole identifier, the command word (high byte first) and the bytes the
// command routine reads behind it: the voice and 28 timbre bytes (command 1),
// one byte (2 and 3), none (any other).
void peek_fm_command() {
    static const uint8_t kId[3] = {0x00, 0x00, 0x3F};
    for (uint16_t k = 0; k < 3; ++k)
        if (peek_byte(k) != kId[k]) return;
    const uint16_t command = (uint16_t)(peek_byte(3) << 8 | peek_byte(4));
    const uint16_t args = command == 1 ? 29 : command == 2 || command == 3 ? 1 : 0;
    for (uint16_t k = 0; k < args; ++k) peek_byte((uint16_t)(5 + k));
}

// Takes the bytes the player's meta handlers take: the type alone at an end
// of track; one length byte and three tempo bytes at a tempo; else the
// length, a variable-length number read to its last byte however many it
// has (the number reader ends one after 65536 bytes), kept to 32 bits. Then
// the external handler reads the data at the position + 0, 1, ... (the offset
// wrapping) as far as a length below 80000000h says, at most 65536 bytes; the
// internal handler reads a sequencer event's FM command, whatever the length
// says. Both then move the position by the length's low word.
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
    for (uint32_t taken = 1;; ++taken) {
        const uint8_t b = take_byte();
        n = n << 7 | (b & 0x7F);
        if (!(b & 0x80) || taken == 0x10000) break;
    }
    if (n < 0x80000000u)
        for (uint32_t i = 0; i < n && i < 0x10000; ++i) peek_byte((uint16_t)i);
    if (type == 0x7F) peek_fm_command();
    step((uint16_t)n);
    retf(c);
}

// The stand-ins, registered ahead of the program.
void stand_ins(const MusicState *ms) {
    g_ms = ms;
    far_register(ms->player_seg, STAND_IN_CHANNEL, channel_stand_in, "channel stand-in");
    far_register(ms->player_seg, STAND_IN_META, meta_stand_in, "meta stand-in");
    far_register(ms->player_seg, STAND_IN_OUT, retf, "byte output stand-in");
    const EventFigures &ev = row(kEventFigures, ms->program);
    const uint16_t cue_after = ms->build == MUSIC_B ? 0x7C2 : 0x8A8;  // the bonus build of vis1 lays it out elsewhere
    far_register(ev.seg, (uint16_t)(ev.off + cue_after), channel_stand_in, "cue-track stand-in");
    const AdvanceFigures &ad = row(kAdvanceFigures, ms->program);
    far_register(ad.timer_seg, ad.timer_off, retf, "set-rate stand-in");
    const MetaFigures &mt = row(kMetaFigures, ms->program);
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
    const EventFigures &ev = row(kEventFigures, prog);
    const uint16_t far = music_far_seg(ms);
    const HeaderFigures &ld = row(kHeaderFigures, prog);
    const SysexOutFigures &out = row(kSysexOutFigures, prog);
    auto put_words = [&](std::initializer_list<uint16_t> words) {
        for (uint16_t w : words)
            if (w) mem_wr16(c.DS, w, far);
    };
    for (uint16_t w : ld.w) put_words({w});
    put_words({row(kVlqFigures, prog).word});
    for (uint16_t w : row(kAdvanceFigures, prog).w) put_words({w});
    for (uint16_t w : ev.w) put_words({w});
    put_words({row(kSkipFigures, prog).word, out.pos_word, out.out_word});
    for (size_t i = 0; i < size; ++i) ram[mem_linear(SONG_SEG, (uint16_t)(song_off + i))] = data[i];
    song_loads_forget();
    song_loaded(SONG_SEG, song_off, (uint32_t)size);

    const uint16_t cs = rt_seg(ms->player_seg);
    set_far_ptr(ms->handlers.channel, cs, STAND_IN_CHANNEL);
    set_far_ptr(ms->handlers.meta, cs, STAND_IN_META);
    if (own_handlers) {
        if (external) {
            const MidiMetaFigures &mt = row(kMidiMetaFigures, prog);
            for (uint16_t w : mt.words) put_words({w});
            set_far_ptr(ms->handlers.meta, cs, mt.off);
            const ChannelOutFigures &co = row(kChannelOutFigures, prog);
            for (uint16_t w : co.words) put_words({w});
            set_far_ptr(ms->handlers.channel, cs, co.off);
        } else {
            const MetaFigures &mt = row(kMetaFigures, prog);
            for (uint16_t w : mt.words) put_words({w});
            set_far_ptr(ms->handlers.meta, cs, mt.off);
        }
    }
    set_far_ptr(ms->handlers.sysex, cs, output ? out.off : row(kSkipFigures, prog).off);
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
