// The program-level routines of the third and fourth prologue parts.
//
//   main        too few arguments: the message and exit 0. Else the settings
//               record, the music device it names (2: the FM chip at 388h,
//               3 and 4: the MPU-401), the start-up, the sound set-up,
//               g_voice_driver cleared, the voice set-up with 25 when the
//               record asks for speech, in the third part the clip buffer
//               (refused: its message and the normal shutdown), then the
//               sequencer for each scene number in turn and the shutdown.
//   start-up    the graphics library with its font, the 40000-byte work buffer
//               (refused: the message and exit 1, where the game passes 0: a
//               failed start is not reported as a clean end), mode 13h, the tick and
//               keyboard handlers, the animation buffers
//   sequencers  the scene of each number, with the picture bank loaded before
//               the first scene that draws from it; the fourth part also
//               restarts an ended song after scenes 9 to 12, clears and fades
//               in before scene 12 and releases the bank after scene 18
//   shutdown    (fourth part) voice, music, keyboard, tick, the animation
//               buffers, then execl of the dispatcher and exit 0
//
// Where a refused buffer follows from a program header that left the heap
// too small, a line on standard error names the program file after the
// game's message.
//
// After scene 8's bank load the fourth part's sequencer frees the far
// pointer at far 0004h, which in this program is the drawing buffer that
// every later scene draws into (a later allocation could then be given the
// same block). We make no call there: the buffer stays allocated.
#include "machine/heap.h"
#include "translated/framework/recomp_family.h"

namespace {

constexpr uint16_t EXIT_FAILURE_STATUS = 1;

enum : uint8_t { MAIN_PLAIN, MAIN_CLIP };

struct MainCopy {
    RecompAt at;
    uint16_t crt, puts, exit, fmalloc, dgroup, msg_args, msg_clip;
    uint16_t w_ref, w_device, w_voice, w_clip;
    uint16_t reader_seg, reader_off, fm_seg, fm_off, mpu_seg, mpu_off, startup;
    uint16_t sound_seg, sound_off, voice_seg, voice_off, sequencer, shutdown;
    uint16_t first, end;
    uint8_t build;
};

struct StartupCopy {
    RecompAt at;
    uint16_t crt, fmalloc, puts, exit, dgroup, font, msg, w_work;
    uint16_t gfx_seg, gfx_off, tick_seg, tick_off, kbd_seg, kbd_off, anim_seg, anim_off;
};

struct OneCopy {
    RecompAt at;
};

// Far offsets, the same in both parts.
enum : uint16_t {
    F_DEVICE_CODE = 0x00CC,  // RefRecord copy: MusicDeviceCode, then VoiceMode
    F_VOICE_MODE = 0x00CD,
    F_MUSIC_DEVICE = 0x05AF,  // g_music_device
    F_VOICE_DRIVER = 0x0604,  // g_voice_driver
    F_CLIP = 0x0110,          // g_clip_buffer
    F_WORK = 0x001C,          // the work buffer
    F_BANK = 0x0046,          // the bank pointer
    F_PLAYING = 0x001A,       // g_music_playing
    F_DEST = 0x0002,          // DrawLibVars: the drawing destination
    F_FRAME = 0x015A,         // g_anim_frame_buffer
};

enum : uint16_t { FM_PORT = 0x0388, VOICE_DISK = 25, CLIP_BYTES = 60000, WORK_BYTES = 40000, LOCALS_MAIN = 38 };

inline void call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), recomp_off(at, ret));
}

inline void push_far(CpuContext *c, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
}

// puts(DGROUP:msg), then exit(status), which does not come back.
void puts_exit(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt, uint16_t puts, uint16_t exit, uint16_t dgroup,
               uint16_t msg, uint16_t puts_ret, uint16_t exit_ret, uint16_t status) {
    push_far(c, rt_seg(dgroup), msg);
    call(c, fl, at, crt, puts, puts_ret);
    rt_add_sp(c, fl, 4);
    if (status != 0) heap_report_refusal(nullptr, "the program stops");
    push16(c, status);
    call(c, fl, at, crt, exit, exit_ret);
    rt_add_sp(c, fl, 2);
}

// ---- main ---------------------------------------------------------------------

// Return offsets and the poll point of the scene loop, from the entry; the
// steps behind the voice set-up lie further on where main allocates the clip
// buffer.
enum : uint16_t {
    MAIN_RET_PUTS = 0x1B, MAIN_RET_EXIT = 0x26, MAIN_RET_READER = 0x2E, MAIN_RET_FM = 0x6F, MAIN_RET_MPU3 = 0x86,
    MAIN_RET_MPU4 = 0x9D, MAIN_RET_STARTUP = 0xC9, MAIN_RET_SOUND = 0xCE, MAIN_RET_VOICE = 0xEB,
};

struct MainLayout {
    uint16_t fmalloc_ret, puts_ret, fail_ret, seq_ret, poll, shutdown_ret;
};

const MainLayout kMainLayouts[] = {
    // MAIN_PLAIN
    {0, 0, 0, 0xF0, 0xF9, 0x100},
    // MAIN_CLIP
    {0xF8, 0x112, 0x117, 0x11E, 0x127, 0x12E},
};

void flow_main_body(CpuContext *c, const MainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MainLayout &lay = kMainLayouts[k->build];
    rt_enter(c, fl, LOCALS_MAIN, RT_SAVE_SI_DI);
    const uint16_t dgroup = rt_seg(k->dgroup);

    cmp16(fl, rt_bp16(c, 6), 2);
    if (cc_l(fl)) {
        puts_exit(c, fl, k->at, k->crt, k->puts, k->exit, k->dgroup, k->msg_args, MAIN_RET_PUTS, MAIN_RET_EXIT, 0);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    call(c, fl, k->at, k->reader_seg, k->reader_off, MAIN_RET_READER);
    c->ES = mem_rd16(c->DS, k->w_ref);
    c->AX = mem_rd8(c->ES, F_DEVICE_CODE);
    rt_bp_wr16(c, -2, c->AX);
    switch (c->AX) {
    case 1:
        c->ES = mem_rd16(c->DS, k->w_device);
        mem_wr8(c->ES, F_MUSIC_DEVICE, 1);
        break;
    case 2:
        c->ES = mem_rd16(c->DS, k->w_device);
        mem_wr8(c->ES, F_MUSIC_DEVICE, 2);
        push16(c, FM_PORT);
        call(c, fl, k->at, k->fm_seg, k->fm_off, MAIN_RET_FM);
        rt_add_sp(c, fl, 2);
        break;
    case 3:
    case 4:
        c->ES = mem_rd16(c->DS, k->w_device);
        mem_wr8(c->ES, F_MUSIC_DEVICE, (uint8_t)c->AX);
        call(c, fl, k->at, k->mpu_seg, k->mpu_off, c->AX == 3 ? MAIN_RET_MPU3 : MAIN_RET_MPU4);
        break;
    default:
        break;
    }

    cmp16(fl, rt_bp16(c, 6), 3);
    if (cc_ge(fl)) {
        c->ES = mem_rd16(c->DS, k->w_ref);
        if (mem_rd8(c->ES, F_VOICE_MODE) != 0) {
            c->ES = mem_rd16(c->DS, k->w_voice);
            mem_wr8(c->ES, F_VOICE_DRIVER, 0);
        }
    }
    call(c, fl, k->at, 0x0000, k->startup, MAIN_RET_STARTUP);
    call(c, fl, k->at, k->sound_seg, k->sound_off, MAIN_RET_SOUND);
    c->ES = mem_rd16(c->DS, k->w_voice);
    mem_wr8(c->ES, F_VOICE_DRIVER, 0);
    c->ES = mem_rd16(c->DS, k->w_ref);
    if (mem_rd8(c->ES, F_VOICE_MODE) != 0) {
        push16(c, VOICE_DISK);
        call(c, fl, k->at, k->voice_seg, k->voice_off, MAIN_RET_VOICE);
        rt_add_sp(c, fl, 2);
    }

    if (k->build == MAIN_CLIP) {
        push16(c, CLIP_BYTES);
        call(c, fl, k->at, k->crt, k->fmalloc, lay.fmalloc_ret);
        rt_add_sp(c, fl, 2);
        c->ES = mem_rd16(c->DS, k->w_clip);
        mem_wr16(c->ES, F_CLIP, c->AX);
        mem_wr16(c->ES, (uint16_t)(F_CLIP + 2), c->DX);
        if (or16(fl, c->AX, c->DX) == 0) {
            push_far(c, dgroup, k->msg_clip);
            call(c, fl, k->at, k->crt, k->puts, lay.puts_ret);
            rt_add_sp(c, fl, 4);
            heap_report_refusal(nullptr, "the program goes on to its shutdown");
            call(c, fl, k->at, 0x0000, k->shutdown, lay.fail_ret);
            // the shutdown does not come back
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
    }

    for (c->SI = k->first; c->SI < k->end; c->SI = inc16(fl, c->SI)) {
        push16(c, c->SI);
        call(c, fl, k->at, 0x0000, k->sequencer, lay.seq_ret);
        rt_add_sp(c, fl, 2);
        rt_poll_fl(c, fl, recomp_image(k->at, lay.poll));
    }
    call(c, fl, k->at, 0x0000, k->shutdown, lay.shutdown_ret);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- start-up -------------------------------------------------------------------

enum : uint16_t {
    START_RET_GFX = 0x1A, START_RET_FMALLOC = 0x21, START_RET_PUTS = 0x42, START_RET_EXIT = 0x4D,
    START_RET_TICK = 0x5A, START_RET_KBD = 0x5F, START_RET_ANIM = 0x64,
};

void flow_startup_body(CpuContext *c, const StartupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, 0);
    push_far(c, rt_seg(k->dgroup), k->font);
    call(c, fl, k->at, k->gfx_seg, k->gfx_off, START_RET_GFX);
    rt_add_sp(c, fl, 6);

    push16(c, WORK_BYTES);
    call(c, fl, k->at, k->crt, k->fmalloc, START_RET_FMALLOC);
    rt_add_sp(c, fl, 2);
    c->ES = mem_rd16(c->DS, k->w_work);
    mem_wr16(c->ES, F_WORK, c->AX);
    mem_wr16(c->ES, (uint16_t)(F_WORK + 2), c->DX);
    if (or16(fl, c->AX, c->DX) == 0) {
        // The game passes 0: a refused buffer must not end the run as a success.
        puts_exit(c, fl, k->at, k->crt, k->puts, k->exit, k->dgroup, k->msg, START_RET_PUTS, START_RET_EXIT,
                  EXIT_FAILURE_STATUS);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    call(c, fl, k->at, k->tick_seg, k->tick_off, START_RET_TICK);
    call(c, fl, k->at, k->kbd_seg, k->kbd_off, START_RET_KBD);
    call(c, fl, k->at, k->anim_seg, k->anim_off, START_RET_ANIM);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- the third part's sequencer ---------------------------------------------------

enum : uint16_t { SEQ3_FAR = 0x1081, SEQ3_DGROUP = 0x10E2, SEQ3_BANK_NAME = 0x163A, SEQ3_RET_LOADER = 0x29 };

void flow_sequencer3_body(CpuContext *c, const OneCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    struct Case {
        uint16_t n, scene, ret;
    };
    static const Case cases[] = {{2, 0x0B48, 0x33}, {3, 0x011C, 0x3A}, {4, 0x0D51, 0x41}, {5, 0x0330, 0x48}, {6, 0x0695, 0x4F}};
    c->AX = rt_bp16(c, 6);
    for (const Case &e : cases) {
        if (c->AX != e.n) continue;
        if (e.n == 2) {
            push_far(c, rt_seg(SEQ3_FAR), F_BANK);
            push_far(c, rt_seg(SEQ3_DGROUP), SEQ3_BANK_NAME);
            call(c, fl, k->at, 0x05F7, 0x0000, SEQ3_RET_LOADER);
            rt_add_sp(c, fl, 8);
        }
        call(c, fl, k->at, 0x0000, e.scene, e.ret);
        break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- the fourth part's sequencer --------------------------------------------------

enum : uint16_t {
    SEQ4_FAR = 0x12A0, SEQ4_DGROUP = 0x1301, SEQ4_BANK_NAME = 0x16B8, SEQ4_W_PLAYING = 0x1678, SEQ4_W_DEST = 0x164A,
    SEQ4_CRT = 0x0981, SEQ4_FMEMSET = 0x2150, SEQ4_SCREEN = 64000, SEQ4_BANK_ITEMS = 13, SEQ4_FIRST = 7, SEQ4_CASES = 15,
};

// Callees of the fourth part's sequencer.
enum : uint16_t {
    PLAY_SEG = 0x0390, PLAY_OFF = 0x008A, LOADER_SEG = 0x0833, LOADER_OFF = 0x0000, RELEASE_OFF = 0x03C0,
    FADE_SEG = 0x0504, FADE_OFF = 0x00F5, SCENE_ARG = 0x0B42, SCENE_PORTRAIT = 0x0747,
};

// Layout from the entry: the table dispatch, and the return offsets of each case.
enum : uint16_t { SEQ4_POLL_DISPATCH = 0x16, SEQ4_RESTART_DELTA = 0x0F };

struct Seq4Case {
    uint16_t scene;       // the scene routine (segment 0000)
    int16_t arg;          // its argument, -1: none
    uint16_t ret;         // the scene call's return offset
    bool restart;         // the music restart follows
};

const Seq4Case kSeq4Cases[SEQ4_CASES] = {
    {0x333A, -1, 0x1E, false},         // 7
    {SCENE_PORTRAIT, 4, 0x57, false},  // 8, after the bank load
    {0x1186, -1, 0x60, true},          // 9
    {SCENE_PORTRAIT, 7, 0x7A, true},   // 10
    {0x0342, -1, 0x91, true},          // 11
    {SCENE_ARG, 9, 0xCF, true},        // 12, after the clear and the fade-in
    {0x011C, -1, 0xE6, false},         // 13
    {SCENE_ARG, 11, 0xF0, false},      // 14
    {SCENE_ARG, 12, 0xFA, false},      // 15
    {SCENE_ARG, 13, 0x104, false},     // 16
    {SCENE_ARG, 14, 0x10E, false},     // 17
    {SCENE_ARG, 15, 0x118, false},     // 18, then the bank release
    {0x163C, -1, 0x138, false},        // 19
    {0x1BFD, -1, 0x13D, false},        // 20
    {0x215E, -1, 0x142, false},        // 21
};

enum : uint16_t { SEQ4_RET_LOADER = 0x36, SEQ4_RET_CLEAR = 0xBB, SEQ4_RET_FADE = 0xC5, SEQ4_RET_RELEASE = 0x130 };

void flow_sequencer4_body(CpuContext *c, const OneCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = sub16(fl, rt_bp16(c, 6), SEQ4_FIRST, 0);
    cmp16(fl, c->AX, SEQ4_CASES - 1);
    if (cc_a(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    rt_poll_fl(c, fl, recomp_image(k->at, SEQ4_POLL_DISPATCH));
    const uint16_t n = (uint16_t)(c->AX + SEQ4_FIRST);
    const Seq4Case &e = kSeq4Cases[c->AX];
    if (n == 8) {
        push_far(c, rt_seg(SEQ4_FAR), F_BANK);
        push_far(c, rt_seg(SEQ4_DGROUP), SEQ4_BANK_NAME);
        call(c, fl, k->at, LOADER_SEG, LOADER_OFF, SEQ4_RET_LOADER);
        rt_add_sp(c, fl, 8);
    }
    if (n == 12) {
        push16(c, SEQ4_SCREEN);
        push16(c, 0);
        c->ES = mem_rd16(c->DS, SEQ4_W_DEST);
        push_far(c, mem_rd16(c->ES, (uint16_t)(F_DEST + 2)), mem_rd16(c->ES, F_DEST));
        call(c, fl, k->at, SEQ4_CRT, SEQ4_FMEMSET, SEQ4_RET_CLEAR);
        rt_add_sp(c, fl, 8);
        push16(c, 0);
        call(c, fl, k->at, FADE_SEG, FADE_OFF, SEQ4_RET_FADE);
        rt_add_sp(c, fl, 2);
    }
    if (e.arg >= 0) push16(c, (uint16_t)e.arg);
    call(c, fl, k->at, 0x0000, e.scene, e.ret);
    if (e.arg >= 0) rt_add_sp(c, fl, 2);
    if (e.restart) {
        c->ES = mem_rd16(c->DS, SEQ4_W_PLAYING);
        cmp8(fl, mem_rd8(c->ES, F_PLAYING), 0);
        if (cc_e(fl)) call(c, fl, k->at, PLAY_SEG, PLAY_OFF, (uint16_t)(e.ret + SEQ4_RESTART_DELTA));
    }
    if (n == 18) {
        push16(c, SEQ4_BANK_ITEMS);
        push_far(c, rt_seg(SEQ4_FAR), F_BANK);
        call(c, fl, k->at, LOADER_SEG, RELEASE_OFF, SEQ4_RET_RELEASE);
        rt_add_sp(c, fl, 6);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- the fourth part's shutdown ---------------------------------------------------

enum : uint16_t { SHUT_W_FRAME = 0x16A0, SHUT_FFREE = 0x183E, SHUT_EXECL = 0x2920, SHUT_EXIT = 0x01DD };

struct ShutCall {
    uint16_t seg, off, ret;
};

// voice stop, music shutdown, keyboard removal, tick removal, animation buffers
const ShutCall kShutCalls[] = {
    {0x05A1, 0x0136, 0x0A}, {0x0390, 0x0115, 0x0F}, {0x034C, 0x006C, 0x14}, {0x0808, 0x0044, 0x19}, {0x055F, 0x00B9, 0x1E},
};

// execl's strings: the path, then argv[0] to argv[3].
const uint16_t kShutStrings[] = {0x16B0, 0x16A8, 0x16A6, 0x16A4, 0x16A2};

enum : uint16_t { SHUT_RET_FFREE = 0x2F, SHUT_RET_EXECL = 0x63, SHUT_RET_EXIT = 0x6E };

void flow_shutdown4_body(CpuContext *c, const OneCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (const ShutCall &s : kShutCalls) call(c, fl, k->at, s.seg, s.off, s.ret);
    c->ES = mem_rd16(c->DS, SHUT_W_FRAME);
    push_far(c, mem_rd16(c->ES, (uint16_t)(F_FRAME + 2)), mem_rd16(c->ES, F_FRAME));
    call(c, fl, k->at, SEQ4_CRT, SHUT_FFREE, SHUT_RET_FFREE);
    rt_add_sp(c, fl, 4);
    push_far(c, 0, 0);
    for (int i = 4; i >= 0; --i) push_far(c, rt_seg(SEQ4_DGROUP), kShutStrings[i]);
    call(c, fl, k->at, SEQ4_CRT, SHUT_EXECL, SHUT_RET_EXECL);
    rt_add_sp(c, fl, 24);
    push16(c, 0);
    call(c, fl, k->at, SEQ4_CRT, SHUT_EXIT, SHUT_RET_EXIT);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define FLOW_THUNK_main(prog, seg, off, ...) RECOMP_THUNK(MainCopy, flow_main_body, prog, seg, off, __VA_ARGS__)
#define FLOW_THUNK_startup(prog, seg, off, ...) RECOMP_THUNK(StartupCopy, flow_startup_body, prog, seg, off, __VA_ARGS__)
#define FLOW_THUNK_sequencer3(prog, seg, off, ...) RECOMP_THUNK(OneCopy, flow_sequencer3_body, prog, seg, off, )
#define FLOW_THUNK_sequencer4(prog, seg, off, ...) RECOMP_THUNK(OneCopy, flow_sequencer4_body, prog, seg, off, )
#define FLOW_THUNK_shutdown4(prog, seg, off, ...) RECOMP_THUNK(OneCopy, flow_shutdown4_body, prog, seg, off, )
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) FLOW_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/prologue34/flow.inc"
#undef RECOMP_COPY
