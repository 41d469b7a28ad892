// libFuzzer target of the prologue player's song reading: the input is a
// song (a Standard MIDI File, or anything else) that the song loader of one
// of the four prologue programs takes into the player through its real
// number readers and track chunk walk. The first input byte picks the
// program, the second the song's offset in its segment (so that chunks
// wrap). Whatever the song says, the loader must return with the stack as the
// caller left it, store a track count of at most 16 or a negative one, and
// write nothing in the far data segment besides the three track tables, the
// track count, the division and g_music_cur_pos. libFuzzer's -timeout catches
// a song that keeps the loader going.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/music_fuzz.h"
#include "tests/translated/music_prologue/music_pro_loader_figures.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// The loader's copies as their figures give them.
using namespace mprldr;

constexpr uint16_t SONG_SEG = 0x6000;
constexpr uint8_t MARK = 0xA5;
// The far data the check looks at: every place of the player lies below it.
constexpr uint32_t FAR_CHECKED = 0x1000;

bool written_by_loader(const MusicProState *ms, uint16_t off) {
    const MusicFuzzPlace places[] = {{ms->track_pos, 4 * MUSIC_TRACKS}, {ms->next_time, 4 * MUSIC_TRACKS},
                                     {ms->track_status, MUSIC_TRACKS},  {ms->track_count, 2},
                                     {ms->division, 2},                 {ms->cur_pos, 4}};
    return music_fuzz_in(places, off);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const LoaderFigures &ld = kLoaders[data[0] % (sizeof kLoaders / sizeof kLoaders[0])];
    const uint16_t song_off = (uint16_t)(data[1] << 8);
    data += 2;
    size -= 2;
    if (size > 0x10000) size = 0x10000;

    CpuContext c;
    music_fuzz_machine(ld.prog, &c);
    const MusicProState *ms = music_pro_state_find(ld.prog);
    if (!ms) std::abort();
    const uint16_t far = music_pro_far_seg(ms);
    music_fuzz_mark_far(&c, far, FAR_CHECKED, MARK);
    for (uint16_t w : ld.word) mem_wr16(c.DS, w, far);
    for (size_t i = 0; i < size; ++i) ram[mem_linear(SONG_SEG, (uint16_t)(song_off + i))] = data[i];

    music_fuzz_load(&c, ld.seg, ld.off, SONG_SEG, song_off);

    const int16_t count = (int16_t)mem_rd16(far, ms->track_count);
    if (count > MUSIC_TRACKS) std::abort();
    music_fuzz_check_far(&c, far, FAR_CHECKED, MARK, [&](uint16_t at) { return written_by_loader(ms, at); });
    return 0;
}
