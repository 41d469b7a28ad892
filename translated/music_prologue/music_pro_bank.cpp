// The code-entry program's song-bank loader: reads the first song that the
// program has marked in g_song_request out of the song bank of its
// music device into the song buffer g_music_song, and takes the scramble
// byte off it there.
//
// A bank file is a directory of 21 little-endian words (the size of each
// song) followed by the songs back to back, every byte of a song combined by
// exclusive-or with one scramble byte. The loader stops the music first, so
// that the timer interrupt leaves the song buffer alone, opens the bank the
// device code names (one file name per code 1-4), skips the songs before the
// marked one, reads it and unscrambles it.
//
// The scramble byte is no constant of the loader: it is the byte that turns
// the song's first byte into "M", and it must turn the next three into
// "Thd", the start of every Standard MIDI File. A song that does not decode
// so is treated as a bank that does not open, and so is a device code
// outside 1-4, which names no file: the loader closes what it opened and
// leaves through the program's chain routine, which starts the dispatcher.
// With nothing marked the bank is closed and the buffer keeps its bytes.
// The bytes the read delivered are the song's loaded bytes (song_key), in
// which the scramble byte is looked for and past which the player reads no
// track.
#include <cstdio>

#include "runtime/runner.h"
#include "translated/loader/loader.h"
#include "translated/music_prologue/music_pro_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct BankCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t device_word, request_word, song_word;  // DGROUP words
    uint16_t request;                               // far offset of g_song_request (21 bytes)
    uint16_t names[4];                              // DS offsets of the bank file names of codes 1-4
    uint16_t mode;                                  // DS offset of the open mode
    uint16_t crt_seg, memcpy_, memset_, fopen_, fread_, fseek_, fclose_;
    uint16_t stop;                                  // stop and reset, same segment
    uint16_t chain_seg, chain_off;                  // the program's chain routine
};

constexpr uint16_t SONGS = 21, NAME_BYTES = 13;
// The name lengths copied (with the terminating zero) and padded to 13.
constexpr uint16_t NAME_COPIED[4] = {13, 10, 9, 9};

// The frame: the stream [BP-4] (offset), [BP-2]; the four names from
// [BP-38h]; the directory from [BP-62h]; the song counter [BP-64h]; the byte
// counter [BP-66h].
enum : int16_t { L_FP = -4, L_NAMES = -0x38, L_DIR = -0x62, L_SONG = -0x64, L_BYTE = -0x66, LOCALS = 0x66 };

// Return offsets and the two loops' poll addresses, from the entry.
constexpr uint16_t RET_COPY[4] = {0x19, 0x2F, 0x59, 0x83}, RET_SET[3] = {0x43, 0x6D, 0x97};
constexpr uint16_t RET_STOP = 0x9F, RET_OPEN = 0xC8, RET_CHAIN = 0xDB, RET_DIR = 0xF2, RET_SEEK = 0x136,
                   RET_CLOSE_NONE = 0x158, RET_SONG = 0x18A, RET_CLOSE = 0x1D9, RET_CHAIN_UNDECODED = 0x1E1;
constexpr uint16_t LOOP_FIND = 0x14A, LOOP_XOR = 0x1C8;

void call_crt(CpuContext *c, uint8_t *fl, const BankCopy *k, uint16_t off, uint16_t ret, uint16_t arg_bytes) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, arg_bytes);
}

uint16_t frame_at(const CpuContext *c, int16_t disp) { return (uint16_t)(c->BP + disp); }

void push_fp(CpuContext *c) {
    push16(c, rt_bp16(c, L_FP + 2));
    push16(c, rt_bp16(c, L_FP));
}

void close_bank(CpuContext *c, uint8_t *fl, const BankCopy *k, uint16_t ret) {
    push_fp(c);
    call_crt(c, fl, k, k->fclose_, ret, 4);
}

// The chain routine, which does not come back; should it, the loader returns.
void chain(CpuContext *c, uint8_t *fl, const BankCopy *k, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->chain_seg, k->chain_off, recomp_cs(k->at), recomp_off(k->at, ret));
}

// The song buffer's far pointer, read again through its DGROUP word.
void load_song_ptr(CpuContext *c, const BankCopy *k) {
    c->ES = mem_rd16(c->DS, k->song_word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, k->ms->song);
    c->ES = mem_rd16(seg, (uint16_t)(k->ms->song + 2));
}

void bank_body(CpuContext *c, const BankCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    rt_enter(c, fl, LOCALS, RT_SAVE_NONE);

    // The file name table: each name with its zero, padded with zeros to 13.
    for (uint16_t n = 0; n < 4; ++n) {
        const uint16_t entry = frame_at(c, (int16_t)(L_NAMES + NAME_BYTES * n));
        push16(c, NAME_COPIED[n]);
        push16(c, c->DS);
        push16(c, k->names[n]);
        push16(c, c->SS);
        push16(c, entry);
        call_crt(c, fl, k, k->memcpy_, RET_COPY[n], 10);
        if (NAME_COPIED[n] < NAME_BYTES) {
            push16(c, (uint16_t)(NAME_BYTES - NAME_COPIED[n]));
            push16(c, 0);
            push16(c, c->SS);
            push16(c, (uint16_t)(entry + NAME_COPIED[n]));
            call_crt(c, fl, k, k->memset_, RET_SET[n - 1], 8);
        }
    }

    // The music stops before the song buffer changes.
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->stop, recomp_cs(k->at), recomp_off(k->at, RET_STOP));

    // The bank of the device code; a code outside 1-4 names no file.
    c->ES = mem_rd16(c->DS, k->device_word);
    const uint8_t device = mem_rd8(c->ES, ms->device);
    if (device < 1 || device > 4) {
        static uint32_t said;
        if (do2_first_in_run(&said)) {
            std::fprintf(stderr, "do2: music: device code %u names no song bank; the program goes on without it\n",
                         device);
        }
        chain(c, fl, k, RET_CHAIN);
        rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
        return;
    }
    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, c->SS);
    push16(c, frame_at(c, (int16_t)(L_NAMES + NAME_BYTES * device - NAME_BYTES)));
    call_crt(c, fl, k, k->fopen_, RET_OPEN, 8);
    rt_bp_wr16(c, L_FP, c->AX);
    rt_bp_wr16(c, L_FP + 2, c->DX);
    if (rt_bp16(c, L_FP) == 0 && rt_bp16(c, L_FP + 2) == 0) {
        chain(c, fl, k, RET_CHAIN);
        rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
        return;
    }

    // The directory, then past every song before the first one marked.
    push_fp(c);
    push16(c, 1);
    push16(c, SONGS * 2);
    push16(c, c->SS);
    push16(c, frame_at(c, L_DIR));
    call_crt(c, fl, k, k->fread_, RET_DIR, 12);
    rt_bp_wr16(c, L_SONG, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, L_SONG), SONGS - 1);
        if (cc_g(fl)) {
            close_bank(c, fl, k, RET_CLOSE_NONE);
            rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
            return;
        }
        c->ES = mem_rd16(c->DS, k->request_word);
        cmp8(fl, mem_rd8(c->ES, (uint16_t)(k->request + rt_bp16(c, L_SONG))), 0);
        if (!cc_e(fl)) break;
        push16(c, 1);
        push16(c, 0);
        push16(c, rt_bp16(c, (int16_t)(L_DIR + 2 * rt_bp16(c, L_SONG))));
        push_fp(c);
        call_crt(c, fl, k, k->fseek_, RET_SEEK, 10);
        rt_bp_wr16(c, L_SONG, inc16(fl, rt_bp16(c, L_SONG)));
        rt_poll_fl(c, fl, recomp_image(k->at, LOOP_FIND));
    }

    // The song into the buffer.
    const int16_t size_at = (int16_t)(L_DIR + 2 * rt_bp16(c, L_SONG));
    push_fp(c);
    push16(c, 1);
    push16(c, rt_bp16(c, size_at));
    load_song_ptr(c, k);
    push16(c, c->ES);
    push16(c, c->BX);
    const uint32_t reads = song_read_mark();
    call_crt(c, fl, k, k->fread_, RET_SONG, 12);
    // The bytes that arrived are the song the player may read, and the
    // scramble byte is looked for in them alone: a bank cut short leaves the
    // buffer holding the song before, which must not pass for this one.
    const uint16_t arrived = song_read_bytes(reads, c->AX, rt_bp16(c, size_at));
    load_song_ptr(c, k);
    uint8_t key = 0;
    if (!song_key(c->ES, c->BX, arrived, &key)) {
        static uint32_t said;
        if (do2_first_in_run(&said)) {
            std::fprintf(stderr, "do2: music: song %u of the song bank does not decode to a MIDI file; the program goes on "
                                 "without it\n", rt_bp16(c, L_SONG));
        }
        close_bank(c, fl, k, RET_CLOSE);
        chain(c, fl, k, RET_CHAIN_UNDECODED);
        rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
        return;
    }
    rt_bp_wr16(c, L_BYTE, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, L_BYTE), rt_bp16(c, size_at));
        if (!cc_b(fl)) break;
        load_song_ptr(c, k);
        const uint16_t at = (uint16_t)(c->BX + rt_bp16(c, L_BYTE));
        mem_wr8(c->ES, at, xor8(fl, mem_rd8(c->ES, at), key));
        rt_bp_wr16(c, L_BYTE, inc16(fl, rt_bp16(c, L_BYTE)));
        rt_poll_fl(c, fl, recomp_image(k->at, LOOP_XOR));
    }
    close_bank(c, fl, k, RET_CLOSE);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, device_word, request_word, song_word, request, n1, n2, n3, n4, mode, \
                    crt_seg, memcpy_, memset_, fopen_, fread_, fseek_, fclose_, stop, chain_seg, chain_off)  \
    RECOMP_THUNK(BankCopy, bank_body, prog, seg, off, &music_pro_state_##prog, device_word, request_word,   \
                 song_word, request, {n1, n2, n3, n4}, mode, crt_seg, memcpy_, memset_, fopen_, fread_,      \
                 fseek_, fclose_, stop, chain_seg, chain_off)
#include "translated/music_prologue/music_pro_bank.inc"
#undef RECOMP_COPY
