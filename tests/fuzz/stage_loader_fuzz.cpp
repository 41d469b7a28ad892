// The second, third and fourth stages' stage loaders on any file bytes: the
// input is cut into the song, the tile-row (map) file, the spawn-schedule file
// and the MIDI block (two length bytes before each of the first three), and
// the loader of st2, st22, st3, st32, st4 or st42 (the first byte picks) reads
// them through the real C-library shims (st3 has no tile-row file).
// The routines the loader calls that are not file readers (graphics set-up,
// bank loader, object types, clears, DAC, handlers, record, craft) answer
// natively. A loader that ends the run abandons the input; one that returns
// must leave the stack as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_machine.h"
#include "tests/translated/stage_loader/stage_layout.h"

namespace {

using namespace stlw;

// One copy of the loader: its entry, DGROUP, the file names with their modes
// (0 for a file the program does not read), the routines that answer
// natively and its far variables with their DGROUP words.
struct Target {
    const char *prog;
    uint16_t seg, off, dgroup;
    uint16_t names[8];  // song, tile rows, spawn schedule, MIDI block: mode, name
    stlfig::Callee callees[12];
    Words w;
};

stlfig::Callee callee(const stlfig::Call &c) { return {c.seg, c.off}; }

// The copies of the shared copy list as the programs' figures give them.
Target target_of(const stlfig::Row &f) {
    return {f.prog, u(f.seg), u(f.off), u(f.files.dgroup),
            {u(f.song.mode), u(f.song.name), u(f.tile_map.mode), u(f.tile_map.name), u(f.events.mode),
             u(f.events.name), u(f.midi.mode), u(f.midi.name)},
            {callee(f.graphics), f.banks.loader, callee(f.object_types), callee(f.clears[0]), callee(f.clears[1]),
             callee(f.clears[2]), callee(f.clears[3]), callee(f.palette.dac), callee(f.keyboard), callee(f.tick)},
            words_of(f)};
}

// st22's loader is a copy list of its own (no DGROUP words, a record load
// and a craft set-up at its end); its values as the program's description
// gives them, as in the second stage's loader test.
const Target kSt22 = {"st22", 0x0000, 0x10EF, 0x1818,
                      {0x0B38, 0x0B3B, 0x0B8E, 0x0B91, 0x0B9C, 0x0B9F, 0x0BAE, 0x0BB1},
                      {{0x09C5, 0x1CEE}, {0x01EF, 0x000E}, {0x0371, 0x126C}, {0x0371, 0x0006}, {0x04BB, 0x0002},
                       {0x0951, 0x000A}, {0x0831, 0x101A}, {0x0CD1, 0x017E}, {0x0292, 0x000E}, {0x02D8, 0x0002},
                       {0x0000, 0x1DAD}, {0x02F6, 0x0008}},
                      {{0x1126, 0x06EC, 0x05B0, 0x0C4A, 0x0C56, 0x070E, 0x11D0}, {}, 0x16FA}};

// In the order the first input byte picks them.
const Target *targets(size_t *n) {
    static Target k[6];
    static size_t count = 0;
    if (!count) {
        for (const char *prog : {"st2", "st22", "st4", "st42", "st3", "st32"})
            k[count++] = std::strcmp(prog, "st22") ? target_of(*stlfig::figure_of(prog)) : kSt22;
    }
    *n = count;
    return k;
}

constexpr uint16_t PAL_SEG = 0x5000;
constexpr int MAX_POLLS = 4000;
const Target *g_t;

// Far routines without a file of their own: the graphics set-up hands out
// the palette (on the paragraph of the palette's own word), the rest return.
void native(CpuContext *c) {
    put_ptr(g_t->w.para(W_PALETTE), g_t->w.var[W_PALETTE], 0, PAL_SEG);
    c->AX = 1;
    c->SP = (uint16_t)(c->SP + 4);
}

// The next part of the input: a length from two bytes, then that many.
std::string take(const uint8_t *&data, size_t &size, bool last) {
    size_t n = size;
    if (!last) {
        if (size < 2) return std::string();
        n = (size_t)(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
        if (n > size) n = size;
    }
    std::string s((const char *)data, n);
    data += n;
    size -= n;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string &dir = fuzz_folder("do2stagefuzz");
    size_t n;
    const Target *k = targets(&n);
    g_t = &k[data[0] % n];
    ++data;
    --size;
    const char *files[4] = {"SONG.MID", "TILE.DAT", "EV.DAT", "MIDI.DAT"};
    for (int i = 0; i < 4; ++i) {
        const std::string part = take(data, size, i == 3);
        fuzz_write_file(dir, files[i], (const uint8_t *)part.data(), part.size());
    }
    static CpuContext c;
    fuzz_machine(&c, g_t->prog, dir, 0x7000, 0xA000, g_t->dgroup, 0xFFF0);
    // The native answers ahead of the program's own: a fresh table with them first.
    far_reset();
    for (const stlfig::Callee &k : g_t->callees)
        if (k.seg || k.off) far_register(u(k.seg), u(k.off), native, "native");
    const ModuleInfo *mod = do2_module_find(g_t->prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(g_t->prog)->register_fn();
    // Every variable on the paragraph of its own DGROUP word.
    put_words(g_t->w, c.DS);
    for (int i = 0; i < 4; ++i) {
        if (!g_t->names[2 * i]) continue;  // a file the program does not read
        fuzz_put_str(c.DS, g_t->names[2 * i], "rb");
        fuzz_put_str(c.DS, g_t->names[2 * i + 1], files[i]);
    }
    c.SS = 0x1800;
    c.SP = 0xF000;
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, g_t->seg, g_t->off) && c.SP != sp) std::abort();
    return 0;
}
