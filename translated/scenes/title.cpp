// The title program: the title picture over its song until a key or the
// song's end, then the dispatcher with one of two argument sets.
//
// main: route letter "N" or exit(0); record, start-up (which starts the
// song once); the picture (item 0 of the title bank) with its corner at
// (0, 23) over a cleared buffer, shown; then a wait that ends on a key
// (g_title_by_key = 1) or when the song has stopped. The key is tested
// first, so a key seen in the pass where the song ends counts as a key.
// exit: sound, tick and keyboard handlers off, the title bank released,
// execl with the key set or the song-ended set, exit(0).
#include "translated/scenes/scene.h"

namespace {

struct TitleCopy {
    RecompAt at;
};

// Far variables: the DGROUP word and the far offset of each.
enum : uint16_t {
    RUNNING_WORD = 0x0AAA, RUNNING = 0x04D8,
    BY_KEY_WORD = 0x0A7C, BY_KEY = 0x04DA,
    DRAW_BUFFER_WORD = 0x0AAC, DRAW_BUFFER = 0x0006,
    PICTURE_ITEMS_WORD = 0x0AAE, PICTURE_ITEMS = 0x0004,
    KEY_DOWN_WORD = 0x0AB0, KEY_DOWN = 0x0158,
    MUSIC_PLAYING_WORD = 0x0AB2, MUSIC_PLAYING = 0x0027,
    ITEMS_SEG = 0x0E92,  // the far data segment the exit reads g_picture_items through
};

// Callees and the return offsets of their calls.
enum : uint16_t {
    CRT = 0x06FD, CRT_EXIT = 0x01DB, CRT_MEMSET = 0x2040, CRT_MEMCPY = 0x1FE2, CRT_EXECL = 0x27D6,
    CODE = 0x00D5, RECORD_LOAD = 0x0008, STARTUP = 0x0210, TITLE_EXIT = 0x0061,
    DRAWLIB = 0x0507, CORNER_BLIT = 0x01D3,
    MUSIC = 0x0CFD, SOUND_SHUTDOWN = 0x00A6, TICK_SEG = 0x0000, TICK_REMOVE = 0x003C, KBD_SEG = 0x011C,
    KBD_REMOVE = 0x004A, LOADER = 0x001F, BANK_RELEASE = 0x0B16,
    RET_RECORD = 0x0145, RET_ROUTE_EXIT = 0x0163, RET_STARTUP = 0x016B, RET_MEMSET = 0x018A, RET_BLIT = 0x01AC,
    RET_MEMCPY = 0x01CE, RET_TITLE_EXIT = 0x020A,
    RET_SHUTDOWN = 0x006F, RET_TICK = 0x0074, RET_KBD = 0x0079, RET_RELEASE = 0x008A, RET_EXECL_SONG = 0x00D1,
    RET_EXECL_KEY = 0x010C, RET_EXIT = 0x0118,
};
enum : uint32_t { POLL_WAIT = 0x0F52 };

// The two argument sets of the exit: path, name, device, speech, route.
const uint16_t kSongEnded[5] = {0x0A8C, 0x0A84, 0x0A82, 0x0A80, 0x0A7E};
const uint16_t kByKey[5] = {0x0AA2, 0x0A9A, 0x0A98, 0x0A96, 0x0A94};

enum : uint16_t { ARGV_ROUTE = 0x0C, PICTURE_X = 0, PICTURE_Y = 23 };

void title_main_body(CpuContext *c, const TitleCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    far_wr16(c, RUNNING_WORD, RUNNING, 1);
    far_wr16(c, BY_KEY_WORD, BY_KEY, 0);
    scene_call(c, fl, k->at, CODE, RECORD_LOAD, RET_RECORD);
    scene_argv(c, ARGV_ROUTE);
    cmp8(fl, mem_rd8(c->ES, c->BX), 'N');
    if (!cc_e(fl)) {
        push16(c, 0);
        scene_call(c, fl, k->at, CRT, CRT_EXIT, RET_ROUTE_EXIT);
        rt_add_sp(c, fl, 2);
    }
    scene_call(c, fl, k->at, CODE, STARTUP, RET_STARTUP);
    scene_clear(c, fl, k->at, CRT, CRT_MEMSET, DRAW_BUFFER_WORD, DRAW_BUFFER, RET_MEMSET);
    scene_sprite(c, fl, k->at, DRAWLIB, CORNER_BLIT, PICTURE_ITEMS_WORD, PICTURE_ITEMS, 0, PICTURE_X, PICTURE_Y, RET_BLIT);
    scene_show(c, fl, k->at, CRT, CRT_MEMCPY, DRAW_BUFFER_WORD, DRAW_BUFFER, RET_MEMCPY);
    SceneSongWait bound;
    scene_song_wait_begin(&bound);
    for (;;) {
        cmp8(fl, far_rd8(c, KEY_DOWN_WORD, KEY_DOWN), 0);
        if (!cc_e(fl)) {
            far_wr16(c, BY_KEY_WORD, BY_KEY, 1);
            break;
        }
        cmp8(fl, far_rd8(c, MUSIC_PLAYING_WORD, MUSIC_PLAYING), 0);
        if (cc_e(fl) || scene_song_wait_over(&bound, "the title")) break;
        rt_poll_fl_wait(c, fl, POLL_WAIT);
    }
    scene_call(c, fl, k->at, CODE, TITLE_EXIT, RET_TITLE_EXIT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void title_exit_body(CpuContext *c, const TitleCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    scene_call(c, fl, k->at, MUSIC, SOUND_SHUTDOWN, RET_SHUTDOWN);
    scene_call(c, fl, k->at, TICK_SEG, TICK_REMOVE, RET_TICK);
    scene_call(c, fl, k->at, KBD_SEG, KBD_REMOVE, RET_KBD);
    push16(c, 1);
    c->ES = rt_seg(ITEMS_SEG);
    push16(c, mem_rd16(c->ES, (uint16_t)(PICTURE_ITEMS + 2)));
    push16(c, mem_rd16(c->ES, PICTURE_ITEMS));
    scene_call(c, fl, k->at, LOADER, BANK_RELEASE, RET_RELEASE);
    rt_add_sp(c, fl, 6);
    cmp16(fl, far_rd16(c, BY_KEY_WORD, BY_KEY), 0);
    if (cc_e(fl))
        scene_execl(c, fl, k->at, CRT, CRT_EXECL, kSongEnded, RET_EXECL_SONG);
    else
        scene_execl(c, fl, k->at, CRT, CRT_EXECL, kByKey, RET_EXECL_KEY);
    push16(c, 0);
    scene_call(c, fl, k->at, CRT, CRT_EXIT, RET_EXIT);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define TITLE_THUNK_title_main(prog, seg, off) RECOMP_THUNK(TitleCopy, title_main_body, prog, seg, off, )
#define TITLE_THUNK_title_exit(prog, seg, off) RECOMP_THUNK(TitleCopy, title_exit_body, prog, seg, off, )
#define RECOMP_COPY(prog, seg, off, isr, routine) TITLE_THUNK_##routine(prog, seg, off)
#include "translated/scenes/title.inc"
#undef RECOMP_COPY
