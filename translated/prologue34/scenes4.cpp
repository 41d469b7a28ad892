// The scenes of the fourth prologue part, one routine each.
//
//   scene 7 (333A)        song 2, a one-picture bank and a palette file, the
//                         picture faded in and held, the bank released
//   scenes 8, 10 (0747)   a portrait with a random overlay on odd steps and
//                         two or three lines rising through the caption band,
//                         100 steps; the argument (4 or 7) picks the set
//   scene 11 (0342)       three layers of one picture, entry 18 typed under it
//   scenes 12, 14-18      a talking face (0B42, argument 9, 11-15): with the
//                         disk-voice driver, clip n with the mouth moving until
//                         it ends; else the argument's caption lines, 100 steps
//   scene 13 (011C)       a still picture, two lines rising, 90 steps
//   scene 9 (1186)        two animations, each followed by a scrolling caption
//   scene 19 (163C)       six animations with clips played from memory
//   scene 20 (1BFD)       song 3, three animations, two typed lines, five clips
//   scene 21 (215E)       ten animations, one repeated 40 times, two caption
//                         scrolls, the song's end
//
// Every call's return offset and every loop's closing jump are given as a
// distance from the scene's entry. The waits for a clip and for the song's end
// are bounded (translated/prologue34/scene.h); so is the voice loop of the
// talking face, which otherwise runs for as long as the clip plays.
//
// Where a scene's far accesses were not told apart, it uses the DGROUP words
// of its neighbours: the drawing buffer through 164Ah, the clip window through
// 1628h (top) and 1648h (bottom), the bank table through 1642h,
// g_voice_driver through 164Ch, g_voice_handle through 1650h, the text cursor
// through 1680h and 167Eh, g_music_playing and g_song_start_byte through 1644h
// and 1646h.
#include "machine/heap.h"
#include "translated/prologue34/scene.h"

namespace {

// Says where one copy of a routine sits. The address goes into the Scene and is the base from
// which the loop polls compute their image offsets, so one body can serve several copies.
struct SceneCopy {
    RecompAt at;
};

// Every body shares this one table of segments and offsets. Calls reached through L follow the
// table, while those written with constants from the enum below are fixed here.
const SceneLib &L = kSceneLibPro4;

// The F_ values are offsets inside a far data segment and mean nothing without the DGROUP word
// that holds the segment. CLIP_BYTES fits an unsigned 16-bit word but not a signed one, so keep it
// in uint16_t.
enum : uint16_t {
    FAR = 0x12A0, CRT = 0x0981, CRT_RAND = 0x220E, CRT_FMALLOC = 0x1832, CRT_PUTS = 0x092C,
    PAL_FILE_SEG = 0x0504, PAL_FILE_OFF = 0x051F, DAC_OFF = 0x000E, DELAY2_OFF = 0x023B,
    LOADER_OFF = 0x0000, RELEASE_OFF = 0x03C0, STOP_OFF = 0x04B0, VOICE_SETUP_SEG = 0x05A1, VOICE_SETUP_OFF = 0x0008,
    CLIP_LOAD = 0x0000, CLIP_RESTART = 0x00D5, SHUTDOWN = 0x30A0,
    F_PLAYING = 0x001A, F_PALETTE = 0x0026, F_VOICE_BUFFER = 0x0110,
    VOICE_MEMORY = 15, CLIP_BYTES = 60000,
};

// Neighbours' DGROUP words (see above).
enum : uint16_t {
    // Each value is the DGROUP address of a word, not the segment itself. A far access first reads
    // the word and then adds a field offset, as the buffer store in scene 19 does step by step.
    W_DEST = 0x164A, W_TOP = 0x1628, W_BOTTOM = 0x1648, W_ITEMS = 0x1642, W_VOICE = 0x164C, W_HANDLE = 0x1650,
    W_X = 0x1680, W_Y = 0x167E, W_PLAYING = 0x1644, W_START = 0x1646, W_PALETTE = 0x164E, W_FRAME = 0x1652,
};

// Opens the guest stack frame for a body, which must close it with rt_leave_far on every way out.
// The Scene keeps the pointer to the caller's flag array, so that array has to live as long as the
// body runs. Bodies that reserve locals leave with RT_RESET_SP, those with none leave with
// RT_KEEP_SP.
inline Scene enter(CpuContext *c, uint8_t *fl, const SceneCopy *k, uint16_t locals) {
    rt_flags_get(c, fl);
    rt_enter(c, fl, locals, RT_SAVE_SI_DI);
    return Scene{c, fl, k->at, &L};
}

// The remainder keeps the sign of the dividend: -3 with n = 2 gives -1, not 1. A test against 0
// therefore holds for every input, while a test against 1 is good only for values that are not
// negative.
inline int16_t smod(uint16_t v, int16_t n) { return (int16_t)((int16_t)v % n); }

// The music check: a song that has ended starts again.
void music_check(Scene &s, uint16_t w_playing, uint16_t w_start, uint16_t ret) {
    // Only a playing byte of 0 leads to the restart. The start byte is zeroed before the play
    // call, the same order the scenes use when they start a freshly read song.
    cmp8(s.fl, sc_far_rd8(s, w_playing, F_PLAYING), 0);
    if (!cc_e(s.fl)) return;
    sc_far_wr8(s, w_start, SC_F_SONG_START, 0);
    sc_call(s, L.play_seg, L.play_off, ret);
}

void palette_file(Scene &s, uint16_t name, uint16_t ret) {
    // The far name pointer takes four bytes of guest stack, and the caller drops them after the
    // call. A changed argument list needs a matching change in rt_add_sp, or SP drifts.
    sc_push_far(s, rt_seg(L.dgroup), name);
    sc_call(s, PAL_FILE_SEG, PAL_FILE_OFF, ret);
    rt_add_sp(s.c, s.fl, 4);
}

// Arguments go on the stack last one first: 255, then 0, then the far palette pointer. Two words
// and one pointer make the 8 bytes removed afterwards.
void dac_all(Scene &s, uint16_t w_palette, uint16_t ret) {
    push16(s.c, 255);
    push16(s.c, 0);
    sc_push_far_var(s, w_palette, F_PALETTE);
    sc_call(s, PAL_FILE_SEG, DAC_OFF, ret);
    rt_add_sp(s.c, s.fl, 8);
}

// The result comes back in AX and must be read before another call overwrites it. Each call also
// advances the random sequence, so an extra or dropped call changes the later picks.
uint16_t rand_call(Scene &s, uint16_t ret) {
    sc_call(s, CRT, CRT_RAND, ret);
    return s.c->AX;
}

// A w_bottom of 0 means "leave the bottom alone", so set_window(s, W_TOP, 0, 0, 0) moves only the
// top and the bottom keeps its last value, usually 200. The `bottom` argument is ignored in that
// case.
void set_window(Scene &s, uint16_t w_top, uint16_t top, uint16_t w_bottom, uint16_t bottom) {
    sc_far_wr16(s, w_top, SC_F_CLIP_TOP, top);
    if (w_bottom) sc_far_wr16(s, w_bottom, SC_F_CLIP_BOTTOM, bottom);
}

// Decode, window copy, show.
void show_frame(Scene &s, uint16_t ret) {
    // The three calls sit at fixed distances from each other, so the first return offset is
    // enough: 0x5B gives 0x60 for the window copy and 0x7A for the show. Use this only where the
    // calls have exactly that spacing.
    sc_anim_frame(s, ret);
    sc_window(s, (uint16_t)(ret + 5));
    sc_show(s, W_DEST, (uint16_t)(ret + 0x1F));
}

// The wait for the clip and the close (only with the disk-voice driver).
void wait_close(Scene &s, uint16_t w_voice, uint16_t w_handle, uint16_t poll, uint16_t ret) {
    // With any other driver no clip was started, so there is neither an end to wait for nor a
    // handle to close. The wait comes first so that the close meets a finished clip, unless the
    // bound ran out.
    if (!sc_voice_disk(s, w_voice)) return;
    sc_wait_voice(s, poll);
    sc_close_voice(s, w_handle, ret);
}

// ---- scene 7 ------------------------------------------------------------------------

enum : uint16_t { S7_W_START = 0x16C0, S7_W_ITEMS = 0x16D2, S7_BANK = 0x16C2, S7_PALETTE = 0x16C7 };

void scene7_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 0);
    // The song is read before the start byte is cleared and the play routine called; playing first
    // would not use the song just read.
    push16(c, 2);
    sc_call(s, L.song_seg, L.song_read, 0x12);
    rt_add_sp(c, fl, 2);
    sc_far_wr8(s, S7_W_START, SC_F_SONG_START, 0);
    sc_call(s, L.play_seg, L.play_off, 0x1B);
    // The destination of the bank is pushed before its name. Entry 0, blitted below, exists only
    // once this load has run, and the release at the end of the scene takes the same far pointer.
    sc_push_far(s, rt_seg(FAR), SC_F_ITEMS);
    sc_push_far(s, rt_seg(L.dgroup), S7_BANK);
    sc_call(s, L.song_seg, LOADER_OFF, 0x33);
    rt_add_sp(c, fl, 8);
    palette_file(s, S7_PALETTE, 0x41);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x5B);
    sc_delay(s, 100, 0x65);
    sc_blit(s, L.blit_a, 160, 100, S7_W_ITEMS, 0, 0x81);
    sc_show(s, W_DEST, 0x9B);
    sc_fade(s, 0, 0xA5);
    // Picture held for 1000 and then 2000 units. The two waits stay separate because each has its
    // own return offset.
    sc_delay(s, 1000, 0xAF);
    sc_delay(s, 2000, 0xB9);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0xD3);
    push16(c, 1);
    sc_push_far(s, rt_seg(FAR), SC_F_ITEMS);
    sc_call(s, L.song_seg, RELEASE_OFF, 0xE5);
    rt_add_sp(c, fl, 6);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- scene 13 -----------------------------------------------------------------------

void scene13_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 0);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x1B);
    sc_clear(s, L.fmemset_a, SC_VIDEO, 0, 0x2D);
    sc_blit(s, L.blit_c, 80, 50, W_ITEMS, 9, 0x49);
    sc_show(s, W_DEST, 0x63);
    sc_fade(s, 0, 0x6D);
    if (sc_voice_disk(s, W_VOICE)) {
        sc_clip(s, L.clip_disk, 10, 0x7E);
        sc_delay(s, 3000, 0x88);
    }
    for (c->SI = 0;;) {
        sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0xA7);
        // The top goes back to 0 before the picture is drawn, because the previous step left it at
        // 160 and the blit would be cut to the caption band.
        set_window(s, W_TOP, 0, 0, 0);
        sc_blit(s, L.blit_c, 80, 50, W_ITEMS, 9, 0xC7);
        c->SI = inc16(fl, c->SI);
        // Text is confined to rows 160 to 200. The first line starts at 210 - 1 = 209, below the
        // band, and ends at 210 - 90 = 120, above it; the second follows 16 rows lower, from 225
        // to 136.
        set_window(s, W_TOP, 160, W_BOTTOM, 200);
        sc_text(s, 5, (uint16_t)(210 - c->SI), 21, 0xF5);
        sc_text(s, 5, (uint16_t)(226 - c->SI), 22, 0x11A);
        sc_show(s, W_DEST, 0x134);
        sc_delay(s, 150, 0x13E);
        // The test stands at the bottom, so step 90 is still drawn. The poll belongs to the jump
        // back and is skipped on the last step.
        cmp16(fl, c->SI, 90);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, 0x148));
    }
    wait_close(s, W_VOICE, W_HANDLE, 0x15E, 0x174);
    sc_fade(s, 1, 0x17E);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x198);
    // Gives the next scene a window that starts at row 0 again; the bottom is already 200 from the
    // loop.
    set_window(s, W_TOP, 0, 0, 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- scene 11 -----------------------------------------------------------------------

void scene11_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 0);
    sc_clear(s, L.fmemset_a, SC_VIDEO, 0, 0x1A);
    set_window(s, W_TOP, 0, W_BOTTOM, 200);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x3E);
    sc_delay(s, 30, 0x48);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x62);
    sc_blit(s, L.blit_a, 160, 100, W_ITEMS, 10, 0x7E);
    sc_show(s, W_DEST, 0x98);
    sc_fade(s, 0, 0xA2);
    if (sc_voice_disk(s, W_VOICE)) sc_clip(s, L.clip_disk, 8, 0xB3);
    sc_delay(s, 3000, 0xBD);
    sc_blit(s, L.blit_a, 160, 100, W_ITEMS, 11, 0xD9);
    sc_show(s, W_DEST, 0xF3);
    sc_delay(s, 1800, 0xFD);
    // The third layer has no show of its own. It becomes visible with the first typed character,
    // or with the show after the loop when the entry is empty.
    sc_blit(s, L.blit_a, 160, 100, W_ITEMS, 12, 0x119);
    sc_far_wr16(s, W_X, SC_F_TEXT_X, 100);
    sc_far_wr16(s, W_Y, SC_F_TEXT_Y, 170);
    // The typing position is a DGROUP word and not a local. It must be 0 before the loop, or the
    // line would start at whatever index an earlier typed line left.
    mem_wr16(c->DS, SC_D_TEXT_INDEX, 0);
    for (;;) {
        // The length is fetched anew on each pass and compared unsigned. With a 5-character entry
        // the indexes 0 to 4 are typed and index 5 ends the loop; an empty entry ends it at once.
        const uint16_t len = sc_strlen(s, 18, 0x14E);
        cmp16(fl, mem_rd16(c->DS, SC_D_TEXT_INDEX), len);
        if (cc_ae(fl)) break;
        sc_step(s, 18, 0x163);
        sc_show(s, W_DEST, 0x17D);
        sc_delay(s, 150, 0x187);
        mem_wr16(c->DS, SC_D_TEXT_INDEX, (uint16_t)(mem_rd16(c->DS, SC_D_TEXT_INDEX) + 1));
        rt_poll_fl(c, fl, recomp_image(k->at, 0x191));
    }
    sc_show(s, W_DEST, 0x1AB);
    sc_delay(s, 1800, 0x1B5);
    if (sc_voice_disk(s, W_VOICE)) {
        sc_close_voice(s, W_HANDLE, 0x1CB);
        sc_wait_voice(s, 0x1DD);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- scenes 8 and 10 ----------------------------------------------------------------

enum : uint16_t { S8_PALETTE = 0x162A };
// BP-relative places of three words, which fill the 6 bytes reserved on entry. S8_I is where the
// step counter waits while SI is borrowed.
enum : int { S8_DX = -2, S8_B = -4, S8_I = -6 };

// The argument is read at BP+6, past the saved BP and the far return address. It chooses the
// portrait, the overlay position and the captions, and it is itself the clip number. Any value
// other than 7 takes the set meant for 4.
void scene8_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 6);
    const uint16_t a = rt_bp16(c, 6);
    rt_bp_wr16(c, S8_DX, 36);
    c->DI = 26;
    // The voice status is zeroed before a clip is started, so nothing left from an earlier clip is
    // taken for this one.
    mem_wr16(c->DS, SC_D_VOICE_STATUS, 0);
    set_window(s, W_TOP, 0, W_BOTTOM, 200);
    sc_clear_var(s, L.fmemset_b, W_DEST, SC_F_DEST, 0x3A);
    if (a == 7) {
        // Set 7 draws bank entry 6 with its overlay at (78 + 53, 52 + 34) = (131, 86). The other
        // set draws entry 0 with the overlay at (78 + 36, 52 + 26) = (114, 78).
        rt_bp_wr16(c, S8_DX, 53);
        c->DI = 34;
        rt_bp_wr16(c, S8_B, 6);
    } else {
        rt_bp_wr16(c, S8_B, 0);
    }
    sc_delay(s, 100, 0x6C);
    sc_clear_var(s, L.fmemset_b, W_DEST, SC_F_DEST, 0x86);
    sc_blit(s, L.blit_c, 78, 52, W_ITEMS, rt_bp16(c, S8_B), 0xAC);
    palette_file(s, S8_PALETTE, 0xBA);
    sc_show(s, W_DEST, 0xD4);
    sc_delay(s, 1000, 0xDE);
    sc_delay(s, 1000, 0xE8);
    c->SI = 0;
    if (sc_voice_disk(s, W_VOICE)) sc_clip(s, L.clip_disk, a, 0x102);
    do {
        c->SI = inc16(fl, c->SI);
        sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x121);
        set_window(s, W_TOP, 0, 0, 0);
        sc_blit(s, L.blit_c, 78, 52, W_ITEMS, rt_bp16(c, S8_B), 0x149);
        // SI runs from 1 to 100 here, so it is never negative and the test against 1 is enough.
        // The overlay appears on 50 of the steps; the even ones show the bare portrait.
        if (smod(c->SI, 2) == 1) {
            // SI carries the portrait's bank index through the random call and the blit, so the
            // step counter is parked in S8_I and fetched back afterwards. Without the restore the
            // captions would jump and the loop count would be lost.
            rt_bp_wr16(c, S8_I, c->SI);
            c->SI = rt_bp16(c, S8_B);
            const int16_t r = smod(rand_call(s, 0x15A), 2);
            const int16_t x = (int16_t)(78 + rt_bp16(c, S8_DX)), y = (int16_t)(52 + c->DI);
            // The overlays lie right behind their portrait in the bank: a nonzero remainder picks
            // base + 1, zero picks base + 2. For base 6 these are entries 7 and 8.
            if (r != 0)
                sc_blit(s, L.blit_c, x, y, W_ITEMS, (uint16_t)(c->SI + 1), 0x19E);
            else
                sc_blit(s, L.blit_c, x, y, W_ITEMS, (uint16_t)(c->SI + 2), 0x1CC);
            c->SI = rt_bp16(c, S8_I);
        }
        // Captions are drawn after the portrait and inside the band only. Over the 100 steps the
        // first line moves from row 209 to 110, and the third line of set 7 from 241 to 142.
        set_window(s, W_TOP, 160, W_BOTTOM, 200);
        const uint16_t i = c->SI;
        if (a == 7) {
            sc_text(s, 10, (uint16_t)(210 - i), 15, 0x214);
            sc_text(s, 10, (uint16_t)(226 - i), 16, 0x23A);
            sc_text(s, 10, (uint16_t)(242 - i), 17, 0x260);
        } else {
            sc_text(s, 10, (uint16_t)(210 - i), 6, 0x28C);
            sc_text(s, 10, (uint16_t)(226 - i), 7, 0x2B2);
        }
        sc_show(s, W_DEST, 0x2CC);
        sc_delay(s, 150, 0x2D6);
        // Checked on every step because the song may end in the middle of the scroll.
        music_check(s, W_PLAYING, W_START, 0x2F2);
        cmp16(fl, c->SI, 100);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, 0x2FE));
    } while (true);
    wait_close(s, W_VOICE, W_HANDLE, 0x316, 0x32C);
    sc_delay(s, 2000, 0x336);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x350);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- scenes 12 and 14 to 18 ---------------------------------------------------------

enum : uint16_t {
    // This body reaches its data through two sets of words: the S12_ words for most buffer, voice
    // and opening music accesses, the neighbours' W_ words for the rest. Do not merge them without
    // knowing that they hold the same values.
    S12_W_DEST = 0x15FC, S12_W_PLAYING_1 = 0x1634, S12_W_START_1 = 0x1636, S12_PALETTE = 0x1638,
    S12_W_VOICE = 0x1608, S12_W_HANDLE = 0x1612,
};
enum : int { S12_FACE = -2, S12_MX = -4, S12_MY = -6 };

// The caption lines of each argument.
struct S12Lines {
    // `n` is the scene's argument, and the lines are consecutive text entries from `first` on:
    // argument 15 with 3 lines from 31 shows 31, 32 and 33. An argument without a row gets no
    // caption but still runs its steps.
    uint16_t n, count, first;
};
const S12Lines kS12Lines[] = {{9, 2, 19}, {11, 2, 23}, {12, 2, 25}, {13, 2, 27}, {14, 2, 29}, {15, 3, 31}};

// The portrait frame of step SI: the face, then on odd steps one of the two
// mouths at random, on even steps the face once more. `base` is the return
// offset of the face's blit; the others follow it.
void face_frame(Scene &s, uint16_t base) {
    // Relies on the caller having filled the three BP words and on SI being the step. The result
    // is left in the buffer; showing it is the caller's part.
    CpuContext *c = s.c;
    const uint16_t face = rt_bp16(c, S12_FACE);
    sc_blit(s, L.blit_c, 78, 52, W_ITEMS, face, base);
    // Testing against 0 keeps this right even if SI grows past 32767 in the voice loop, where an
    // odd step gives -1 instead of 1.
    if (smod(c->SI, 2) == 0) {
        sc_blit(s, L.blit_c, 78, 52, W_ITEMS, face, (uint16_t)(base + 0x26));
        return;
    }
    const int16_t r = smod(rand_call(s, (uint16_t)(base + 0x31)), 2);
    const int16_t x = (int16_t)(78 + rt_bp16(c, S12_MX)), y = (int16_t)(52 + rt_bp16(c, S12_MY));
    // The mouths follow their face in the bank, with zero picking the second one: face 3 uses
    // entries 5 and 4, face 6 uses 8 and 7.
    if (r == 0)
        sc_blit(s, L.blit_c, x, y, W_ITEMS, (uint16_t)(face + 2), (uint16_t)(base + 0x65));
    else
        sc_blit(s, L.blit_c, x, y, W_ITEMS, (uint16_t)(face + 1), (uint16_t)(base + 0x93));
}

void scene12_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 6);
    const uint16_t n = rt_bp16(c, 6);
    // Arguments 13, 14 and 15 get face 6 with the mouth at (131, 86); 9, 11 and 12 get face 3 with
    // the mouth at (165, 93).
    const bool far_face = (int16_t)n > 12;
    rt_bp_wr16(c, S12_FACE, far_face ? 6 : 3);
    rt_bp_wr16(c, S12_MX, far_face ? 53 : 87);
    rt_bp_wr16(c, S12_MY, far_face ? 34 : 41);
    music_check(s, S12_W_PLAYING_1, S12_W_START_1, 0x50);
    sc_clear_var(s, L.fmemset_a, S12_W_DEST, SC_F_DEST, 0x6A);
    palette_file(s, S12_PALETTE, 0x78);
    sc_blit(s, L.blit_c, 78, 52, W_ITEMS, rt_bp16(c, S12_FACE), 0x9E);
    sc_show(s, S12_W_DEST, 0xB8);
    sc_delay(s, 500, 0xC2);
    if (sc_voice_disk(s, S12_W_VOICE)) {
        sc_clip(s, L.clip_disk, n, 0xD3);
        // The bound is started after the clip, so it measures the playing time alone and not the
        // opening wait.
        WaitBound start = sc_bound_start();
        for (c->SI = 1;; c->SI = inc16(fl, c->SI)) {
            sc_clear_var(s, L.fmemset_a, S12_W_DEST, SC_F_DEST, 0xED);
            set_window(s, W_TOP, 0, 0, 0);
            face_frame(s, 0x115);
            music_check(s, W_PLAYING, W_START, 0x1C4);
            sc_delay(s, 150, 0x1CE);
            sc_show(s, S12_W_DEST, 0x1E8);
            // The status is tested after the show, so at least one frame appears even if the clip
            // ends at once. SI starts at 1, which makes that first frame one with a mouth.
            cmp16(fl, mem_rd16(c->DS, SC_D_VOICE_STATUS), 0);
            if (cc_e(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, 0x1F4));
            if (sc_bound_reached(&start, "voice clip")) break;
        }
        // Reached both when the clip ended by itself and when the bound ran out, so the handle is
        // closed on either path.
        sc_close_voice(s, S12_W_HANDLE, 0x20A);
    } else {
        const S12Lines *lines = nullptr;
        // The row is looked up once before the loop. A null result is allowed and is checked where
        // the lines are drawn.
        for (const S12Lines &e : kS12Lines)
            if (e.n == n) lines = &e;
        for (c->SI = 1;; c->SI = inc16(fl, c->SI)) {
            cmp16(fl, c->SI, 100);
            if (cc_g(fl)) break;
            sc_clear_var(s, L.fmemset_a, S12_W_DEST, SC_F_DEST, 0x22B);
            set_window(s, W_TOP, 0, 0, 0);
            face_frame(s, 0x253);
            set_window(s, W_TOP, 160, W_BOTTOM, 200);
            for (uint16_t j = 0; lines && j < lines->count; ++j)
                sc_text(s, 10, (uint16_t)(200 - c->SI + 16 * j), (uint16_t)(lines->first + j),
                        (uint16_t)(0x31A + 0x26 * j));
            sc_show(s, W_DEST, 0x3A0);
            sc_delay(s, 150, 0x3AA);
            music_check(s, W_PLAYING, W_START, 0x3C6);
            rt_poll_fl(c, fl, recomp_image(k->at, 0x3D2));
        }
    }
    sc_delay(s, 500, 0x3E4);
    // Argument 15 alone also makes the STOP_OFF call, the one the last shot of scene 21 makes
    // after the song's end.
    if (n == 15) sc_call(s, L.play_seg, STOP_OFF, 0x3F5);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- scene 9 ------------------------------------------------------------------------

struct Pass9 {
    // delay_word and frames_word are DGROUP addresses that are read when the pass runs, not the
    // delay and the count themselves. `clip` is started before the animation is opened.
    uint16_t clip, name, delay_word, frames_word;
    bool clear_first;           // the buffer cleared before the open, else after the first decode
    bool word_between;          // the wait between frames is the delay word, else 200
    // Only the first `count` entries are drawn, so the trailing 0 in the second pass is filler and
    // not text entry 0.
    uint16_t lines[4], count, steps;
    uint16_t base;              // return offsets of the pass, from this distance on
};

const Pass9 kPasses9[2] = {
    {5, 0x00E4, 0x0200, 0x0280, true, false, {8, 9, 10, 11}, 4, 120, 0x00},
    {6, 0x00D7, 0x01FE, 0x027E, false, true, {12, 13, 14, 0}, 3, 100, 0x240},
};

// Both passes run the same code and differ by table row and by base: the clip starts, the
// animation plays through, its last frame stays while the caption scrolls, and then clip, file and
// frame buffer are finished with.
void scene9_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 0);
    for (const Pass9 &p : kPasses9) {
        const uint16_t b = p.base;
        if (sc_voice_disk(s, W_VOICE)) sc_clip(s, L.clip_disk, p.clip, (uint16_t)(b + 0x14));
        if (p.clear_first) sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, (uint16_t)(b + 0x2E));
        sc_anim_open(s, p.name, (uint16_t)(b + 0x3C));
        sc_anim_frame(s, (uint16_t)(b + 0x41));
        if (!p.clear_first) sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, (uint16_t)(b + 0x5B));
        sc_window(s, (uint16_t)(b + 0x60));
        sc_show(s, W_DEST, (uint16_t)(b + 0x7A));
        sc_fade(s, 0, (uint16_t)(b + 0x84));
        dac_all(s, W_PALETTE, (uint16_t)(b + 0xA0));
        sc_delay_word(s, p.delay_word, (uint16_t)(b + 0xAC));
        // One frame has already been decoded and shown above, hence the start at 1. Starting at 0
        // would ask the animation for one frame too many.
        sc_frame_loop(s, 1, p.frames_word, (uint16_t)(b + 0xEB), [&] {
            show_frame(s, (uint16_t)(b + 0xB6));
            if (p.word_between)
                sc_delay_word(s, p.delay_word, (uint16_t)(b + 0xE1));
            else
                sc_delay(s, 200, (uint16_t)(b + 0xE1));
        });
        // No frame is decoded during the scroll. Each step clears the drawing buffer, draws the
        // text and copies the last decoded frame in again, so the frame buffer must stay untouched
        // until the loop is over. In the first pass the fourth line moves from row 210 - 1 + 48 =
        // 257 to 138.
        for (c->SI = 1;; c->SI = inc16(fl, c->SI)) {
            cmp16(fl, c->SI, p.steps);
            if (cc_g(fl)) break;
            sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, (uint16_t)(b + 0x10C));
            set_window(s, W_TOP, 160, W_BOTTOM, 200);
            for (uint16_t j = 0; j < p.count; ++j)
                sc_text(s, 3, (uint16_t)(210 - c->SI + 16 * j), p.lines[j], (uint16_t)(b + 0x140 + 0x26 * j));
            sc_window(s, (uint16_t)(b + 0x1E0));
            sc_show(s, W_DEST, (uint16_t)(b + 0x1FA));
            sc_delay(s, 150, (uint16_t)(b + 0x204));
            rt_poll_fl(c, fl, recomp_image(k->at, (uint16_t)(b + 0x20E)));
        }
        // The clip may outlast the scroll, so it is waited for before the animation is closed, the
        // frame buffer cleared and the screen faded.
        wait_close(s, W_VOICE, W_HANDLE, (uint16_t)(b + 0x21A), (uint16_t)(b + 0x22A));
        sc_anim_close(s, (uint16_t)(b + 0x22F));
        sc_clear_var(s, L.fmemset_a, W_FRAME, SC_F_FRAME, (uint16_t)(b + 0x236));
        sc_fade(s, 1, (uint16_t)(b + 0x23E));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- scene 19 -----------------------------------------------------------------------

enum : uint16_t { S19_W_BUFFER = 0x1654, S19_MESSAGE = 0x1656, S19_NO_CLIP = 0xFFFF };

struct Shot19 {
    // A shot without a clip does not fall silent: it restarts the clip loaded last. Shot 1 thus
    // uses clip 18 from the scene's opening, and the last two use clip 14 from the fourth shot.
    uint16_t clip;                       // loaded first (S19_NO_CLIP: none)
    uint16_t name, delay_word, frames_word;
    // dac_start sets the whole palette directly instead of fading in, and fade_end fades out after
    // the shot. restart_after_decode only moves the clip restart from before the decode to after
    // it, inside the frame loop.
    bool dac_start, fade_end, clear_frame, restart_after_decode;
};

const Shot19 kShots19[6] = {
    {S19_NO_CLIP, 0x00F1, 0x0202, 0x0282, false, true, true, true},
    {2, 0x00FE, 0x0204, 0x0284, false, false, false, false},
    {2, 0x010B, 0x0206, 0x0286, false, true, false, false},
    {14, 0x0118, 0x0208, 0x0288, false, true, false, false},
    {S19_NO_CLIP, 0x0125, 0x020A, 0x028A, false, false, false, false},
    {S19_NO_CLIP, 0x0132, 0x020C, 0x028C, true, true, false, false},
};

// Reads the driver byte anew at each use, because the voice setup call in scene 19 and the one in
// scene 20 are there to change the driver.
bool voice_memory(Scene &s) {
    cmp8(s.fl, sc_far_rd8(s, W_VOICE, SC_F_VOICE_DRIVER), VOICE_MEMORY);
    return cc_e(s.fl);
}

void delay2(Scene &s, uint16_t at, uint16_t ret) {
    // Passes the content of the DGROUP word, read at each call, not its address.
    push16(s.c, mem_rd16(s.c->DS, at));
    sc_call(s, L.delay_seg, DELAY2_OFF, ret);
    rt_add_sp(s.c, s.fl, 2);
}

void scene19_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 0);
    // The clip buffer and the change of driver are needed only when the disk-voice driver is
    // active. If it is not, this whole block is passed over and the shots still run, with sound
    // only if driver 15 is already set.
    if (sc_voice_disk(s, W_VOICE)) {
        push16(c, CLIP_BYTES);
        sc_call(s, CRT, CRT_FMALLOC, 0x17);
        rt_add_sp(c, fl, 2);
        c->ES = mem_rd16(c->DS, S19_W_BUFFER);
        // The far pointer arrives in DX:AX and is stored offset first, segment in the next word.
        // The store comes before the null check, so after a refusal the field holds a null
        // pointer.
        mem_wr16(c->ES, F_VOICE_BUFFER, c->AX);
        mem_wr16(c->ES, (uint16_t)(F_VOICE_BUFFER + 2), c->DX);
        // The pointer is null only if offset and segment are both 0, so the two halves are or-ed
        // together; testing AX alone would reject a valid block at offset 0.
        if (or16(fl, c->AX, c->DX) == 0) {
            sc_push_far(s, rt_seg(L.dgroup), S19_MESSAGE);
            sc_call(s, CRT, CRT_PUTS, 0x3C);
            rt_add_sp(c, fl, 4);
            heap_report_refusal(nullptr, "the program goes on to its shutdown");
            sc_call(s, 0x0000, SHUTDOWN, 0x41);
            // the shutdown does not come back
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
            return;
        }
        // The switch to driver 15 follows the allocation, and clip 18 is loaded only after both,
        // so the buffer pointer is in place by then. From here on voice_memory decides about
        // sound.
        push16(c, VOICE_MEMORY);
        sc_call(s, VOICE_SETUP_SEG, VOICE_SETUP_OFF, 0x48);
        rt_add_sp(c, fl, 2);
        sc_clip(s, CLIP_LOAD, 18, 0x52);
    }
    for (int a = 0; a < 6; ++a) {
        const Shot19 &e = kShots19[a];
        // Each shot's code takes 0xE6 bytes, so shot a starts at 0x58 + 0xE6 * a; the sixth (a =
        // 5) lies at 0x4D6.
        const uint16_t b = (uint16_t)(0x58 + 0xE6 * a);
        if (e.clip != S19_NO_CLIP && voice_memory(s)) sc_clip(s, CLIP_LOAD, e.clip, (uint16_t)(b + 0x0F));
        if (a == 0) sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, (uint16_t)(b + 0x29));
        sc_anim_open(s, e.name, (uint16_t)(b + 0x37));
        show_frame(s, (uint16_t)(b + 0x3C));
        if (e.dac_start)
            dac_all(s, W_PALETTE, (uint16_t)(b + 0x76));
        else
            sc_fade(s, 0, (uint16_t)(b + 0x76));
        delay2(s, e.delay_word, (uint16_t)(b + 0x82));
        sc_frame_loop(s, 1, e.frames_word, (uint16_t)(b + 0xCC), [&] {
            // The restart takes no argument and is made once for each frame of the loop, so the
            // clip begins again with every picture.
            if (!e.restart_after_decode && voice_memory(s)) sc_call(s, 0x0000, CLIP_RESTART, (uint16_t)(b + 0x8E));
            sc_anim_frame(s, (uint16_t)(b + 0x93));
            if (e.restart_after_decode && voice_memory(s)) sc_call(s, 0x0000, CLIP_RESTART, (uint16_t)(b + 0x9F));
            sc_window(s, (uint16_t)(b + 0xA4));
            sc_show(s, W_DEST, (uint16_t)(b + 0xBE));
            delay2(s, e.delay_word, (uint16_t)(b + 0xC8));
        });
        sc_anim_close(s, (uint16_t)(b + 0xD1));
        if (e.clear_frame) sc_clear_var(s, L.fmemset_a, W_FRAME, SC_F_FRAME, (uint16_t)(b + 0xDB));
        if (e.fade_end) sc_fade(s, 1, (uint16_t)(b + 0xE5));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- scene 20 -----------------------------------------------------------------------

enum : uint16_t {
    S20_W_FRAME_2 = 0x1670, S20_W_HANDLE = 0x166E, S20_W_HANDLE_END = 0x1676, S20_W_X1 = 0x166A, S20_W_Y1 = 0x166C,
    S20_W_X2 = 0x1672, S20_W_Y2 = 0x1674,
};

// One typed line at (70, 170) over the current frame.
void type20(Scene &s, uint16_t entry, uint16_t w_x, uint16_t w_y, uint16_t base, uint16_t poll) {
    CpuContext *c = s.c;
    sc_far_wr16(s, w_x, SC_F_TEXT_X, 70);
    sc_far_wr16(s, w_y, SC_F_TEXT_Y, 170);
    mem_wr16(c->DS, SC_D_TEXT_INDEX, 0);
    for (;;) {
        rt_bp_wr16(c, -2, mem_rd16(c->DS, SC_D_TEXT_INDEX));
        const uint16_t len = sc_strlen(s, entry, base);
        cmp16(s.fl, rt_bp16(c, -2), len);
        if (cc_ae(s.fl)) break;
        sc_window(s, (uint16_t)(base + 0x05));
        sc_step(s, entry, (uint16_t)(base + 0x19));
        sc_show(s, W_DEST, (uint16_t)(base + 0x33));
        sc_delay(s, 150, (uint16_t)(base + 0x3D));
        mem_wr16(c->DS, SC_D_TEXT_INDEX, (uint16_t)(mem_rd16(c->DS, SC_D_TEXT_INDEX) + 1));
        rt_poll_fl(c, s.fl, recomp_image(s.at, poll));
    }
}

// The frame loop of the animation whose words are at delay_word and frames_word.
void frames20(Scene &s, uint16_t delay_word, uint16_t frames_word, uint16_t base, uint16_t poll, bool clip5) {
    sc_frame_loop(s, 1, frames_word, poll, [&] {
        // The loop counts from 1, so clip 5 sounds at frames 7, 14, 21 and so on. It is waited for
        // and closed before the frame is decoded, which holds the picture still while it plays.
        if (clip5 && smod(s.c->SI, 7) == 0 && sc_voice_disk(s, W_VOICE)) {
            sc_clip(s, L.clip_buffered, 5, (uint16_t)(base - 0x30));
            sc_wait_voice(s, (uint16_t)(base - 0x24));
            sc_close_voice(s, S20_W_HANDLE, (uint16_t)(base - 0x0C));
        }
        show_frame(s, base);
        sc_delay_word(s, delay_word, (uint16_t)(base + 0x2B));
    });
}

void scene20_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 6);
    sc_clear_var(s, L.fmemset_b, W_DEST, SC_F_DEST, 0x1C);
    // Goes back from driver 15, which scene 19 sets, to the disk-voice driver. Every clip below
    // asks for that driver, so without this step the scene would run without voices.
    if (voice_memory(s)) {
        push16(c, SC_VOICE_DISK);
        sc_call(s, VOICE_SETUP_SEG, VOICE_SETUP_OFF, 0x2F);
        rt_add_sp(c, fl, 2);
    }
    push16(c, 3);
    sc_call(s, L.song_seg, L.song_read, 0x3A);
    rt_add_sp(c, fl, 2);
    sc_far_wr8(s, W_START, SC_F_SONG_START, 0);
    sc_call(s, L.play_seg, L.play_off, 0x48);

    sc_anim_open(s, 0x013F, 0x56);
    show_frame(s, 0x5B);
    sc_fade(s, 0, 0x85);
    sc_delay_word(s, 0x020E, 0x91);
    frames20(s, 0x020E, 0x028E, 0x9B, 0xD0, false);
    sc_anim_close(s, 0xD5);
    sc_fade(s, 1, 0xDF);
    sc_clear_var(s, L.fmemset_a, W_FRAME, SC_F_FRAME, 0xF9);

    // Clip 6 is left running over the typed line and the second animation; its wait and close come
    // only after that animation is done.
    if (sc_voice_disk(s, W_VOICE)) sc_clip(s, L.clip_buffered, 6, 0x10A);
    sc_anim_open(s, 0x014C, 0x118);
    show_frame(s, 0x11D);
    sc_fade(s, 0, 0x147);
    // Typed over the first frame, before the animation moves on, so the loop below still starts at
    // frame 1.
    type20(s, 34, S20_W_X1, S20_W_Y1, 0x17A, 0x1C4);
    sc_clear(s, L.fmemset_a, SC_VIDEO, 0, 0x1DB);
    sc_clear_var(s, L.fmemset_b, W_DEST, SC_F_DEST, 0x1F5);
    sc_delay_word(s, 0x0210, 0x201);
    frames20(s, 0x0210, 0x0290, 0x20B, 0x240, false);
    sc_anim_close(s, 0x245);
    // Clips 6, 17 and 26 are taken strictly in turn, each waited for and closed before the next
    // starts, because they share one handle word.
    if (sc_voice_disk(s, W_VOICE)) {
        sc_wait_voice(s, 0x258);
        sc_close_voice(s, S20_W_HANDLE, 0x26E);
        sc_clip(s, L.clip_disk, 17, 0x27B);
        sc_wait_voice(s, 0x287);
        sc_close_voice(s, S20_W_HANDLE, 0x29D);
        sc_clip(s, L.clip_disk, 26, 0x2AA);
        sc_wait_voice(s, 0x2B6);
        sc_close_voice(s, S20_W_HANDLE, 0x2CC);
    }
    sc_fade(s, 1, 0x2D6);
    sc_clear_var(s, L.fmemset_a, S20_W_FRAME_2, SC_F_FRAME, 0x2F0);

    sc_anim_open(s, 0x0159, 0x2FE);
    show_frame(s, 0x303);
    sc_fade(s, 0, 0x32D);
    sc_delay_word(s, 0x0212, 0x339);
    // Only this animation passes true and so gets clip 5 at every seventh frame.
    frames20(s, 0x0212, 0x0292, 0x3A3, 0x3D8, true);
    type20(s, 35, S20_W_X2, S20_W_Y2, 0x3F4, 0x43E);
    set_window(s, W_TOP, 0, 0, 0);
    sc_anim_close(s, 0x44E);
    if (sc_voice_disk(s, W_VOICE)) {
        sc_clip(s, L.clip_disk, 18, 0x45F);
        sc_wait_voice(s, 0x46B);
        sc_close_voice(s, S20_W_HANDLE_END, 0x481);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- scene 21 -----------------------------------------------------------------------

enum : uint16_t { S21_W_HANDLE = 0x1676, S21_W_PLAYING = 0x1678, S21_REPEATS = 40, S21_SCROLL_STEPS = 110 };
// Two words that fill the 4 bytes reserved on entry. The pass count needs its own place because SI
// counts frames inside each pass.
enum : int { S21_PASS = -2, S21_FLAG26 = -4 };

// How a shot ends and what follows it.
enum : uint8_t { END_PLAIN, END_REPEAT, END_CLOSE_NOW, END_FADE_FIRST, END_SHOT9, END_LAST };

// The name and word fields are DGROUP addresses, as in the tables of scenes 9 and 19. `end`
// chooses the order of close, wait and fade after the frames, and also switches on extra clips in
// the last two shots.
struct Shot21 {
    uint16_t name, delay_word, frames_word;
    int16_t delay_const;  // nonzero: this wait instead of the word
    bool fade_in;
    uint8_t end;
    int16_t clip_after;   // clip of the second table started after the shot, -1: none
};

// Row order matters: the scene tests for the second row by its index, and clip_after sounds over
// the row that follows. Clip 15 of row 2, for example, is waited for and closed at the end of row
// 3.
const Shot21 kShots21[10] = {
    {0x0166, 0x0214, 0x0294, 0, true, END_PLAIN, -1},
    {0x0173, 0x0216, 0x0296, 0, true, END_PLAIN, 15},
    {0x0180, 0x0218, 0x0298, 0, true, END_PLAIN, 17},
    {0x018D, 0x021A, 0x029A, 100, true, END_PLAIN, 7},
    {0x019A, 0x021C, 0x029C, 0, true, END_PLAIN, 7},
    {0x01A7, 0x021E, 0x029E, 0, true, END_REPEAT, -1},
    {0x01B4, 0x0220, 0x02A0, 0, false, END_CLOSE_NOW, 14},
    {0x01C1, 0x0222, 0x02A2, 0, true, END_FADE_FIRST, -1},
    {0x01CE, 0x0224, 0x02A4, 0, true, END_SHOT9, -1},
    {0x01DB, 0x0226, 0x02A6, 0, true, END_LAST, -1},
};

// Layout: one block of code per shot, then the code of the repeat passes,
// of shot 9's closing steps and of the ending.
enum : uint16_t { SHOT21_FIRST = 0x20, SHOT21_BYTES = 0xE8, R21_REPEAT = 0x930, R21_SHOT9 = 0x9A0, R21_LAST = 0xB80 };

bool voice21(Scene &s) { return sc_voice_disk(s, W_VOICE); }

void wait_close21(Scene &s, uint16_t poll, uint16_t ret) {
    if (!voice21(s)) return;
    sc_wait_voice(s, poll);
    sc_close_voice(s, S21_W_HANDLE, ret);
}

// Clip 26 of the first table, waited for and closed.
void clip26(Scene &s, uint16_t at) {
    sc_clip(s, L.clip_disk, 26, at);
    sc_wait_voice(s, (uint16_t)(at + 0x06));
    sc_close_voice(s, S21_W_HANDLE, (uint16_t)(at + 0x12));
}

// The fourth shot has a constant of 100; for the others the 0 selects the DGROUP word, so a
// constant wait of 0 cannot be expressed.
void delay21(Scene &s, const Shot21 &e, uint16_t ret) {
    if (e.delay_const)
        sc_delay(s, (uint16_t)e.delay_const, ret);
    else
        sc_delay_word(s, e.delay_word, ret);
}

// The caption scroll of `count` lines from `first` under the still frame.
void scroll21(Scene &s, uint16_t first, uint16_t count, uint16_t base, uint16_t poll) {
    CpuContext *c = s.c;
    for (c->SI = 0;;) {
        c->SI = inc16(s.fl, c->SI);
        sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, base);
        set_window(s, W_TOP, 160, W_BOTTOM, 200);
        for (uint16_t j = 0; j < count; ++j)
            sc_text(s, 3, (uint16_t)(210 - c->SI + 16 * j), (uint16_t)(first + j), (uint16_t)(base + 0x34 + 0x26 * j));
        sc_window(s, (uint16_t)(base + 0xAA));
        sc_show(s, W_DEST, (uint16_t)(base + 0xC4));
        sc_delay(s, 150, (uint16_t)(base + 0xCE));
        cmp16(s.fl, c->SI, S21_SCROLL_STEPS);
        if (!cc_l(s.fl)) break;
        rt_poll_fl(c, s.fl, recomp_image(s.at, poll));
    }
    // The band was set for the text only; the top is put back so later drawing is not cut at row
    // 160.
    set_window(s, W_TOP, 0, 0, 0);
}

// Shot 6's 40 repeat passes, clip 7 of the second table started again
// whenever it has ended.
void repeat21(Scene &s, const Shot21 &e) {
    CpuContext *c = s.c;
    const uint16_t r = R21_REPEAT;
    // Passes 0 to 39 come on top of the run already shown by the main loop. Each pass opens the
    // animation again, which brings it back to its first frame.
    for (rt_bp_wr16(c, S21_PASS, 0);; rt_bp_wr16(c, S21_PASS, inc16(s.fl, rt_bp16(c, S21_PASS)))) {
        cmp16(s.fl, rt_bp16(c, S21_PASS), S21_REPEATS);
        if (cc_ge(s.fl)) break;
        sc_anim_open(s, e.name, (uint16_t)(r + 0x0E));
        // Starts at 0, unlike the other frame loops, because no frame has been shown ahead of it
        // in this pass.
        sc_frame_loop(s, 0, e.frames_word, (uint16_t)(r + 0x60), [&] {
            // A status of 0 means the clip is over. Its handle is closed before clip 7 is started
            // again, as the new clip reuses the handle word. The last one started may still be
            // playing on return.
            cmp16(s.fl, mem_rd16(c->DS, SC_D_VOICE_STATUS), 0);
            if (cc_e(s.fl) && voice21(s)) {
                sc_close_voice(s, S21_W_HANDLE, (uint16_t)(r + 0x24));
                sc_clip(s, L.clip_buffered, 7, (uint16_t)(r + 0x2D));
            }
            show_frame(s, (uint16_t)(r + 0x32));
            sc_delay_word(s, e.delay_word, (uint16_t)(r + 0x5A));
        });
        sc_anim_close(s, (uint16_t)(r + 0x65));
        rt_poll_fl(c, s.fl, recomp_image(s.at, (uint16_t)(r + 0x6E)));
    }
}

// Every shot goes through the same opening and frame loop; its `end` value then decides the
// closing steps. Clips cross the shot borders: one started after a shot is closed by a later one.
void scene21_body(CpuContext *c, const SceneCopy *k) {
    uint8_t fl[6];
    Scene s = enter(c, fl, k, 4);
    sc_clear_var(s, L.fmemset_a, W_DEST, SC_F_DEST, 0x1C);
    for (int a = 0; a < 10; ++a) {
        const Shot21 &e = kShots21[a];
        // Shots are 0xE8 bytes apart from 0x20 on. The tenth begins at 0x20 + 9 * 0xE8 = 0x848 and
        // ends at 0x930, exactly where the repeat code starts.
        const uint16_t b = (uint16_t)(SHOT21_FIRST + SHOT21_BYTES * a);
        sc_anim_open(s, e.name, (uint16_t)(b + 0x0C));
        show_frame(s, (uint16_t)(b + 0x11));
        if (e.fade_in) sc_fade(s, 0, (uint16_t)(b + 0x3A));
        if (e.end == END_SHOT9) {
            // Must be cleared before the frame loop: the local holds nothing defined on entry, and
            // the loop plays clip 26 only while it is 0.
            rt_bp_wr16(c, S21_FLAG26, 0);
            if (voice21(s)) sc_clip(s, L.clip_disk, 24, (uint16_t)(b + 0x45));
        }
        if (e.end == END_LAST && voice21(s)) sc_clip(s, L.clip_disk, 25, (uint16_t)(b + 0x45));
        delay21(s, e, (uint16_t)(b + 0x51));
        sc_frame_loop(s, 1, e.frames_word, (uint16_t)(b + 0xBA), [&] {
            // Clip 17 starts at the tenth count of the second shot, so that animation must have
            // more than 10 frames for it to be heard.
            if (a == 1 && c->SI == 10 && voice21(s)) sc_clip(s, L.clip_buffered, 17, (uint16_t)(b + 0x60));
            if (e.end == END_SHOT9) {
                // the clip-26 check
                cmp16(fl, mem_rd16(c->DS, SC_D_VOICE_STATUS), 0);
                // Once clip 24 has ended it is closed and clip 26 is played to its end, holding
                // the picture meanwhile. The flag keeps this to a single time, as the status is 0
                // again afterwards.
                if (cc_e(fl) && voice21(s) && rt_bp16(c, S21_FLAG26) == 0) {
                    sc_close_voice(s, S21_W_HANDLE, (uint16_t)(b + 0x6C));
                    clip26(s, (uint16_t)(b + 0x75));
                    rt_bp_wr16(c, S21_FLAG26, 1);
                }
            }
            show_frame(s, (uint16_t)(b + 0x8C));
            delay21(s, e, (uint16_t)(b + 0xB4));
        });
        // The last two shots close their animation in their own branches, after the caption
        // scroll.
        if (e.end != END_SHOT9 && e.end != END_LAST) sc_anim_close(s, (uint16_t)(b + 0xBF));
        switch (e.end) {
        case END_PLAIN:
            wait_close21(s, (uint16_t)(b + 0xC5), (uint16_t)(b + 0xD1));
            sc_fade(s, 1, (uint16_t)(b + 0xDB));
            break;
        case END_REPEAT:
            repeat21(s, e);
            break;
        case END_CLOSE_NOW:
            // No wait here: the clip left over from the repeat passes is closed even if it is
            // still playing.
            if (voice21(s)) sc_close_voice(s, S21_W_HANDLE, (uint16_t)(b + 0xD1));
            sc_fade(s, 1, (uint16_t)(b + 0xDB));
            break;
        case END_FADE_FIRST:
            // The screen fades while the clip may still sound; only then is the clip waited for
            // and closed.
            sc_fade(s, 1, (uint16_t)(b + 0xC9));
            wait_close21(s, (uint16_t)(b + 0xCF), (uint16_t)(b + 0xDB));
            break;
        case END_SHOT9: {
            // the animation file is closed only after the scroll
            const uint16_t r = R21_SHOT9;
            cmp16(fl, mem_rd16(c->DS, SC_D_VOICE_STATUS), 0);
            if (cc_e(fl) && voice21(s)) {
                sc_wait_voice(s, (uint16_t)(r + 0x0C));
                sc_close_voice(s, S21_W_HANDLE, (uint16_t)(r + 0x18));
            }
            if (voice21(s)) clip26(s, (uint16_t)(r + 0x25));
            scroll21(s, 36, 3, (uint16_t)(r + 0x50), (uint16_t)(r + 0x128));
            sc_anim_close(s, (uint16_t)(r + 0x140));
            sc_fade(s, 1, (uint16_t)(r + 0x14A));
            break;
        }
        case END_LAST: {
            const uint16_t r = R21_LAST;
            // A single caption line, entry 39, over the last frame. Clip 25 may still be running
            // through the scroll and is waited for after the file is closed, then clip 26 follows.
            scroll21(s, 39, 1, (uint16_t)(r + 0x10), (uint16_t)(r + 0xE8));
            sc_anim_close(s, (uint16_t)(r + 0xFD));
            wait_close21(s, (uint16_t)(r + 0x109), (uint16_t)(r + 0x115));
            if (voice21(s)) clip26(s, (uint16_t)(r + 0x122));
            // The DGROUP word is read here and its content handed over as the segment of the
            // playing byte. STOP_OFF is called only after this wait returns.
            sc_wait_song_end(s, mem_rd16(c->DS, S21_W_PLAYING), F_PLAYING, (uint16_t)(r + 0x140),
                             "the fourth prologue part");
            sc_call(s, L.play_seg, STOP_OFF, (uint16_t)(r + 0x14A));
            sc_fade(s, 0, (uint16_t)(r + 0x154));
            break;
        }
        }
        // Comes after the closing steps, so the handle of the previous clip is already free. The
        // clip is not waited for here and plays on over the next shot.
        if (e.clip_after >= 0 && voice21(s))
            sc_clip(s, L.clip_buffered, (uint16_t)e.clip_after, (uint16_t)(b + 0xE5));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// Ties a body to one place in a program. The last macro argument is left empty on purpose, so the
// trailing comma has to stay.
#define SCENE4_THUNK(prog, seg, off, body) RECOMP_THUNK(SceneCopy, body, prog, seg, off, )
#define SCENE4_THUNK_scene7(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene7_body)
#define SCENE4_THUNK_scene8(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene8_body)
#define SCENE4_THUNK_scene9(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene9_body)
#define SCENE4_THUNK_scene11(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene11_body)
#define SCENE4_THUNK_scene12(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene12_body)
#define SCENE4_THUNK_scene13(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene13_body)
#define SCENE4_THUNK_scene19(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene19_body)
#define SCENE4_THUNK_scene20(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene20_body)
#define SCENE4_THUNK_scene21(prog, seg, off) SCENE4_THUNK(prog, seg, off, scene21_body)
// Each RECOMP_COPY entry of the included list becomes one thunk, its routine name pasted onto
// SCENE4_THUNK_ to find the body. A new routine name needs its own macro above. Scene 10 shares
// the body of scene 8, and scenes 14 to 18 that of scene 12.
#define RECOMP_COPY(prog, seg, off, isr, routine) SCENE4_THUNK_##routine(prog, seg, off)
#include "translated/prologue34/scenes4.inc"
#undef RECOMP_COPY
