// The MIDI file header loader: takes a Standard MIDI File held whole in guest
// memory (its far address the one argument) into the player's state. It
// zeroes g_music_time and g_music_cur_track, reads the header length (song
// + 4), the track count (song + 10) and the division (song + 12), has the
// track chunk walk record where the data of each track chunk behind the header
// begins, and then reads each track's first delta time into
// MusicTrack.next_time and the byte behind it into MusicTrack.status, leaving
// the track's position on that byte and g_music_cur_pos on the last track's
// entry.
//
// The loader's own steps read neither tag nor format word, trust the
// lengths, and move a position by its offset word alone. The track arrays have room for MUSIC_TRACKS
// tracks: a count from 17 to 7FFFh is taken as 16, both where it is stored
// and where it is passed on, so the walk, the track advance and the event
// reader see at most 16 tracks. A count of 8000h or more is negative in every
// signed test and loads no track, as read; such a song, like one of no
// track, is a song that does not play, and its file is named once
// (music_has_tracks). So is a song whose chunks do not fit the bytes the song
// reader loaded (music_chunks_fit), or whose division is 0
// (music_division_given): it is named once and stored with a count of 0; its
// division is stored as read. No byte past those the song
// reader loaded is read (the readers take such bytes as 0): a track whose
// data begin past them gets the running status 2Fh of an ended track. The
// song's address tells the bound which load is its own (song_started): a
// song in a buffer no reader recorded is read as it stands.
//
// The prologue programs carry the same loader (music_pro_loader.inc) with
// their own places and farther callees.
#include "translated/loader/loader.h"
#include "translated/music_player/music_player.h"
#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_decls.h"

namespace {

// A copy reaches its places through one of the two builds' state records:
// the player's (ms, with its six DGROUP words from w0 on) or the prologue
// build's (pro, whose record holds the words).
struct HeaderCopy {
    RecompAt at;
    const MusicState *ms;
    const MusicProState *pro;
    uint16_t w0;  // the first of six consecutive DGROUP words (player build)
    uint8_t saves = MUSIC_SAVES_SI;  // MusicSaves of a prologue-family row
};

// The DGROUP words, by their use.
enum { W_CUR_POS, W_COUNT, W_DIVISION, W_NEXT_TIME, W_STATUS, W_COUNT_TEST, W_WORDS };

// What the loader reaches, from whichever record the copy has.
struct LoaderPlaces {
    uint16_t time, cur_track;              // DS offsets of g_music_time and g_music_cur_track
    uint16_t far_seg;                      // FarDataSegment paragraph (absolute)
    uint16_t track_count, division, cur_pos, next_time, status, pos;  // far offsets
    uint16_t word[W_WORDS];                // DGROUP words, by use
    uint16_t read32, read16, walk, vlq;    // the callees, back from the entry
};

// The callees lie before the loader in its code segment: four-byte reader,
// two-byte reader, chunk walk, variable-length reader. The bonus build
// (jex2b, vis1) has its readers and walk elsewhere; the prologue build has
// longer routines between them.
constexpr uint16_t PLAYER_CALLEES[4] = {0x18A, 0x1C6, 0x130, 0xAA};
constexpr uint16_t BONUS_CALLEES[4] = {0x182, 0x1BC, 0x124, 0xAA};
constexpr uint16_t PROLOGUE_CALLEES[4] = {0x1B8, 0x201, 0x14E, 0xC7};
constexpr uint16_t CODE_ENTRY_CALLEES[4] = {0x1B2, 0x1F7, 0x144, 0xC7};

LoaderPlaces places_of(const HeaderCopy *k) {
    LoaderPlaces p;
    const uint16_t *callees;
    if (k->ms) {
        const MusicState *ms = k->ms;
        p = {music_time(ms), music_cur_track(ms), music_far_seg(ms), ms->track_count, ms->division, ms->cur_pos,
             ms->track.next_time, ms->track.status, ms->track.pos, {}, 0, 0, 0, 0};
        for (int w = 0; w < W_WORDS; ++w) p.word[w] = (uint16_t)(k->w0 + 2 * w);
        callees = ms->build == MUSIC_B ? BONUS_CALLEES : PLAYER_CALLEES;
    } else {
        const MusicProState *ms = k->pro;
        p = {ms->time, ms->cur_track, music_pro_far_seg(ms), ms->track_count, ms->division, ms->cur_pos,
             ms->next_time, ms->track_status, ms->track_pos, {}, 0, 0, 0, 0};
        static_assert(MPW_LOAD_TRACK_COUNT == MPW_CUR_POS + W_COUNT && MPW_LOAD_DIVISION == MPW_CUR_POS + W_DIVISION &&
                          MPW_LOAD_TRACK_TIME == MPW_CUR_POS + W_NEXT_TIME &&
                          MPW_LOAD_TRACK_STATUS == MPW_CUR_POS + W_STATUS &&
                          MPW_LOAD_TRACK_COUNT_2 == MPW_CUR_POS + W_COUNT_TEST,
                      "the loader's words follow one another in MusicProWord");
        for (int w = 0; w < W_WORDS; ++w) p.word[w] = ms->word[MPW_CUR_POS + w];
        callees = k->saves == MUSIC_SAVES_SI_DI ? CODE_ENTRY_CALLEES : PROLOGUE_CALLEES;
    }
    p.read32 = callees[0];
    p.read16 = callees[1];
    p.walk = callees[2];
    p.vlq = callees[3];
    return p;
}

// Return offsets of its calls and its loop's closing jump, from the entry.
constexpr uint16_t RET_LENGTH = 0x2C, RET_COUNT = 0x47, RET_DIVISION = 0x64, RET_WALK = 0x92, RET_DELTA = 0xBB;
constexpr uint16_t LOOP = 0xF3;
constexpr uint8_t END_OF_TRACK = 0x2F;

uint16_t far_word(const CpuContext *c, const LoaderPlaces &p, int w) { return mem_rd16(c->DS, p.word[w]); }

// Pushes the song's far address advanced by `field` and calls a reader.
// The code-entry build saves DI as well: every later offset lies one byte on.
uint16_t shifted(const HeaderCopy *k, uint16_t off) { return (uint16_t)(off + (k->saves == MUSIC_SAVES_SI_DI ? 1 : 0)); }

void read_field(CpuContext *c, uint8_t *fl, const HeaderCopy *k, uint16_t field, uint16_t before, uint16_t ret) {
    c->AX = field;
    c->CX = add16(fl, rt_bp16(c, 6), c->AX, 0);
    c->DX = rt_bp16(c, 8);
    push16(c, c->DX);
    push16(c, c->CX);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - before), recomp_cs(k->at),
                   recomp_off(k->at, shifted(k, ret)));
    rt_add_sp(c, fl, 4);
}

void header_body(CpuContext *c, const HeaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const LoaderPlaces p = places_of(k);
    const RtSaves saves = (RtSaves)music_saves_regs(k->saves);
    rt_enter(c, fl, 6, saves);
    // Arguments: the song's offset [BP+6], moved past the header in place,
    // and segment [BP+8]. Locals: the header length [BP-4], [BP-2].
    song_started(rt_bp16(c, 8), rt_bp16(c, 6));
    mem_wr16(c->DS, p.time, 0);
    mem_wr16(c->DS, (uint16_t)(p.time + 2), 0);
    mem_wr16(c->DS, p.cur_track, 0);

    read_field(c, fl, k, 4, p.read32, RET_LENGTH);
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);

    read_field(c, fl, k, 10, p.read16, RET_COUNT);
    if (!music_has_tracks(c->AX))
        music_note_trackless(c->AX);
    else if (!music_chunks_fit(rt_bp16(c, 8), rt_bp16(c, 6), (uint32_t)rt_bp16(c, -2) << 16 | rt_bp16(c, -4), c->AX) ||
             !music_division_given(rt_bp16(c, 8), rt_bp16(c, 6)))
        c->AX = 0;  // a song that does not play, as one of no track
    if ((int16_t)c->AX > MUSIC_TRACKS) c->AX = MUSIC_TRACKS;
    c->ES = far_word(c, p, W_COUNT);
    mem_wr16(c->ES, p.track_count, c->AX);

    read_field(c, fl, k, 12, p.read16, RET_DIVISION);
    c->ES = far_word(c, p, W_DIVISION);
    mem_wr16(c->ES, p.division, c->AX);

    // Past the header: only the low word of length + 8 moves the offset.
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
    c->AX = add16(fl, c->AX, 8, 0);
    c->DX = add16(fl, c->DX, 0, fl[FG_CF]);
    rt_bp_wr16(c, 6, add16(fl, rt_bp16(c, 6), c->AX, 0));

    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    c->ES = far_word(c, p, W_COUNT);
    push16(c, mem_rd16(c->ES, p.track_count));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - p.walk), recomp_cs(k->at),
                   recomp_off(k->at, shifted(k, RET_WALK)));
    rt_add_sp(c, fl, 6);

    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        c->ES = far_word(c, p, W_COUNT_TEST);
        cmp16(fl, c->SI, mem_rd16(c->ES, p.track_count));
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, shifted(k, LOOP)));
        // g_music_cur_pos = the track's MusicTrack.pos entry.
        c->AX = shl16(fl, c->SI, 2);
        c->DX = p.far_seg;
        c->CX = c->AX;
        c->CX = add16(fl, c->CX, p.pos, 0);
        c->ES = far_word(c, p, W_CUR_POS);
        mem_wr16(c->ES, p.cur_pos, c->CX);
        mem_wr16(c->ES, (uint16_t)(p.cur_pos + 2), c->DX);
        // The first delta time.
        rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - p.vlq), recomp_cs(k->at),
                       recomp_off(k->at, shifted(k, RET_DELTA)));
        c->BX = shl16(fl, c->SI, 2);
        c->ES = far_word(c, p, W_NEXT_TIME);
        mem_wr16(c->ES, (uint16_t)(p.next_time + c->BX), c->AX);
        mem_wr16(c->ES, (uint16_t)(p.next_time + c->BX + 2), c->DX);
        // The byte behind it, through g_music_cur_pos and the entry it designates.
        c->ES = far_word(c, p, W_CUR_POS);
        uint16_t seg = c->ES;
        c->BX = mem_rd16(seg, p.cur_pos);
        c->ES = mem_rd16(seg, (uint16_t)(p.cur_pos + 2));
        seg = c->ES;
        const uint16_t entry = c->BX;
        c->BX = mem_rd16(seg, entry);
        c->ES = mem_rd16(seg, (uint16_t)(entry + 2));
        // A track that begins past the song's loaded bytes reads as ended.
        set_lo8(c->AX, song_bytes_loaded(c->ES, c->BX, 1) ? mem_rd8(c->ES, c->BX) : END_OF_TRACK);
        c->ES = far_word(c, p, W_STATUS);
        mem_wr8(c->ES, (uint16_t)(p.status + c->SI), lo8(c->AX));
        c->SI = inc16(fl, c->SI);
    }
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(HeaderCopy, header_body, prog, seg, off, &music_state_##prog, nullptr, __VA_ARGS__)
#include "translated/music_player/music_header.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(HeaderCopy, header_body, prog, seg, off, nullptr, &music_pro_state_##prog, 0, __VA_ARGS__)
#include "translated/music_prologue/music_pro_loader.inc"
#undef RECOMP_COPY
