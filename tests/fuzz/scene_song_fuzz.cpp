// libFuzzer target of the scene start-ups' song reading: the input is the
// song file a scene program reads, unscrambles with the key it derives from
// the file and hands to play-song. The first input byte picks the program;
// the rest is the file. The graphics set-up, the loaders, the handler
// installers, the sound set-up and play-song are native stand-ins, so the
// file's bytes meet only the start-up's own read, key check and unscrambling.
// Whatever the file holds, the start-up must return with the stack as the
// caller left it and write nothing past its song buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_machine.h"
#include "tests/translated/scenes/scene_startup_rows.h"

namespace {

using Row = SceneStartupRow;
const auto &kRows = kSceneStartupFigures;

// Each DGROUP word the start-up reaches far data through holds a paragraph
// of its own, 100h apart from FAR on, the variable on its word's paragraph,
// as the start-up tests lay them out.
constexpr uint16_t FAR = 0x6000;
uint16_t g_word[16], g_words;
uint16_t para(uint16_t word) {
    for (uint16_t i = 0; i < g_words; ++i)
        if (g_word[i] == word) return (uint16_t)(FAR + 0x100 * i);
    if (g_words == 16) std::abort();
    g_word[g_words] = word;
    return (uint16_t)(FAR + 0x100 * g_words++);
}
constexpr uint16_t STACK_TOP = 0xF000;

void stand_in(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

const Row *g_row;
void register_stand_ins() {
    for (int i = 0; i < g_row->count; ++i) {
        const SceneStep &s = g_row->steps[i];
        if (s.kind == STEP_GFX || s.kind == STEP_BANK || s.kind == STEP_PALETTE || s.kind == STEP_DAC ||
            s.kind == STEP_CALL || s.kind == STEP_SOUND || s.kind == STEP_PLAY)
            far_register(s.seg, s.off, stand_in, "stand-in");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const Row &r = kRows[data[0] % (sizeof kSceneStartupFigures / sizeof kSceneStartupFigures[0])];
    static const std::string folder = fuzz_folder("scene_song");
    fuzz_write_file(folder, "JM.SNG", data + 1, size - 1);

    CpuContext c;
    g_row = &r;
    fuzz_machine(&c, r.prog, folder, 0x3000, 0x9000, do2_module_find(r.prog)->dgroup, STACK_TOP, register_stand_ins);
    uint16_t n = 0;
    g_words = 0;
    for (int i = 0; i < r.count; ++i) {
        const SceneStep &s = r.steps[i];
        if (s.kind == STEP_IF_SET || s.kind == STEP_PALETTE || s.kind == STEP_DAC || s.kind == STEP_SOUND ||
            s.kind == STEP_LOOP)
            mem_wr16(c.DS, s.kind == STEP_PALETTE ? s.b : s.a, para(s.kind == STEP_PALETTE ? s.b : s.a));
        if (s.kind == STEP_IF_SET) mem_wr16(para(s.a), s.b, 1);
        if (s.kind == STEP_OPEN) {
            fuzz_put_str(c.DS, s.a, "JM.SNG");
            fuzz_put_str(c.DS, s.b, "rb");
        }
        if (s.kind == STEP_UNSCRAMBLE) n = s.a;
    }
    for (uint16_t w : {r.song_word, r.stream_word, r.flag_word})
        if (w) mem_wr16(c.DS, w, para(w));
    if (r.array_word) mem_wr16(c.DS, r.array_word, rt_seg(r.array_seg));
    // A fixed array is followed by a marker that the start-up must leave alone.
    if (!r.song_word) mem_wr8(rt_seg(r.array_seg), (uint16_t)(r.array_off + n), 0xA5);
    if (!fuzz_call(&c, r.seg, r.off)) std::abort();
    if (c.SP != STACK_TOP) std::abort();
    if (!r.song_word && mem_rd8(rt_seg(r.array_seg), (uint16_t)(r.array_off + n)) != 0xA5) std::abort();
    return 0;
}
