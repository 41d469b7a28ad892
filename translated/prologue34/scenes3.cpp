// The scenes of the third prologue part, one routine each.
//
//   scene 2 (0B48)  song 2; the first animation in the screen's middle window
//                   with clip 0 of the second clip table before its fifteenth
//                   frame; the second animation five times; fade-out
//   scene 3 (011C)  portrait (item 1) faded in, clip 0, dialogue entry 0 typed
//                   at (100, 170) while the mouth (item 2) flaps
//   scene 4 (0D51)  clip 1 with the first animation windowed, the wait for the
//                   clip, then the second animation over the whole screen
//   scene 5 (0330)  portrait (item 3) cut in, clip 2, entries 2 and 3 typed at
//                   x 95 on rows 165 and 181 while the mouth (item 4) flaps,
//                   the wait for the clip
//   scene 6 (0695)  item 5 faded in, clip 3, entry 4 shown whole under the
//                   picture, which trembles 0, 1 or 4 rows down per pass
//
// Scenes 3, 5 and 6 count in SI from the value they are entered with: the
// scene number that main keeps in SI.
//
// The waits for a clip are bounded (translated/prologue34/scene.h). Scene 5
// ends, in the game's code, with a release of two bank items that passes the
// table pointer where the release takes the address of the variable holding
// it, which would free memory through the item words; scene 6 still draws
// item 5 of that table. We make no release there: the heap goes with the
// program.
#include "translated/prologue34/scene.h"

namespace {

// Plays five scenes by replaying their calls in order through the sc_ helpers, with the return
// offset of each call site. A body opens its stack frame with enter, draws into the draw buffer,
// shows it, waits, and closes the frame with rt_leave_far. SI is the shared counter: frame loops
// restart it, while the text loops count on from the value at entry. The text index in DGROUP must
// be zeroed by line_start before a text loop, which runs until it reaches the length of the line.
// The macros at the end tie the bodies to their entry points.
struct SceneCopy {
    RecompAt at;
};

// Both the uses of L in the bodies and s.lib refer to this one table, so direct sc_call calls and
// the helpers reach the same routines.
const SceneLib &L = kSceneLibPro3;

// The Scene keeps a pointer to the body's own `fl` array, so it must not outlive that body.
// `locals` is the frame size in bytes: 2 for the bodies that use the word at BP-2, 0 for scene 4.
// The save mask must match the one given to rt_leave_far.
inline Scene enter(CpuContext *c, uint8_t *fl, const SceneCopy *k, uint16_t locals) {
    rt_flags_get(c, fl);
    rt_enter(c, fl, locals, RT_SAVE_SI_DI);
    return Scene{c, fl, k->at, &L};
}

// SI mod n, the signed remainder.
inline int16_t si_mod(CpuContext *c, int16_t n) { return (int16_t)((int16_t)c->SI % n); }

// ---- scene 2 ------------------------------------------------------------------------

enum : uint16_t {
    // The S2_W_ values are DGROUP words that hold a segment, the names are DGROUP offsets of
    // strings, and the delay and frame values are DS offsets of words read at run time, not the
    // numbers themselves.
    S2_W_SONG = 0x1640, S2_W_DEST = 0x1642, S2_W_VOICE = 0x1644, S2_W_HANDLE = 0x1646, S2_W_FRAME = 0x1648,
    S2_NAME_1 = 0x00A3, S2_NAME_2 = 0x00B0, S2_DELAY_1 = 0x01F6, S2_DELAY_2 = 0x01F8, S2_FRAMES_1 = 0x0276,
    S2_FRAMES_2 = 0x0278, S2_SONG = 2, S2_CLIP = 0, S2_CLIP_FRAME = 14, S2_REPEATS = 5,
};

enum : uint16_t {
    // One value per call site, not per routine: the show alone has four here, for the first frame
    // and the loop of each animation. A value used at the wrong site gives the callee a different
    // return address.
    S2_READ = 0x12, S2_PLAY = 0x23, S2_CLEAR = 0x3D, S2_FADE_OUT_1 = 0x47, S2_OPEN_1 = 0x55, S2_FRAME_1 = 0x5A,
    S2_WIN_1 = 0x5F, S2_SHOW_1 = 0x79, S2_FADE_IN = 0x83, S2_DELAY_1ST = 0x8F, S2_CLIP_AT = 0xA9, S2_FRAME_L = 0xAE,
    S2_WIN_L = 0xB3, S2_SHOW_L = 0xCD, S2_DELAY_L = 0xD9, S2_POLL_1 = 0xE5, S2_CLOSE_VOICE = 0xFF, S2_CLOSE_1 = 0x104,
    S2_CLEAR_FRAME = 0x11E, S2_OPEN_2 = 0x135, S2_FRAME_2 = 0x13A, S2_WIN_2 = 0x13F, S2_SHOW_2 = 0x159,
    S2_DELAY_2ND = 0x165, S2_FRAME_2L = 0x172, S2_WIN_2L = 0x177, S2_SHOW_2L = 0x191, S2_DELAY_2L = 0x19D,
    S2_POLL_2 = 0x1A9, S2_CLOSE_2 = 0x1AE, S2_POLL_REPEAT = 0x1B7, S2_FADE_END = 0x1C6,
};

// Decode, window copy, show.
void s2_frame(Scene &s, uint16_t frame, uint16_t win, uint16_t show) {
    sc_anim_frame(s, frame);
    sc_window(s, win);
    sc_show(s, S2_W_DEST, show);
}

void scene2_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 2);
    push16(c, S2_SONG);
    sc_call(s, L.song_seg, L.song_read, S2_READ);
    rt_add_sp(c, fl, 2);
    // The start byte is zeroed after the song is read and before the play routine runs.
    sc_far_wr8(s, S2_W_SONG, SC_F_SONG_START, 0);
    sc_call(s, L.play_seg, L.play_off, S2_PLAY);
    sc_clear_var(s, L.fmemset_a, S2_W_DEST, SC_F_DEST, S2_CLEAR);
    // The palette is faded out before the first frame is decoded and shown, and comes back only
    // once that frame is on the screen.
    sc_fade(s, 1, S2_FADE_OUT_1);

    sc_anim_open(s, S2_NAME_1, S2_OPEN_1);
    s2_frame(s, S2_FRAME_1, S2_WIN_1, S2_SHOW_1);
    sc_fade(s, 0, S2_FADE_IN);
    sc_delay_word(s, S2_DELAY_1, S2_DELAY_1ST);
    // The first frame is already shown, so the loop starts at 1: a count of 20 gives 19 passes and
    // 20 frames in all, and a count of 1 or less gives no pass.
    sc_frame_loop(s, 1, S2_FRAMES_1, S2_POLL_1, [&] {
        // SI 14 is the fifteenth frame, counting from 0, and the clip starts before that frame is
        // decoded. With a count of 14 or less the loop ends before it gets there.
        if (c->SI == S2_CLIP_FRAME && sc_voice_disk(s, S2_W_VOICE)) sc_clip(s, L.clip_buffered, S2_CLIP, S2_CLIP_AT);
        s2_frame(s, S2_FRAME_L, S2_WIN_L, S2_SHOW_L);
        sc_delay_word(s, S2_DELAY_1, S2_DELAY_L);
    });
    if (sc_voice_disk(s, S2_W_VOICE)) sc_close_voice(s, S2_W_HANDLE, S2_CLOSE_VOICE);
    sc_anim_close(s, S2_CLOSE_1);
    // Wipes the first animation's last picture from the frame buffer before the second is opened.
    sc_clear_var(s, L.fmemset_a, S2_W_FRAME, SC_F_FRAME, S2_CLEAR_FRAME);

    // The repeat count lives at BP-2 because the inner frame loop takes SI for itself. It runs 0
    // to 4, with the animation opened and closed anew on each repeat.
    for (rt_bp_wr16(c, -2, 0);; rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)))) {
        cmp16(fl, rt_bp16(c, -2), S2_REPEATS);
        if (cc_ge(fl)) break;
        sc_anim_open(s, S2_NAME_2, S2_OPEN_2);
        s2_frame(s, S2_FRAME_2, S2_WIN_2, S2_SHOW_2);
        sc_delay_word(s, S2_DELAY_2, S2_DELAY_2ND);
        sc_frame_loop(s, 1, S2_FRAMES_2, S2_POLL_2, [&] {
            s2_frame(s, S2_FRAME_2L, S2_WIN_2L, S2_SHOW_2L);
            sc_delay_word(s, S2_DELAY_2, S2_DELAY_2L);
        });
        sc_anim_close(s, S2_CLOSE_2);
        rt_poll_fl(c, fl, recomp_image(k->at, S2_POLL_REPEAT));
    }
    sc_fade(s, 1, S2_FADE_END);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the typed line with the flapping mouth (scenes 3 and 5) --------------------------

struct Talk {
    uint16_t w_items, w_dest;
    uint16_t portrait, mouth;                      // item numbers
    int16_t px, py, mx, my;                        // their top-left corners
    uint16_t strlen_ret, portrait_ret, mouth_ret, step_ret, show_ret, delay_ret, poll;
};

// One line: per pass, the length test on a copy of g_text_index, SI up by
// one, the portrait, the mouth on passes whose SI divides by 5 or else by 4,
// the text step, the show and the wait of 150.
void typed_line(Scene &s, const Talk &t, uint16_t entry) {
    CpuContext *c = s.c;
    for (;;) {
        // The copy is taken before the length call and compared after it, unsigned. A line of n
        // characters gives n passes, and an empty one leaves at once with SI unchanged.
        rt_bp_wr16(c, -2, mem_rd16(c->DS, SC_D_TEXT_INDEX));
        const uint16_t len = sc_strlen(s, entry, t.strlen_ret);
        cmp16(s.fl, rt_bp16(c, -2), len);
        if (cc_ae(s.fl)) break;
        // SI is raised before the mouth test and is not reset between lines. Entered with 3, the
        // passes count 4, 5, 6 and so on, and the mouth is drawn at 4, 5, 8, 10, 12, 15, 16 and
        // 20.
        c->SI = inc16(s.fl, c->SI);
        // Redrawing the portrait each pass covers the mouth of the pass before. The buffer is not
        // cleared here, so what lies outside the portrait stays.
        sc_blit(s, L.blit_c, t.px, t.py, t.w_items, t.portrait, t.portrait_ret);
        if (si_mod(c, 5) == 0 || si_mod(c, 4) == 0) sc_blit(s, L.blit_c, t.mx, t.my, t.w_items, t.mouth, t.mouth_ret);
        sc_step(s, entry, t.step_ret);
        sc_show(s, t.w_dest, t.show_ret);
        sc_delay(s, 150, t.delay_ret);
        // Adds to the word as it stands after the step, not to the copy at BP-2. This is the
        // advance that ends the loop.
        mem_wr16(c->DS, SC_D_TEXT_INDEX, (uint16_t)(mem_rd16(c->DS, SC_D_TEXT_INDEX) + 1));
        rt_poll_fl(c, s.fl, recomp_image(s.at, t.poll));
    }
}

// Must run before each text loop: an index left at the end of an earlier line could end the next
// loop before its first pass. The two positions are far variables with a DGROUP word each, while
// the index is written straight through DS.
void line_start(Scene &s, uint16_t w_x, uint16_t w_y, uint16_t x, uint16_t y) {
    sc_far_wr16(s, w_x, SC_F_TEXT_X, x);
    sc_far_wr16(s, w_y, SC_F_TEXT_Y, y);
    mem_wr16(s.c->DS, SC_D_TEXT_INDEX, 0);
}

// ---- scene 3 ------------------------------------------------------------------------

enum : uint16_t {
    // Several words can lead to the same variable: the first portrait reads the item table through
    // 0x15FA and the typed line through 0x1602, both at offset SC_F_ITEMS.
    S3_W_DEST = 0x15F8, S3_W_ITEMS_FIRST = 0x15FA, S3_W_VOICE = 0x15FC, S3_W_X = 0x15FE, S3_W_Y = 0x1600,
    S3_W_ITEMS = 0x1602, S3_W_HANDLE = 0x1604,
};

enum : uint16_t {
    S3_CLEAR_VIDEO = 0x1A, S3_CLEAR_DEST = 0x33, S3_PORTRAIT = 0x53, S3_SHOW = 0x6D, S3_FADE_IN = 0x77, S3_DELAY = 0x81,
    S3_CLIP = 0x92, S3_CLOSE = 0x17C, S3_DELAY_END = 0x186, S3_FADE_OUT = 0x190,
};

// Item 1 at (66, 22) must agree with the first portrait blit in scene3_body, or the picture would
// jump when typing starts.
const Talk kTalk3 = {S3_W_ITEMS, S3_W_DEST, 1, 2, 66, 22, 135, 115, 0xC9, 0xE9, 0x11E, 0x133, 0x14D, 0x157, 0x161};

void scene3_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 2);
    // Clears the screen memory itself, then the draw buffer, so that the portrait is the only
    // thing in the picture shown before the fade-in.
    sc_clear(s, L.fmemset_a, SC_VIDEO, 0, S3_CLEAR_VIDEO);
    sc_clear_var(s, L.fmemset_b, S3_W_DEST, SC_F_DEST, S3_CLEAR_DEST);
    sc_blit(s, L.blit_c, 66, 22, S3_W_ITEMS_FIRST, 1, S3_PORTRAIT);
    sc_show(s, S3_W_DEST, S3_SHOW);
    sc_fade(s, 0, S3_FADE_IN);
    sc_delay(s, 1000, S3_DELAY);
    // The clip starts before the typing, so the two run side by side; without the disk driver the
    // line is typed in silence at the same pace.
    if (sc_voice_disk(s, S3_W_VOICE)) sc_clip(s, L.clip_disk, 0, S3_CLIP);
    line_start(s, S3_W_X, S3_W_Y, 100, 170);
    typed_line(s, kTalk3, 0);
    if (sc_voice_disk(s, S3_W_VOICE)) sc_close_voice(s, S3_W_HANDLE, S3_CLOSE);
    sc_delay(s, 1000, S3_DELAY_END);
    sc_fade(s, 1, S3_FADE_OUT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- scene 4 ------------------------------------------------------------------------

enum : uint16_t {
    S4_W_DEST = 0x1642, S4_W_VOICE = 0x164A, S4_W_HANDLE = 0x164C, S4_W_FRAME = 0x164E, S4_NAME_1 = 0x00BD,
    S4_NAME_2 = 0x00CA, S4_DELAY_1 = 0x01FA, S4_DELAY_2 = 0x01FC, S4_FRAMES_1 = 0x027A, S4_FRAMES_2 = 0x027C,
};

enum : uint16_t {
    S4_CLEAR_VIDEO = 0x19, S4_CLEAR_DEST = 0x32, S4_CLIP = 0x43, S4_OPEN_1 = 0x51, S4_FRAME_1 = 0x56, S4_WIN_1 = 0x5B,
    S4_SHOW_1 = 0x75, S4_FADE_IN_1 = 0x7F, S4_DELAY_1ST = 0x8B, S4_FRAME_L = 0x95, S4_WIN_L = 0x9A, S4_SHOW_L = 0xB4,
    S4_DELAY_L = 0xC0, S4_POLL_1 = 0xCC, S4_POLL_WAIT = 0xE4, S4_CLOSE_VOICE = 0xFA, S4_CLOSE_1 = 0xFF,
    S4_CLEAR_FRAME_1 = 0x119, S4_FADE_OUT = 0x123, S4_OPEN_2 = 0x131, S4_FRAME_2 = 0x136, S4_COPY_2 = 0x158,
    S4_SHOW_2 = 0x172, S4_FADE_IN_2 = 0x17C, S4_DELAY_2ND = 0x188, S4_FRAME_2L = 0x192, S4_COPY_2L = 0x1B4,
    S4_SHOW_2L = 0x1CE, S4_DELAY_2L = 0x1DA, S4_POLL_2 = 0x1E6, S4_CLOSE_2 = 0x1EB, S4_CLEAR_FRAME_2 = 0x205,
};

// Copies the whole 64000-byte frame into the draw buffer, where the first animation goes through
// sc_window instead.
void s4_full(Scene &s, uint16_t frame, uint16_t copy, uint16_t show) {
    sc_anim_frame(s, frame);
    sc_frame_to_buffer(s, S4_W_DEST, S4_W_FRAME, copy);
    sc_show(s, S4_W_DEST, show);
}

void scene4_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    // No locals: the only counter here is SI in the frame loops, which is why the exit below takes
    // RT_KEEP_SP where the other scenes reset SP.
    Scene s = enter(c, fl, k, 0);
    sc_clear(s, L.fmemset_a, SC_VIDEO, 0, S4_CLEAR_VIDEO);
    sc_clear_var(s, L.fmemset_b, S4_W_DEST, SC_F_DEST, S4_CLEAR_DEST);
    if (sc_voice_disk(s, S4_W_VOICE)) sc_clip(s, L.clip_disk, 1, S4_CLIP);
    sc_anim_open(s, S4_NAME_1, S4_OPEN_1);
    sc_anim_frame(s, S4_FRAME_1);
    sc_window(s, S4_WIN_1);
    sc_show(s, S4_W_DEST, S4_SHOW_1);
    sc_fade(s, 0, S4_FADE_IN_1);
    sc_delay_word(s, S4_DELAY_1, S4_DELAY_1ST);
    sc_frame_loop(s, 1, S4_FRAMES_1, S4_POLL_1, [&] {
        sc_anim_frame(s, S4_FRAME_L);
        sc_window(s, S4_WIN_L);
        sc_show(s, S4_W_DEST, S4_SHOW_L);
        sc_delay_word(s, S4_DELAY_1, S4_DELAY_L);
    });
    if (sc_voice_disk(s, S4_W_VOICE)) {
        // The wait comes before the close, so the handle stays open until the status word reads 0
        // or the bound runs out. The animation's last frame stays on the screen meanwhile.
        sc_wait_voice(s, S4_POLL_WAIT);
        sc_close_voice(s, S4_W_HANDLE, S4_CLOSE_VOICE);
    }
    sc_anim_close(s, S4_CLOSE_1);
    // The frame buffer is wiped while the last picture is still on the screen; that picture is in
    // video memory, so it stays there for the fade-out.
    sc_clear_var(s, L.fmemset_a, S4_W_FRAME, SC_F_FRAME, S4_CLEAR_FRAME_1);
    sc_fade(s, 1, S4_FADE_OUT);

    sc_anim_open(s, S4_NAME_2, S4_OPEN_2);
    s4_full(s, S4_FRAME_2, S4_COPY_2, S4_SHOW_2);
    sc_fade(s, 0, S4_FADE_IN_2);
    sc_delay_word(s, S4_DELAY_2, S4_DELAY_2ND);
    sc_frame_loop(s, 1, S4_FRAMES_2, S4_POLL_2, [&] {
        s4_full(s, S4_FRAME_2L, S4_COPY_2L, S4_SHOW_2L);
        sc_delay_word(s, S4_DELAY_2, S4_DELAY_2L);
    });
    // There is no fade-out after this, so the scene returns with the palette up and the last frame
    // still showing.
    sc_anim_close(s, S4_CLOSE_2);
    sc_clear_var(s, L.fmemset_a, S4_W_FRAME, SC_F_FRAME, S4_CLEAR_FRAME_2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- scene 5 ------------------------------------------------------------------------

enum : uint16_t {
    S5_W_DEST = 0x15F8, S5_W_VOICE = 0x15FC, S5_W_Y = 0x1600, S5_W_ITEMS = 0x1602, S5_W_X = 0x1606,
    S5_W_HANDLE = 0x1608,
};

enum : uint16_t {
    S5_DELAY_0 = 0x11, S5_CLEAR_A = 0x2A, S5_CLEAR_B = 0x43, S5_PORTRAIT = 0x63, S5_SHOW = 0x7D, S5_DELAY_1 = 0x87,
    S5_CLIP = 0x98, S5_POLL_WAIT = 0x24E, S5_CLOSE = 0x264, S5_DELAY_END = 0x26E, S5_FADE_OUT = 0x278,
};

const Talk kTalk5a = {S5_W_ITEMS, S5_W_DEST, 3, 4, 66, 22, 151, 117, 0xCF, 0xEF, 0x124, 0x139, 0x153, 0x15D, 0x167};
// The same picture and places as kTalk5a, with each return offset and the poll point 0xCF further
// on: 0xCF becomes 0x19E and 0x167 becomes 0x236.
const Talk kTalk5b = {S5_W_ITEMS, S5_W_DEST, 3, 4, 66, 22, 151, 117, 0x19E, 0x1BE, 0x1F3, 0x208, 0x222, 0x22C, 0x236};

void scene5_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 2);
    sc_delay(s, 100, S5_DELAY_0);
    sc_clear_var(s, L.fmemset_a, S5_W_DEST, SC_F_DEST, S5_CLEAR_A);
    sc_clear_var(s, L.fmemset_b, S5_W_DEST, SC_F_DEST, S5_CLEAR_B);
    sc_blit(s, L.blit_c, 66, 22, S5_W_ITEMS, 3, S5_PORTRAIT);
    // Shown without a fade: the scene's only fade is the one at its end, so it relies on the
    // palette being up already when it is entered.
    sc_show(s, S5_W_DEST, S5_SHOW);
    sc_delay(s, 1000, S5_DELAY_1);
    if (sc_voice_disk(s, S5_W_VOICE)) sc_clip(s, L.clip_disk, 2, S5_CLIP);
    line_start(s, S5_W_X, S5_W_Y, 95, 165);
    typed_line(s, kTalk5a, 2);
    // Row 181 is 165 + 16, one 16-pixel text row below. The buffer is not cleared in between, so
    // the first line stays while the second is typed, and SI carries on from the first line's
    // count.
    line_start(s, S5_W_X, S5_W_Y, 95, 181);
    typed_line(s, kTalk5b, 3);
    // The driver is tested once for the wait and again for the close, and both tests read it anew.
    if (sc_voice_disk(s, S5_W_VOICE)) sc_wait_voice(s, S5_POLL_WAIT);
    if (sc_voice_disk(s, S5_W_VOICE)) sc_close_voice(s, S5_W_HANDLE, S5_CLOSE);
    sc_delay(s, 1000, S5_DELAY_END);
    sc_fade(s, 1, S5_FADE_OUT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- scene 6 ------------------------------------------------------------------------

enum : uint16_t {
    S6_W_DEST = 0x15F8, S6_W_VOICE = 0x15FC, S6_W_Y = 0x1600, S6_W_ITEMS = 0x1602, S6_W_CLIP = 0x160A,
    S6_W_X = 0x160C, S6_W_HANDLE = 0x160E, S6_ITEM = 5, S6_ENTRY = 4, S6_CLIP_BOTTOM = 145, S6_FULL_BOTTOM = 200,
};

enum : uint16_t {
    S6_CLEAR_1 = 0x21, S6_CLEAR_2 = 0x3A, S6_CLEAR_3 = 0x53, S6_BLIT = 0x73, S6_SHOW = 0x8D, S6_FADE_IN = 0x97,
    S6_DELAY = 0xA1, S6_CLIP = 0xB2, S6_STRLEN = 0xE9, S6_CLEAR_L = 0x102, S6_BLIT_L = 0x13C, S6_TEXT = 0x16A,
    S6_SHOW_L = 0x184, S6_DELAY_L = 0x18E, S6_POLL = 0x198, S6_CLOSE = 0x1B3, S6_POLL_WAIT = 0x1C5,
    S6_DELAY_END = 0x1CF, S6_FADE_OUT = 0x1D9,
};

void scene6_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 2);
    // Limits drawing to the rows above the text, which starts at row 165. The limit is shared
    // state outside this scene, so it has to be put back before leaving.
    sc_far_wr16(s, S6_W_CLIP, SC_F_CLIP_BOTTOM, S6_CLIP_BOTTOM);
    sc_clear_var(s, L.fmemset_a, S6_W_DEST, SC_F_DEST, S6_CLEAR_1);
    sc_clear_var(s, L.fmemset_b, S6_W_DEST, SC_F_DEST, S6_CLEAR_2);
    sc_clear_var(s, L.fmemset_b, S6_W_DEST, SC_F_DEST, S6_CLEAR_3);
    sc_blit(s, L.blit_a, 160, 100, S6_W_ITEMS, S6_ITEM, S6_BLIT);
    sc_show(s, S6_W_DEST, S6_SHOW);
    sc_fade(s, 0, S6_FADE_IN);
    sc_delay(s, 1000, S6_DELAY);
    if (sc_voice_disk(s, S6_W_VOICE)) sc_clip(s, L.clip_disk, 3, S6_CLIP);
    line_start(s, S6_W_X, S6_W_Y, 95, 165);
    for (;;) {
        // The index only counts passes here, since the text is drawn whole each time: a line of 40
        // characters keeps the picture trembling for 40 passes.
        rt_bp_wr16(c, -2, mem_rd16(c->DS, SC_D_TEXT_INDEX));
        const uint16_t len = sc_strlen(s, S6_ENTRY, S6_STRLEN);
        cmp16(fl, rt_bp16(c, -2), len);
        if (cc_ae(fl)) break;
        c->SI = inc16(fl, c->SI);
        // The picture moves and the text is drawn again each pass, so the buffer starts empty;
        // otherwise rows of the old position could remain.
        sc_clear_var(s, L.fmemset_a, S6_W_DEST, SC_F_DEST, S6_CLEAR_L);
        // The pass before left the bottom at 200 for the text, so the limit is set again before
        // the picture is drawn.
        sc_far_wr16(s, S6_W_CLIP, SC_F_CLIP_BOTTOM, S6_CLIP_BOTTOM);
        const int16_t r = si_mod(c, 3);
        // Reuses the word that held the index copy. That is possible because the length test is
        // over and the next pass writes the copy again.
        rt_bp_wr16(c, -2, (uint16_t)r);
        // The remainders 0, 1 and 2 square to 0, 1 and 4. Entered with SI 6, the first pass has 7,
        // remainder 1 and centre row 101; the next ones give 104 and 100.
        sc_blit(s, L.blit_a, 160, (int16_t)(100 + r * r), S6_W_ITEMS, S6_ITEM, S6_BLIT_L);
        // Opens the limit for the text, which would fall below the bottom of 145.
        sc_far_wr16(s, S6_W_CLIP, SC_F_CLIP_BOTTOM, S6_FULL_BOTTOM);
        // Read in a statement of its own because C++ does not fix the order of argument
        // evaluation. This way y is always read before x, and ES holds the segment of the x read
        // when the text call is made.
        const uint16_t y = sc_far_rd16(s, S6_W_Y, SC_F_TEXT_Y);
        sc_text(s, sc_far_rd16(s, S6_W_X, SC_F_TEXT_X), y, S6_ENTRY, S6_TEXT);
        sc_show(s, S6_W_DEST, S6_SHOW_L);
        sc_delay(s, 300, S6_DELAY_L);
        mem_wr16(c->DS, SC_D_TEXT_INDEX, (uint16_t)(mem_rd16(c->DS, SC_D_TEXT_INDEX) + 1));
        rt_poll_fl(c, fl, recomp_image(k->at, S6_POLL));
    }
    if (sc_voice_disk(s, S6_W_VOICE)) {
        sc_close_voice(s, S6_W_HANDLE, S6_CLOSE);
        sc_wait_voice(s, S6_POLL_WAIT);
    }
    sc_delay(s, 1000, S6_DELAY_END);
    sc_fade(s, 1, S6_FADE_OUT);
    // Puts the full height back for whatever draws next. The loop already leaves 200 behind, but
    // not if the line is empty and no pass runs.
    sc_far_wr16(s, S6_W_CLIP, SC_F_CLIP_BOTTOM, S6_FULL_BOTTOM);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// One wrapper for each body. The suffix after THUNK_ must equal the routine name used in the list,
// because RECOMP_COPY pastes the two together.
#define SCENE3_THUNK_scene2(prog, seg, off) RECOMP_THUNK(SceneCopy, scene2_body, prog, seg, off, )
#define SCENE3_THUNK_scene3(prog, seg, off) RECOMP_THUNK(SceneCopy, scene3_body, prog, seg, off, )
#define SCENE3_THUNK_scene4(prog, seg, off) RECOMP_THUNK(SceneCopy, scene4_body, prog, seg, off, )
#define SCENE3_THUNK_scene5(prog, seg, off) RECOMP_THUNK(SceneCopy, scene5_body, prog, seg, off, )
#define SCENE3_THUNK_scene6(prog, seg, off) RECOMP_THUNK(SceneCopy, scene6_body, prog, seg, off, )
// Each RECOMP_COPY entry in the included list becomes the thunk of the body it names; `isr` is
// accepted but not used. A new scene needs its own SCENE3_THUNK_ macro before it can be listed.
#define RECOMP_COPY(prog, seg, off, isr, routine) SCENE3_THUNK_##routine(prog, seg, off)
#include "translated/prologue34/scenes3.inc"
#undef RECOMP_COPY
