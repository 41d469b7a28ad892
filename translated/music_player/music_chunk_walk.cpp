// The track chunk walk: called by the MIDI file header loader with the track
// count and the far address of the first chunk behind the header, it records
// where the data of each of the following chunks begins (chunk + 8) in the
// track's MusicTrack.pos entry and steps to the next chunk by the chunk's
// 32-bit length, read with the player's four-byte reader. Chunk tags are not
// read, so every chunk counts as a track; only the low word of length + 8
// moves the chunk's offset, and the segment never changes.
//
// The walk writes at most MUSIC_TRACKS entries, the room of the position
// array in every program: a larger count walks the first 16 chunks only.
// The loaders of the player builds bound the count themselves; this bound
// keeps every caller inside the array.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct ChunkWalkCopy {
    RecompAt at;
    uint16_t pos_seg, pos_off;  // MusicTrack.pos: paragraph (relative) and offset
    uint8_t build;              // ChunkWalkBuild
};

struct ChunkWalkLayout {
    uint16_t reader_before;  // the four-byte reader's entry lies this far before the walk's
    uint16_t loop;           // the loop's closing jump, from the entry
};
const ChunkWalkLayout kLayout[] = {
    {0x5A, 0x79},  // CHUNK_WALK_PLAYER
    {0x6A, 0x7B},  // CHUNK_WALK_PROLOGUE
    {0x5E, 0x79},  // CHUNK_WALK_BONUS
    {0x6E, 0x7B},  // CHUNK_WALK_CODE
};

constexpr uint16_t READER_RET = 0x2E;

void chunk_walk_body(CpuContext *c, const ChunkWalkCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ChunkWalkLayout &lay = kLayout[k->build];
    rt_enter(c, fl, 14, RT_SAVE_SI_DI);
    // Arguments: the count [BP+6], the chunk's far address [BP+8] (offset),
    // [BP+10] (segment). Locals: the length [BP-6], [BP-4]; the array's far
    // address [BP-10], [BP-8]; the data address [BP-14], [BP-12].
    c->SI = rt_bp16(c, 6);
    if ((int16_t)c->SI > MUSIC_TRACKS) c->SI = MUSIC_TRACKS;
    rt_bp_wr16(c, -10, k->pos_off);
    rt_bp_wr16(c, -8, rt_seg(k->pos_seg));
    c->DI = xor16(fl, c->DI, c->DI);
    for (;;) {
        cmp16(fl, c->DI, c->SI);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, lay.loop));
        c->AX = 4;
        c->CX = rt_bp16(c, 8);
        c->DX = rt_bp16(c, 10);
        c->CX = add16(fl, c->CX, c->AX, 0);
        push16(c, c->DX);
        push16(c, c->CX);
        rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - lay.reader_before), recomp_cs(k->at),
                       recomp_off(k->at, READER_RET));
        rt_add_sp(c, fl, 4);
        rt_bp_wr16(c, -6, c->AX);
        rt_bp_wr16(c, -4, c->DX);
        c->AX = 8;
        c->CX = rt_bp16(c, 8);
        c->DX = rt_bp16(c, 10);
        c->CX = add16(fl, c->CX, c->AX, 0);
        rt_bp_wr16(c, -14, c->CX);
        rt_bp_wr16(c, -12, c->DX);
        c->AX = shl16(fl, c->DI, 2);
        c->BX = rt_bp16(c, -10);
        c->CX = rt_bp16(c, -8);
        c->BX = add16(fl, c->BX, c->AX, 0);
        c->ES = c->CX;
        c->AX = rt_bp16(c, -14);
        c->DX = rt_bp16(c, -12);
        mem_wr16(c->ES, c->BX, c->AX);
        mem_wr16(c->ES, (uint16_t)(c->BX + 2), c->DX);
        c->AX = rt_bp16(c, -6);
        c->DX = rt_bp16(c, -4);
        c->AX = add16(fl, c->AX, 8, 0);
        c->DX = add16(fl, c->DX, 0, fl[FG_CF]);
        rt_bp_wr16(c, 8, add16(fl, rt_bp16(c, 8), c->AX, 0));
        c->DI = inc16(fl, c->DI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ChunkWalkCopy, chunk_walk_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_player/music_chunk_walk.inc"
#undef RECOMP_COPY
