// The ending program's main: the route check, the record, the scene set-up,
// then the ending as one fixed script of eleven picture shots, the sound
// restart before the last one, the staff roll, the closing lines and the
// hand-back to the dispatcher through the scene exit.
//
// The shots are data (translated/epil/epil_script.inc): one step per call
// site or variable write, each with its return offset, walked by one
// interpreter. A step's arguments are small formulas in the step counter DI
// and in the path tables that main keeps in its frame; a guard on DI (range,
// remainders) and on the animation counter SI picks the passes a step runs
// in. Loops are a LOOP step and a NEXT step with the poll of the back-edge.
// The shot opening and close, the sound restart and the staff roll are
// helpers that one step runs.
//
// The port's choices where the game leaves the case open:
//   - both waits for a song's end have the scene programs' 10-minute bound;
//   - the staff roll runs its 89 passes, windows 0 to 88: a pass at window
//     89 would read entry 94, past the end of the text and colour tables;
//   - the second song is descrambled only when it was read and its key
//     confirms; a song file that cannot be opened leaves the first song in
//     the buffer, which the last shot plays again; one that was read but does
//     not decode to a song is not played: the music goes off (the sound
//     system stays shut down, the music word goes to 0, so the last shot,
//     the closing and the scene exit skip the music too).
#include "translated/epil/epil_script_types.h"
#include "translated/loader/loader.h"
#include "translated/scenes/scene.h"

namespace {

#include "translated/epil/epil_script.inc"

struct EpilMainCopy {
    RecompAt at;
    const EpilStep *steps;
    uint16_t count;
};

enum : uint16_t {
    FAR_SEG = 0x107D,
    ITEMS = 0x0004, BUFFER_WORD = 0x1334, BUFFER = 0x000A, PALETTE = 0x002E,
    FLAG = 0x04D2, FLAG_WORD_START = 0x1338, SONG = 0x04CE, PLAYING = 0x0027, STREAM = 0x0014,
    RECORD = 0x0042, REPEAT = 0x0032, TEXT_COLOUR = 0x051A, TEXT_COLOUR_WORD = 0x1332, TICK_FLAG = 0x031A,
    DIALOGUE = 0x0042,
    // the sound restart
    RESTART_FLAG_WORD = 0x1388, RESTART_PLAYING_WORD = 0x13C6, RESTART_STREAM_WORD = 0x13D2,
    RESTART_SONG_WORD = 0x13D4, RESTART_RECORD_WORD = 0x13D6, RESTART_REPEAT_WORD = 0x13D8,
    SONG_MODE = 0x13C8, SONG_NAME = 0x13CB, SONG_BYTES = 13537,
    // the staff roll
    ROLL_COLOUR_WORD = 0x13F0, ROLL_TOP_WORD = 0x13E8, ROLL_BOTTOM_WORD = 0x13EA, CLIP_TOP = 0x0018,
    CLIP_BOTTOM = 0x001A, ROLL_TEXTS = 0x0186, ROLL_COLOURS = 0x00AA, ROLL_LAST_TOP = 88,
    ROLL_LINE = 17, ROLL_TOP = 110, ROLL_BOTTOM = 190, ROLL_WIDE_FROM = 69, ROLL_WIDE_TO = 79, ROLL_X = 81,
};

// Callees.
enum : uint16_t {
    CRT = 0x08D7, CRT_EXIT = 0x01DF, CRT_FOPEN = 0x07A0, CRT_FREAD = 0x07BC, CRT_FCLOSE = 0x06A6,
    CRT_FMEMSET = 0x2152, CRT_FMEMCPY = 0x20F4,
    CODE = 0x0000, RECORD_LOAD = 0x0000, SETUP = 0x244E, SHOW_CLIPPED = 0x009F, SHOW_KEPT = 0x0142,
    WAIT = 0x0059, PRINT = 0x01CF, SCENE_EXIT = 0x2568,
    LOADER = 0x02B5, BANK_LOAD = 0x000C, BANK_RELEASE = 0x0712,
    PALETTE_SEG = 0x0638, PALETTE_LOAD = 0x063A,
    GFX = 0x032B, FILL = 0x2366, RENDER = 0x00AE,
    MUSIC = 0x0EE8, PLAY_SONG = 0x001E, SOUND_SHUTDOWN = 0x00A6, SOUND_SETUP = 0x1476,
};

// Return offsets of the start-up, and the distances of the helpers' calls
// from their step's return offset.
enum : uint16_t {
    RET_RECORD_LOAD = 0x05AE, RET_EXIT = 0x05D0, RET_SETUP = 0x05E4,
    OPEN_CLEAR = 0x15, OPEN_SCREEN = 0x2D, OPEN_PALETTE = 0x4A, CLOSE_RELEASE = 0x12,
    RESTART_POLL_SONG = 0x00, RESTART_WAIT = 0x18, RESTART_SHUTDOWN = 0x2D, RESTART_FOPEN = 0x45,
    RESTART_FREAD = 0x6F, RESTART_POLL_KEY = 0x90, RESTART_FCLOSE = 0xA8, RESTART_SETUP = 0xC8,
    ROLL_FILL = 0x2B, ROLL_LINE0 = 0x6E, ROLL_LINE_STEP = 0x2A, ROLL_SCREEN = 0x16F, ROLL_WAIT = 0x178,
    ROLL_POLL_STEP = 0x17E, ROLL_POLL_PASS = 0x18F,
};

enum : int { FRAME = 284, SAVED_SI = -6, LAST_SI = -4, DESCRAMBLED = -8 };
enum : uint16_t { ARGV_ROUTE = 0x0C };

void call(CpuContext *c, uint8_t *fl, const EpilMainCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    scene_call(c, fl, k->at, seg, off, ret);
}

uint32_t image(const EpilMainCopy *k, uint16_t off) { return (uint32_t)k->at.seg * 16u + off; }

uint16_t arg_value(const CpuContext *c, const EpilArg &a) {
    const int16_t di = (int16_t)c->DI;
    int32_t v = a.add;
    if (a.mul) v += a.mul * ((int16_t)(di + a.pre) / (a.div ? a.div : 1));
    if (a.path > 0) v += (int16_t)mem_rd16(c->DS, (uint16_t)(c->DI * 2 + c->BP - a.path));
    if (a.path < 0) v += (int16_t)rt_bp16(c, a.path);
    return (uint16_t)v;
}

bool guard_holds(const CpuContext *c, const EpilGuard &g, int16_t p) {
    const int16_t di = (int16_t)c->DI;
    if (di < g.lo || di >= g.hi) return false;
    if (g.mod && di % g.mod != g.rem) return false;
    if (g.mod2 && di % g.mod2 != g.rem2) return false;
    switch (g.reg) {
    case REG_P_EQ: return p == g.v;
    case REG_SI_EQ: return (int16_t)c->SI == g.v;
    case REG_SI_NE: return (int16_t)c->SI != g.v;
    default: return true;
    }
}

bool loop_test(const CpuContext *c, const EpilStep &s) {
    const int16_t di = (int16_t)c->DI, bound = (int16_t)s.b;
    switch (s.c) {
    case TEST_LT: return di < bound;
    case TEST_LE: return di <= bound;
    default: return di >= bound;
    }
}

// The far pointer of g_bank_items, as the loader and the release take it.
void push_items(CpuContext *c) {
    push16(c, rt_seg(FAR_SEG));
    push16(c, ITEMS);
}

void shot_open(CpuContext *c, uint8_t *fl, const EpilMainCopy *k, const EpilStep &s) {
    push_items(c);
    push16(c, c->DS);
    push16(c, s.a);
    call(c, fl, k, LOADER, BANK_LOAD, s.ret);
    rt_add_sp(c, fl, 8);
    scene_clear(c, fl, k->at, CRT, CRT_FMEMSET, BUFFER_WORD, BUFFER, (uint16_t)(s.ret + OPEN_CLEAR));
    scene_show(c, fl, k->at, CRT, CRT_FMEMCPY, BUFFER_WORD, BUFFER, (uint16_t)(s.ret + OPEN_SCREEN));
    scene_push_far(c, s.c, PALETTE);
    push16(c, c->DS);
    push16(c, s.b);
    call(c, fl, k, PALETTE_SEG, PALETTE_LOAD, (uint16_t)(s.ret + OPEN_PALETTE));
    rt_add_sp(c, fl, 8);
}

void shot_close(CpuContext *c, uint8_t *fl, const EpilMainCopy *k, const EpilStep &s) {
    if (s.a) {
        push16(c, s.a);
        call(c, fl, k, CODE, WAIT, s.ret);
        rt_add_sp(c, fl, 2);
    }
    push16(c, s.b);
    push_items(c);
    call(c, fl, k, LOADER, BANK_RELEASE, (uint16_t)(s.ret + CLOSE_RELEASE));
    rt_add_sp(c, fl, 6);
}

// The far pointer at DS:at pushed segment word first.
void push_far_at(CpuContext *c, uint16_t at) {
    push16(c, mem_rd16(c->DS, (uint16_t)(at + 2)));
    push16(c, mem_rd16(c->DS, at));
}

// The song-end wait, the pause, then with the music on the second song read
// into the song buffer, descrambled and the sound system set up again.
void sound_restart(CpuContext *c, uint8_t *fl, const EpilMainCopy *k, const EpilStep &s) {
    cmp16(fl, far_rd16(c, RESTART_FLAG_WORD, FLAG), 0);
    if (!cc_e(fl))
        scene_wait_song_end(c, fl, RESTART_PLAYING_WORD, PLAYING, image(k, (uint16_t)(s.ret + RESTART_POLL_SONG)),
                            "the ending");
    push16(c, 10);
    call(c, fl, k, CODE, WAIT, (uint16_t)(s.ret + RESTART_WAIT));
    rt_add_sp(c, fl, 2);
    cmp16(fl, far_rd16(c, RESTART_FLAG_WORD, FLAG), 0);
    if (cc_e(fl)) return;
    call(c, fl, k, MUSIC, SOUND_SHUTDOWN, (uint16_t)(s.ret + RESTART_SHUTDOWN));
    push16(c, c->DS);
    push16(c, SONG_MODE);
    push16(c, c->DS);
    push16(c, SONG_NAME);
    call(c, fl, k, CRT, CRT_FOPEN, (uint16_t)(s.ret + RESTART_FOPEN));
    rt_add_sp(c, fl, 8);
    far_wr16(c, RESTART_STREAM_WORD, STREAM, c->AX);
    mem_wr16(c->ES, (uint16_t)(STREAM + 2), c->DX);
    const bool opened = c->AX || c->DX;
    scene_push_far(c, RESTART_STREAM_WORD, STREAM);
    push16(c, 1);
    push16(c, SONG_BYTES);
    scene_push_far(c, RESTART_SONG_WORD, SONG);
    const uint32_t reads = song_read_mark();
    call(c, fl, k, CRT, CRT_FREAD, (uint16_t)(s.ret + RESTART_FREAD));
    rt_add_sp(c, fl, 12);
    const uint16_t arrived = song_read_bytes(reads, c->AX, SONG_BYTES);
    far_es(c, RESTART_SONG_WORD);
    const uint16_t buf_off = mem_rd16(c->ES, SONG), buf_seg = mem_rd16(c->ES, (uint16_t)(SONG + 2));
    uint8_t key = 0;
    // The key is looked for in the bytes that arrived, never in what the
    // buffer still holds of the first song; the player reads no track past
    // them. A file that did not open loaded nothing, and the first song's
    // bytes stay the ones to play again.
    const bool decodes = opened && song_key(buf_seg, buf_off, arrived, &key);
    if (decodes) {
        rt_bp_wr16(c, SAVED_SI, c->SI);
        c->SI = 0;
        do {
            far_es(c, RESTART_SONG_WORD);
            c->BX = add16(fl, mem_rd16(c->ES, SONG), c->SI, 0);
            c->ES = mem_rd16(c->ES, (uint16_t)(SONG + 2));
            mem_wr8(c->ES, c->BX, xor8(fl, mem_rd8(c->ES, c->BX), key));
            c->SI = inc16(fl, c->SI);
            cmp16(fl, c->SI, SONG_BYTES);
            if (!cc_b(fl)) break;
            rt_poll_fl(c, fl, image(k, (uint16_t)(s.ret + RESTART_POLL_KEY)));
        } while (true);
        rt_bp_wr16(c, DESCRAMBLED, c->SI);
        c->SI = rt_bp16(c, SAVED_SI);
    } else {
        loader_note_song(c->DS, SONG_NAME, opened,
                         opened ? "the ending goes on without music" : "the first song plays again");
    }
    scene_push_far(c, RESTART_STREAM_WORD, STREAM);
    call(c, fl, k, CRT, CRT_FCLOSE, (uint16_t)(s.ret + RESTART_FCLOSE));
    rt_add_sp(c, fl, 4);
    if (opened && !decodes) {
        far_wr16(c, RESTART_FLAG_WORD, FLAG, 0);
        return;
    }
    scene_sound_setup(c, fl, k->at, RESTART_RECORD_WORD, RECORD, MUSIC, SOUND_SETUP, (uint16_t)(s.ret + RESTART_SETUP));
    far_wr8(c, RESTART_REPEAT_WORD, REPEAT, 0);
}

// Entries DI to DI + 5 of the staff roll, one pixel per tick, 17 steps a line.
void staff_roll(CpuContext *c, uint8_t *fl, const EpilMainCopy *k, const EpilStep &s) {
    far_wr16(c, ROLL_COLOUR_WORD, TEXT_COLOUR, 1);
    far_wr16(c, ROLL_TOP_WORD, CLIP_TOP, ROLL_TOP);
    far_wr16(c, ROLL_BOTTOM_WORD, CLIP_BOTTOM, ROLL_BOTTOM);
    c->DI = 0;
    for (;;) {
        rt_bp_wr16(c, SAVED_SI, c->SI);
        for (c->SI = 0;;) {
            cmp16(fl, c->SI, ROLL_LINE);
            if (!cc_l(fl)) break;
            push16(c, 0);
            push16(c, 100);
            push16(c, 320);
            push16(c, 100);
            push16(c, 0);
            call(c, fl, k, GFX, FILL, (uint16_t)(s.ret + ROLL_FILL));
            rt_add_sp(c, fl, 10);
            const int16_t di = (int16_t)c->DI;
            const uint16_t x = (di >= ROLL_WIDE_FROM && di <= ROLL_WIDE_TO) ? 0 : ROLL_X;
            for (int n = 0; n < 6; ++n) {
                const uint16_t entry = (uint16_t)(c->DI + n);
                push_far_at(c, (uint16_t)(ROLL_TEXTS + 4 * entry));
                push16(c, mem_rd16(c->DS, (uint16_t)(ROLL_COLOURS + 2 * entry)));
                push16(c, (uint16_t)(ROLL_TOP + ROLL_LINE * n - c->SI));
                push16(c, x);
                call(c, fl, k, GFX, RENDER, (uint16_t)(s.ret + ROLL_LINE0 + ROLL_LINE_STEP * n));
                rt_add_sp(c, fl, 10);
            }
            scene_show(c, fl, k->at, CRT, CRT_FMEMCPY, BUFFER_WORD, BUFFER, (uint16_t)(s.ret + ROLL_SCREEN));
            push16(c, 1);
            call(c, fl, k, CODE, WAIT, (uint16_t)(s.ret + ROLL_WAIT));
            rt_add_sp(c, fl, 2);
            c->SI = inc16(fl, c->SI);
            rt_poll_fl(c, fl, image(k, (uint16_t)(s.ret + ROLL_POLL_STEP)));
        }
        rt_bp_wr16(c, LAST_SI, c->SI);
        c->SI = rt_bp16(c, SAVED_SI);
        // 89 passes, DI 0 to 88: a pass with DI 89 would read entry 94, past
        // the end of both tables.
        const uint16_t before = c->DI;
        c->DI = inc16(fl, c->DI);
        cmp16(fl, before, ROLL_LAST_TOP);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, image(k, (uint16_t)(s.ret + ROLL_POLL_PASS)));
    }
}

void run_step(CpuContext *c, uint8_t *fl, const EpilMainCopy *k, const EpilStep &s, int16_t *p) {
    switch (s.op) {
    case OP_OPEN: shot_open(c, fl, k, s); break;
    case OP_CLOSE: shot_close(c, fl, k, s); break;
    case OP_WAIT:
        push16(c, s.a);
        call(c, fl, k, CODE, WAIT, s.ret);
        rt_add_sp(c, fl, 2);
        break;
    case OP_SHOW:
        for (int i = 3; i >= 0; --i) push16(c, arg_value(c, s.arg[i]));
        call(c, fl, k, CODE, s.a ? SHOW_KEPT : SHOW_CLIPPED, s.ret);
        rt_add_sp(c, fl, 8);
        break;
    case OP_FILL:
        push16(c, 0);
        push16(c, s.b);
        push16(c, 320);
        push16(c, s.a);
        push16(c, 0);
        call(c, fl, k, GFX, FILL, s.ret);
        rt_add_sp(c, fl, 10);
        break;
    case OP_PRINT:
        push16(c, arg_value(c, s.arg[0]));
        push_far_at(c, (uint16_t)(DIALOGUE + 4 * s.b));
        push16(c, far_rd16(c, TEXT_COLOUR_WORD, TEXT_COLOUR));
        push16(c, s.a);
        push16(c, 0);
        call(c, fl, k, CODE, PRINT, s.ret);
        rt_add_sp(c, fl, 12);
        break;
    case OP_LINE:
        push_far_at(c, s.b);
        push16(c, mem_rd16(c->DS, s.a));
        push16(c, s.c);
        push16(c, ROLL_X);
        call(c, fl, k, GFX, RENDER, s.ret);
        rt_add_sp(c, fl, 10);
        break;
    case OP_SCREEN: scene_show(c, fl, k->at, CRT, CRT_FMEMCPY, BUFFER_WORD, BUFFER, s.ret); break;
    case OP_CLEAR: scene_clear(c, fl, k->at, CRT, CRT_FMEMSET, BUFFER_WORD, BUFFER, s.ret); break;
    case OP_TICK: prog_wait_tick(c, fl, s.a, TICK_FLAG, image(k, s.ret)); break;
    case OP_CLIP: far_wr16(c, s.a, s.b, arg_value(c, s.arg[0])); break;
    case OP_COLOUR: far_wr16(c, s.a, TEXT_COLOUR, 1); break;
    case OP_SONG:
        cmp16(fl, far_rd16(c, s.a, FLAG), 0);
        if (cc_e(fl)) break;
        scene_push_far(c, s.b, SONG);
        call(c, fl, k, MUSIC, PLAY_SONG, s.ret);
        rt_add_sp(c, fl, 4);
        break;
    case OP_SI: c->SI = s.a; break;
    case OP_SI_NEXT:
        *p = (int16_t)c->SI;
        c->SI = inc16(fl, c->SI);
        break;
    case OP_SI_NEG: c->SI = neg16(fl, c->SI); break;
    case OP_RESTART: sound_restart(c, fl, k, s); break;
    case OP_ROLL: staff_roll(c, fl, k, s); break;
    case OP_SONG_END:
        cmp16(fl, far_rd16(c, s.a, FLAG), 0);
        if (!cc_e(fl)) scene_wait_song_end(c, fl, s.b, PLAYING, image(k, s.ret), "the ending");
        break;
    case OP_EXIT: call(c, fl, k, CODE, SCENE_EXIT, s.ret); break;
    default: break;
    }
}

void epil_main_body(CpuContext *c, const EpilMainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, FRAME, RT_SAVE_SI_DI);
    c->SI = 1;
    for (const EpilPath &t : epil_paths)
        for (int i = 0; i < t.count; ++i) rt_bp_wr16(c, -(int)t.base + 2 * i, (uint16_t)t.values[i]);
    call(c, fl, k, CODE, RECORD_LOAD, RET_RECORD_LOAD);
    scene_argv(c, ARGV_ROUTE);
    cmp16(fl, mem_rd8(c->ES, c->BX), 'G');
    if (!cc_e(fl)) {
        push16(c, 0);
        call(c, fl, k, CRT, CRT_EXIT, RET_EXIT);
        rt_add_sp(c, fl, 2);
    }
    far_wr16(c, FLAG_WORD_START, FLAG, 1);
    call(c, fl, k, CODE, SETUP, RET_SETUP);
    int16_t p = 0;
    uint16_t loop_at = 0;
    for (uint16_t i = 0; i < k->count; ++i) {
        const EpilStep &s = k->steps[i];
        if (s.op == OP_LOOP) {
            c->DI = s.a;
            loop_at = i;
            if (!loop_test(c, s)) {
                while (k->steps[i].op != OP_NEXT) ++i;
            }
            continue;
        }
        if (s.op == OP_NEXT) {
            const EpilStep &head = k->steps[loop_at];
            c->DI = (uint16_t)(c->DI + head.step);
            if (loop_test(c, head)) {
                rt_poll_fl(c, fl, image(k, s.ret));
                i = loop_at;
            }
            continue;
        }
        if (guard_holds(c, s.guard, p)) run_step(c, fl, k, s, &p);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(EpilMainCopy, epil_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/epil/epil_main.inc"
#undef RECOMP_COPY
