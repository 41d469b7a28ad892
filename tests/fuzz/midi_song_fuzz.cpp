// libFuzzer target of the music player's song reading: the input is a song
// (a Standard MIDI File, or anything else) that the MIDI file header loader
// of a scene, a stage and the first stage's program takes into the player
// through its real number readers and track chunk walk. The first input
// byte picks the program (and with its top bit makes the input the bytes
// the song reader loaded), the second the song's offset in its segment (so
// that chunks wrap). Whatever the song says, the loader must return with the
// stack as the caller left it, store a track count of at most 16 or a
// negative one, and write nothing in the far data segment besides the track
// arrays, the track count, the division and g_music_cur_pos. libFuzzer's
// -timeout catches a song that keeps the loader going.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/music_fuzz.h"
#include "tests/translated/music_player/music_figures.h"
#include "translated/loader/loader.h"

namespace {

using namespace mus;

const char *const kPrograms[] = {"tit", "st4", "st1", "st5"};
constexpr uint16_t SONG_SEG = 0x6000;
constexpr uint8_t MARK = 0xA5;

template <class Row, size_t N>
const Row &row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    std::abort();
}

bool written_by_loader(const MusicState *ms, uint16_t off) {
    const MusicFuzzPlace places[] = {{ms->track.pos, 4 * MUSIC_TRACKS}, {ms->track.next_time, 4 * MUSIC_TRACKS},
                                     {ms->track.status, MUSIC_TRACKS},  {ms->track_count, 2},
                                     {ms->division, 2},                 {ms->cur_pos, 4}};
    return music_fuzz_in(places, off);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const char *prog = kPrograms[data[0] % 4];
    const bool loaded = data[0] & 0x80;
    const uint16_t song_off = (uint16_t)(data[1] << 8);
    data += 2;
    size -= 2;
    if (size > 0x10000) size = 0x10000;

    CpuContext c;
    const MusicState *ms = music_fuzz_start(prog, &c);
    // The loader's copy values as the programs' figures give them.
    const HeaderFigures &ld = row(kHeaderFigures, prog);
    const uint16_t far = music_far_seg(ms);
    music_fuzz_mark_far(&c, far, 0x10000, MARK);
    for (uint16_t w : ld.w)
        if (w) mem_wr16(c.DS, w, far);
    mem_wr16(c.DS, row(kVlqFigures, prog).word, far);
    for (size_t i = 0; i < size; ++i) ram[mem_linear(SONG_SEG, (uint16_t)(song_off + i))] = data[i];
    // With the first byte's top bit the input is the song its reader loaded,
    // and the readers take nothing past it.
    song_loads_forget();
    if (loaded) song_loaded(SONG_SEG, song_off, (uint32_t)size);

    music_fuzz_load(&c, ld.seg, ld.off, SONG_SEG, song_off);

    const int16_t count = (int16_t)mem_rd16(far, ms->track_count);
    if (count > MUSIC_TRACKS) std::abort();
    music_fuzz_check_far(&c, far, 0x10000, MARK, [&](uint16_t at) { return written_by_loader(ms, at); });
    return 0;
}
