// The scene programs' start-ups: the graphics library with its font, mode
// 13h, the program's keyboard and tick handlers, the pictures and palette
// where the program has them, and the song: read whole into its buffer,
// unscrambled in place, and, where the start-up plays it, the sound system
// set up from the record's device and voice bytes and the song started.
//
// The programs do these in different orders, so one body walks the row's
// step list. The song steps act on the row's song buffer (a far pointer
// variable or a fixed array) and stream (a far variable or a local).
//
// The song key is never built in: it is taken from the song the user owns,
// which decodes to a Standard MIDI File (song_key). The port's rules
// for a song that cannot be used:
//   - a buffer that cannot be allocated is neither read into, unscrambled
//     nor played;
//   - a file that is missing or does not decode is left as read and not
//     played, with one line on standard error (a short song that decodes is
//     unscrambled over the whole buffer, as the game does);
// in both cases the loop flag is left alone (a repeat would restart a song
// never given) and, where the program keeps a word that says it has a song,
// that word goes to 0 and the sound set-up is skipped with the song, so the
// main and the exit skip the song and the sound shutdown too.
#include "machine/heap.h"
#include "translated/framework/far_vars.h"
#include "translated/loader/loader.h"
#include "translated/framework/recomp_family.h"
#include "translated/scenes/scene.h"

namespace {

enum StepKind : uint8_t {
    STEP_GFX,         // graphics set-up (a: font name in DGROUP; the word 0 selects the 16-pixel glyphs)
    STEP_MODE,        // int 10h with AX = 0013h
    STEP_BANK,        // bank loader (a: name in DGROUP; b:c the far address its table pointer goes to)
    STEP_PALETTE,     // palette-file loader (a: name; [b]:c the palette buffer pointer)
    STEP_DAC,         // DAC output of colours 0-255 ([a]:b the palette buffer pointer)
    STEP_CALL,        // a call without arguments (handler installers)
    STEP_IF_SET,      // return here unless the word [a]:b is nonzero
    STEP_ALLOC,       // song buffer = _fmalloc(a)
    STEP_OPEN,        // stream = fopen(a, b), both in DGROUP
    STEP_READ,        // fread(song, a, b, stream)
    STEP_UNSCRAMBLE,  // the first a bytes of the song XORed with the key; poll at entry + b
    STEP_CLOSE,       // fclose(stream)
    STEP_SOUND,       // sound-system set-up with the record bytes [a]:0042h and [a]:0043h
    STEP_LOOP,        // the music loop flag [a]:0032h = b
    STEP_PLAY,        // play-song(song)
};

struct SceneStep {
    StepKind kind;
    uint16_t seg, off;
    uint16_t a, b, c;
    uint16_t ret;
};

#include "translated/scenes/scene_startup_steps.inc"

struct SceneStartupCopy {
    RecompAt at;
    const SceneStep *steps;
    uint8_t count;
    uint16_t locals;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose;
    uint16_t song_word, song_far;
    uint16_t array_seg, array_off, array_word;
    uint16_t stream_word, stream_far;
    uint16_t flag_word, flag_far;
};

enum : uint16_t { RECORD = 0x0042, MUSIC_LOOP = 0x0032 };
enum : int { STREAM_OFF = -4, STREAM_SEG = -2 };

struct Song {
    bool usable;      // false: no buffer, or the file does not give a song
    bool has_buffer;
    uint8_t key;
    uint16_t name;    // the file name in DGROUP, for the report
};

void buffer_of(CpuContext *c, const SceneStartupCopy *k, uint16_t *seg, uint16_t *off) {
    if (k->song_word) {
        far_es(c, k->song_word);
        *off = mem_rd16(c->ES, k->song_far);
        *seg = mem_rd16(c->ES, (uint16_t)(k->song_far + 2));
    } else {
        *seg = rt_seg(k->array_seg);
        *off = k->array_off;
    }
}

void push_buffer(CpuContext *c, const SceneStartupCopy *k) {
    uint16_t seg, off;
    buffer_of(c, k, &seg, &off);
    push16(c, seg);
    push16(c, off);
}

void push_stream(CpuContext *c, const SceneStartupCopy *k) {
    if (k->stream_word) {
        far_es(c, k->stream_word);
        push16(c, mem_rd16(c->ES, (uint16_t)(k->stream_far + 2)));
        push16(c, mem_rd16(c->ES, k->stream_far));
    } else {
        push16(c, rt_bp16(c, STREAM_SEG));
        push16(c, rt_bp16(c, STREAM_OFF));
    }
}

bool stream_open(CpuContext *c, const SceneStartupCopy *k) {
    if (k->stream_word) {
        far_es(c, k->stream_word);
        return mem_rd16(c->ES, k->stream_far) || mem_rd16(c->ES, (uint16_t)(k->stream_far + 2));
    }
    return rt_bp16(c, STREAM_OFF) || rt_bp16(c, STREAM_SEG);
}

// The song cannot be used: the program goes on without it.
void song_off(CpuContext *c, const SceneStartupCopy *k, Song *song) {
    song->usable = false;
    if (k->flag_word) far_wr16(c, k->flag_word, k->flag_far, 0);
}

void scene_startup_body(CpuContext *c, const SceneStartupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, k->locals, RT_SAVE_SI_DI);
    const uint16_t cs = recomp_cs(k->at);
    const int counter = -(int)k->locals;
    Song song = {true, !k->song_word, 0, 0};
    for (uint8_t i = 0; i < k->count; ++i) {
        const SceneStep &s = k->steps[i];
        auto call = [&](uint16_t seg, uint16_t off) { rt_call_far_fl(c, fl, nullptr, seg, off, cs, s.ret); };
        switch (s.kind) {
        case STEP_GFX:
            push16(c, 0);
            push16(c, c->DS);
            push16(c, s.a);
            call(s.seg, s.off);
            rt_add_sp(c, fl, 6);
            break;
        case STEP_MODE:
            c->AX = 0x0013;
            rt_interrupt_fl(c, fl, 0x10);
            break;
        case STEP_BANK:
            push16(c, rt_seg(s.b));
            push16(c, s.c);
            push16(c, c->DS);
            push16(c, s.a);
            call(s.seg, s.off);
            rt_add_sp(c, fl, 8);
            break;
        case STEP_PALETTE:
            far_es(c, s.b);
            push16(c, mem_rd16(c->ES, (uint16_t)(s.c + 2)));
            push16(c, mem_rd16(c->ES, s.c));
            push16(c, c->DS);
            push16(c, s.a);
            call(s.seg, s.off);
            rt_add_sp(c, fl, 8);
            break;
        case STEP_DAC:
            push16(c, 255);
            push16(c, 0);
            far_es(c, s.a);
            push16(c, mem_rd16(c->ES, (uint16_t)(s.b + 2)));
            push16(c, mem_rd16(c->ES, s.b));
            call(s.seg, s.off);
            rt_add_sp(c, fl, 8);
            break;
        case STEP_CALL:
            call(s.seg, s.off);
            break;
        case STEP_IF_SET:
            far_es(c, s.a);
            cmp16(fl, mem_rd16(c->ES, s.b), 0);
            if (cc_e(fl)) i = k->count;
            break;
        case STEP_ALLOC:
            push16(c, s.a);
            call(k->crt_seg, k->fmalloc);
            rt_add_sp(c, fl, 2);
            far_wr16(c, k->song_word, k->song_far, c->AX);
            mem_wr16(c->ES, (uint16_t)(k->song_far + 2), c->DX);
            song.has_buffer = c->AX || c->DX;
            if (!song.has_buffer) {
                // The line names the song the program would have read into it.
                uint8_t open = (uint8_t)(i + 1);
                while (open < k->count && k->steps[open].kind != STEP_OPEN) ++open;
                if (open < k->count)
                    loader_song_refused(c->DS, k->steps[open].a, "the program goes on without it");
                else
                    heap_report_refusal("no memory for the song", "the program goes on without it");
                song_off(c, k, &song);
            }
            break;
        case STEP_OPEN:
            if (!song.has_buffer) break;
            song.name = s.a;
            push16(c, c->DS);
            push16(c, s.b);
            push16(c, c->DS);
            push16(c, s.a);
            call(k->crt_seg, k->fopen);
            rt_add_sp(c, fl, 8);
            if (k->stream_word) {
                far_wr16(c, k->stream_word, k->stream_far, c->AX);
                mem_wr16(c->ES, (uint16_t)(k->stream_far + 2), c->DX);
            } else {
                rt_bp_wr16(c, STREAM_OFF, c->AX);
                rt_bp_wr16(c, STREAM_SEG, c->DX);
            }
            break;
        case STEP_READ: {
            if (!song.has_buffer) break;
            push_stream(c, k);
            push16(c, s.b);
            push16(c, s.a);
            push_buffer(c, k);
            const uint32_t reads = song_read_mark();
            call(k->crt_seg, k->fread);
            rt_add_sp(c, fl, 12);
            // The song is the bytes the read delivered, whether it asked for
            // bytes or for one item of the buffer's size.
            const bool opened = stream_open(c, k);
            const uint16_t delivered = opened ? song_read_bytes(reads, c->AX, s.a) : 0;
            uint16_t seg, off;
            buffer_of(c, k, &seg, &off);
            if (!opened || !song_key(seg, off, delivered, &song.key)) {
                loader_note_song(c->DS, song.name, opened, "the song is not played");
                song_off(c, k, &song);
            }
            break;
        }
        case STEP_UNSCRAMBLE:
            if (!song.usable) break;
            for (rt_bp_wr16(c, counter, 0);;) {
                cmp16(fl, rt_bp16(c, counter), s.a);
                if (!cc_b(fl)) break;
                uint16_t seg, off;
                if (k->song_word) {
                    buffer_of(c, k, &seg, &off);
                } else {
                    far_es(c, k->array_word);
                    seg = c->ES;
                    off = k->array_off;
                }
                c->BX = add16(fl, off, rt_bp16(c, counter), 0);
                mem_wr8(seg, c->BX, xor8(fl, mem_rd8(seg, c->BX), song.key));
                rt_bp_wr16(c, counter, inc16(fl, rt_bp16(c, counter)));
                rt_poll_fl(c, fl, recomp_image(k->at, s.b));
            }
            break;
        case STEP_CLOSE:
            if (!song.has_buffer) break;
            push_stream(c, k);
            call(k->crt_seg, k->fclose);
            rt_add_sp(c, fl, 4);
            break;
        case STEP_SOUND:
            if (!song.usable && k->flag_word) break;
            scene_sound_setup(c, fl, k->at, s.a, RECORD, s.seg, s.off, s.ret);
            break;
        case STEP_LOOP:
            if (song.usable) far_wr8(c, s.a, MUSIC_LOOP, (uint8_t)s.b);
            break;
        case STEP_PLAY:
            if (!song.usable) break;
            push_buffer(c, k);
            call(s.seg, s.off);
            rt_add_sp(c, fl, 4);
            break;
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SceneStartupCopy, scene_startup_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/scene_startup.inc"
#undef RECOMP_COPY
