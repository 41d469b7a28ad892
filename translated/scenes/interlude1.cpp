// The first interlude: a radio exchange of ten lines over three picture
// shots, a sound effect in a fourth, the song faded out, then the chain to
// the dispatcher. The lines rise through the text box one row per frame;
// every frame ends with the buffer on the screen and a wait for the next
// tick of the tick handler.
//
// The port's rule for the song: the start-up leaves a song that did not
// decode as read, and main then neither sets the loop flag nor plays it
// (a loop flag with no song given would have the music tick restart from a
// song pointer never set); the fade and the wait for the song's end then
// pass at once. The wait for the song's end has the scene bound.
#include "translated/scenes/scene.h"

namespace {

struct Interlude1Copy {
    RecompAt at;
};

// DGROUP words and far offsets.
enum : uint16_t {
    RECORD_WORD = 0x0B70, RECORD = 0x0042,
    LOOP_WORD = 0x0B72, MUSIC_LOOP = 0x0032,
    BUFFER_WORD = 0x0B74, BUFFER = 0x000C,
    ITEMS_WORD_1 = 0x0B76, ITEMS_WORD_2 = 0x0B7E, ITEMS_WORD_3 = 0x0B82, ITEMS_WORD_4 = 0x0B86, ITEMS = 0x0004,
    CLIP_WORD = 0x0B78, CLIP_TOP = 0x001A,
    COLOUR_WORD_1 = 0x0B7A, COLOUR_WORD_2 = 0x0B80, COLOUR_WORD_3 = 0x0B84, COLOUR = 0x0982,
    TICK_WORD = 0x0B7C, TICK_FLAG = 0x0076,
    DATA_WORD = 0x0B88, DATA_ITEMS = 0x093A,
    PLAYING_WORD = 0x0B8A, PLAYING = 0x0027,
    SONG_SEG = 0x0EC8, SONG = 0x04BA,
    DIALOGUE = 0x0042,       // DGROUP: ten far pointers
    VOICE_STATUS = 0x06B8,   // DGROUP
};

// Callees.
enum : uint16_t {
    CRT = 0x0721, CRT_MEMSET = 0x21DE, CRT_MEMCPY = 0x2180,
    STARTUP = 0x05A7, RECORD_LOAD = 0x080D, EXIT_CHAIN = 0x07AB,
    MUSIC = 0x0D3B, SOUND_SETUP = 0x14F0, PLAY_SONG = 0x001E, PLAY_CLIP = 0x1848, MUSIC_FADE = 0x187E,
    DRAWLIB = 0x052B, CENTRED = 0x003D, CORNER = 0x01D9, OPAQUE = 0x0370,
    GFX = 0x0175, FILL = 0x2368, TEXT16 = 0x00B0,
    TICK_SEG = 0x0156, DELAY = 0x0189,
};

// Return offsets (code segment 0000h) and the image addresses of the polls.
enum : uint16_t {
    RET_STARTUP = 0x000E, RET_RECORD = 0x0013, RET_SOUND = 0x0030, RET_PLAY = 0x004A,
    RET1_CLEAR = 0x006C, RET1_PICTURE = 0x008E, RET1_FILL = 0x00C3, RET1_COPY = 0x0145,
    POLL1_WAIT = 0x015B, POLL1_LOOP = 0x0170,
    RET2_CLEAR = 0x0195, RET2_ITEM1 = 0x01E9, RET2_ITEM2 = 0x0245, RET2_COPY = 0x0314,
    POLL2_WAIT = 0x032A, POLL2_LOOP = 0x033F,
    RET3_CLEAR = 0x0364, RET3_ITEM3 = 0x0398, RET3_ITEM4 = 0x03D1, RET3_COPY = 0x043D,
    POLL3_WAIT = 0x0453, POLL3_LOOP = 0x0468,
    RET_DELAY = 0x0474,
    RET4_CLEAR = 0x04B5, RET4_ITEM3 = 0x04DE, RET4_ITEM5 = 0x0504, RET4_COPY = 0x0526, RET4_CLIP = 0x056B,
    POLL4_WAIT = 0x053C, POLL4_LOOP = 0x0573,
    RET_FADE = 0x0583, POLL_SONG_END = 0x0599, RET_EXIT = 0x05A1,
};
const uint16_t kRets1[3] = {0x00E1, 0x0102, 0x0123};
const uint16_t kRets2[5] = {0x026E, 0x028F, 0x02B0, 0x02D1, 0x02F2};
const uint16_t kRets3[2] = {0x03FA, 0x041B};

enum : uint16_t { TEXT_BOX_TOP = 140, LINE_STEP = 16 };

void call(CpuContext *c, uint8_t *fl, const Interlude1Copy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    scene_call(c, fl, k->at, seg, off, ret);
}

void clear(CpuContext *c, uint8_t *fl, const Interlude1Copy *k, uint16_t ret) {
    scene_clear(c, fl, k->at, CRT, CRT_MEMSET, BUFFER_WORD, BUFFER, ret);
}

// A sprite entry with item n of the picture bank (its table through `word`).
void sprite(CpuContext *c, uint8_t *fl, const Interlude1Copy *k, uint16_t entry, uint16_t word, uint16_t item,
            uint16_t x, uint16_t y, uint16_t ret) {
    scene_sprite(c, fl, k->at, DRAWLIB, entry, word, ITEMS, item, x, y, ret);
}

// The width or height word of item n.
uint16_t item_word(CpuContext *c, uint16_t word, uint16_t item, uint16_t field) {
    far_es(c, word);
    const uint16_t off = (uint16_t)(mem_rd16(c->ES, ITEMS) + 10 * item);
    c->ES = mem_rd16(c->ES, (uint16_t)(ITEMS + 2));
    return mem_rd16(c->ES, (uint16_t)(off + field));
}

// Dialogue line `line` at (0, y) in the colour read through `colour_word`.
void text(CpuContext *c, uint8_t *fl, const Interlude1Copy *k, uint16_t colour_word, int line, uint16_t y,
          uint16_t ret) {
    const uint16_t entry = (uint16_t)(DIALOGUE + 4 * line);
    push16(c, mem_rd16(c->DS, (uint16_t)(entry + 2)));
    push16(c, mem_rd16(c->DS, entry));
    push16(c, far_rd16(c, colour_word, COLOUR));
    push16(c, y);
    push16(c, 0);
    call(c, fl, k, GFX, TEXT16, ret);
    rt_add_sp(c, fl, 10);
}

// The frame end: the buffer to the screen, then the next tick.
void frame_end(CpuContext *c, uint8_t *fl, const Interlude1Copy *k, uint16_t ret, uint16_t poll) {
    scene_show(c, fl, k->at, CRT, CRT_MEMCPY, BUFFER_WORD, BUFFER, ret);
    prog_wait_tick(c, fl, TICK_WORD, TICK_FLAG, poll);
}

// The song the start-up read: true when it decoded to a Standard MIDI File.
bool song_plain(CpuContext *c) {
    static const char kHeader[] = "MThd";
    for (int i = 0; i < 4; ++i)
        if (mem_rd8(rt_seg(SONG_SEG), (uint16_t)(SONG + i)) != (uint8_t)kHeader[i]) return false;
    (void)c;
    return true;
}

void interlude1_main_body(CpuContext *c, const Interlude1Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    call(c, fl, k, 0x0000, STARTUP, RET_STARTUP);
    call(c, fl, k, 0x0000, RECORD_LOAD, RET_RECORD);
    scene_sound_setup(c, fl, k->at, RECORD_WORD, RECORD, MUSIC, SOUND_SETUP, RET_SOUND);
    if (song_plain(c)) {
        far_wr8(c, LOOP_WORD, MUSIC_LOOP, 1);
        push16(c, rt_seg(SONG_SEG));
        push16(c, SONG);
        call(c, fl, k, MUSIC, PLAY_SONG, RET_PLAY);
        rt_add_sp(c, fl, 4);
    }

    // Shot 1: item 0 centred, lines 0-2 rising through the text box.
    clear(c, fl, k, RET1_CLEAR);
    sprite(c, fl, k, CENTRED, ITEMS_WORD_1, 0, 160, 80, RET1_PICTURE);
    far_wr16(c, CLIP_WORD, CLIP_TOP, TEXT_BOX_TOP);
    far_wr16(c, COLOUR_WORD_1, COLOUR, 1);
    for (c->SI = 200;;) {
        push16(c, 0);
        push16(c, 70);
        push16(c, 320);
        push16(c, 130);
        push16(c, 0);
        call(c, fl, k, GFX, FILL, RET1_FILL);
        rt_add_sp(c, fl, 10);
        for (int j = 0; j < 3; ++j) text(c, fl, k, COLOUR_WORD_1, j, (uint16_t)(c->SI + LINE_STEP * j), kRets1[j]);
        frame_end(c, fl, k, RET1_COPY, POLL1_WAIT);
        c->SI = dec16(fl, c->SI);
        cmp16(fl, c->SI, 80);
        if (!cc_g(fl)) break;
        rt_poll_fl(c, fl, POLL1_LOOP);
    }

    // Shot 2: item 1 standing on row 130, item 2 in three of four frames, lines 3-7.
    for (c->SI = 200;;) {
        clear(c, fl, k, RET2_CLEAR);
        far_wr16(c, CLIP_WORD, CLIP_TOP, 0);
        const uint16_t x = (uint16_t)(160 - (item_word(c, ITEMS_WORD_2, 1, 0) >> 1));
        const uint16_t h = item_word(c, ITEMS_WORD_2, 1, 2);
        sprite(c, fl, k, CORNER, ITEMS_WORD_2, 1, x, (uint16_t)(130 - h), RET2_ITEM1);
        if ((int16_t)c->SI % 4 != 0)
            sprite(c, fl, k, OPAQUE, ITEMS_WORD_2, 2, (uint16_t)(x + 74), (uint16_t)(175 - h), RET2_ITEM2);
        far_wr16(c, CLIP_WORD, CLIP_TOP, TEXT_BOX_TOP);
        for (int j = 0; j < 5; ++j) text(c, fl, k, COLOUR_WORD_2, 3 + j, (uint16_t)(c->SI + LINE_STEP * j), kRets2[j]);
        frame_end(c, fl, k, RET2_COPY, POLL2_WAIT);
        c->SI = dec16(fl, c->SI);
        cmp16(fl, c->SI, 40);
        if (!cc_g(fl)) break;
        rt_poll_fl(c, fl, POLL2_LOOP);
    }

    // Shot 3: item 3, item 4 in five of six frames, lines 8-9.
    for (c->SI = 200;;) {
        clear(c, fl, k, RET3_CLEAR);
        far_wr16(c, CLIP_WORD, CLIP_TOP, 0);
        sprite(c, fl, k, CORNER, ITEMS_WORD_3, 3, 80, 30, RET3_ITEM3);
        if ((int16_t)c->SI % 6 != 0) sprite(c, fl, k, OPAQUE, ITEMS_WORD_3, 4, 146, 101, RET3_ITEM4);
        far_wr16(c, CLIP_WORD, CLIP_TOP, TEXT_BOX_TOP);
        for (int j = 0; j < 2; ++j) text(c, fl, k, COLOUR_WORD_3, 8 + j, (uint16_t)(c->SI + LINE_STEP * j), kRets3[j]);
        frame_end(c, fl, k, RET3_COPY, POLL3_WAIT);
        c->SI = dec16(fl, c->SI);
        cmp16(fl, c->SI, 90);
        if (!cc_g(fl)) break;
        rt_poll_fl(c, fl, POLL3_LOOP);
    }

    push16(c, 1000);
    call(c, fl, k, TICK_SEG, DELAY, RET_DELAY);
    rt_add_sp(c, fl, 2);

    // Shot 4: item 5 moving down past the clip top 30, the sound clip
    // started whenever none plays.
    far_wr16(c, CLIP_WORD, CLIP_TOP, 30);
    for (c->SI = 20;;) {
        clear(c, fl, k, RET4_CLEAR);
        sprite(c, fl, k, CORNER, ITEMS_WORD_4, 3, 80, 30, RET4_ITEM3);
        sprite(c, fl, k, CORNER, ITEMS_WORD_4, 5, 102, c->SI, RET4_ITEM5);
        frame_end(c, fl, k, RET4_COPY, POLL4_WAIT);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, mem_rd16(c->DS, VOICE_STATUS), 0);
        if (cc_e(fl)) {
            far_es(c, DATA_WORD);
            const uint16_t table_off = mem_rd16(c->ES, DATA_ITEMS), table_seg = mem_rd16(c->ES, (uint16_t)(DATA_ITEMS + 2));
            push16(c, mem_rd16(table_seg, (uint16_t)(table_off + 2)));
            push16(c, mem_rd16(table_seg, table_off));
            call(c, fl, k, MUSIC, PLAY_CLIP, RET4_CLIP);
            rt_add_sp(c, fl, 4);
        }
        cmp16(fl, c->SI, 29);
        if (!cc_le(fl)) break;
        rt_poll_fl(c, fl, POLL4_LOOP);
    }

    push16(c, 10);
    push16(c, 2);
    call(c, fl, k, MUSIC, MUSIC_FADE, RET_FADE);
    rt_add_sp(c, fl, 4);
    scene_wait_song_end(c, fl, PLAYING_WORD, PLAYING, POLL_SONG_END, "the first interlude");
    call(c, fl, k, 0x0000, EXIT_CHAIN, RET_EXIT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Interlude1Copy, interlude1_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/interlude1.inc"
#undef RECOMP_COPY
