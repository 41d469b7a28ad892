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

namespace {

struct Target {
    const char *prog;
    uint16_t off, far_seg, dgroup;
    uint16_t song_mode, song_name, tile_mode, tile_name, ev_mode, ev_name, midi_mode, midi_name;
    uint16_t palette_var;
    uint16_t callees[12][2];
    uint16_t words[7];
};

const Target kTargets[] = {
    {"st2", 0x1459, 0x1684, 0x1799, 0x0B36, 0x0B39, 0x0B8C, 0x0B8F, 0x0B9A, 0x0B9D, 0x0BAC, 0x0BAF, 0x070E,
     {{0x094F, 0x1CEA}, {0x0208, 0x0006}, {0x0386, 0x139E}, {0x0386, 0x000A}, {0x04E3, 0x0004}, {0x08DB, 0x0006},
      {0x07B4, 0x10B0}, {0x0C5B, 0x017A}, {0x02AB, 0x0006}, {0x02F0, 0x000A}, {0, 0}, {0, 0}},
     {0x0B34, 0x0B44, 0x0B54, 0x0B8A, 0x0B98, 0x0BB8, 0x0BBA}},
    {"st22", 0x10EF, 0x16FA, 0x1818, 0x0B38, 0x0B3B, 0x0B8E, 0x0B91, 0x0B9C, 0x0B9F, 0x0BAE, 0x0BB1, 0x070E,
     {{0x09C5, 0x1CEE}, {0x01EF, 0x000E}, {0x0371, 0x126C}, {0x0371, 0x0006}, {0x04BB, 0x0002}, {0x0951, 0x000A},
      {0x0831, 0x101A}, {0x0CD1, 0x017E}, {0x0292, 0x000E}, {0x02D8, 0x0002}, {0x0000, 0x1DAD}, {0x02F6, 0x0008}},
     {}},
    {"st4", 0x0E92, 0x16F5, 0x1813, 0x0B2C, 0x0B2F, 0x0B76, 0x0B79, 0x0B84, 0x0B87, 0x0B98, 0x0B9B, 0x070E,
     {{0x09C0, 0x1CEC}, {0x01AA, 0x000C}, {0x0323, 0x1204}, {0x0323, 0x000E}, {0x0466, 0x000A}, {0x094D, 0x000C},
      {0x083B, 0x0F3B}, {0x0CCC, 0x017C}, {0x024D, 0x000C}, {0x0293, 0x0000}, {0, 0}, {0, 0}},
     {0x0B2A, 0x0B3A, 0x0B40, 0x0B74, 0x0B82, 0x0B96, 0x0BA4}},
    {"st42", 0x0E27, 0x1671, 0x1785, 0x0B2C, 0x0B2F, 0x0B70, 0x0B73, 0, 0, 0x0B80, 0x0B83, 0x070E,
     {{0x093C, 0x1CF2}, {0x01BB, 0x0004}, {0x0473, 0x000C}, {0x08CA, 0x0002}, {0x0840, 0x06B1}, {0x0C49, 0x0172},
      {0x025E, 0x0004}, {0x02A3, 0x0008}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
     {0x0B2A, 0x0B3A, 0x0B40, 0x0B6E, 0x0B7C, 0x0B7E, 0}},
    {"st3", 0x0DF8, 0x1649, 0x175D, 0x0B42, 0x0B45, 0, 0, 0x0B8E, 0x0B91, 0x0BA4, 0x0BA7, 0x070C,
     {{0x091B, 0x1CE8}, {0x01ED, 0x0002}, {0x06E7, 0x12B0}, {0x06E7, 0x0008}, {0x040F, 0x0008}, {0x08A8, 0x0008},
      {0x02E1, 0x1113}, {0x0C27, 0x0178}, {0x027C, 0x0004}, {0x02C1, 0x0008}, {0, 0}, {0, 0}},
     {0x0B40, 0x0B50, 0x0B56, 0x0B8C, 0x0BA0, 0x0BA2}},
    {"st32", 0x135F, 0x1789, 0x189D, 0x0B34, 0x0B37, 0x0B88, 0x0B8B, 0x0B96, 0x0B99, 0x0BAC, 0x0BAF, 0x070E,
     {{0x0A54, 0x1CEC}, {0x0214, 0x0004}, {0x0390, 0x120D}, {0x0390, 0x000E}, {0x04D4, 0x0004}, {0x09E1, 0x000C},
      {0x08AC, 0x1196}, {0x0D60, 0x017C}, {0x02B7, 0x0004}, {0x02FE, 0x0000}, {0, 0}, {0, 0}},
     {0x0B32, 0x0B42, 0x0B48, 0x0B86, 0x0B94, 0x0BA8, 0x0BAA}},
};

constexpr uint16_t PAL_SEG = 0x5000;
constexpr int MAX_POLLS = 4000;
const Target *g_t;

// Far routines without a file of their own: the graphics set-up hands out
// the palette, the rest return.
void native(CpuContext *c) {
    mem_wr16(rt_seg(g_t->far_seg), g_t->palette_var, 0);
    mem_wr16(rt_seg(g_t->far_seg), (uint16_t)(g_t->palette_var + 2), PAL_SEG);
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
    g_t = &kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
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
    for (const auto &k : g_t->callees)
        if (k[0] || k[1]) far_register(k[0], k[1], native, "native");
    const ModuleInfo *mod = do2_module_find(g_t->prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(g_t->prog)->register_fn();
    for (uint16_t w : g_t->words)
        if (w) mem_wr16(c.DS, w, rt_seg(g_t->far_seg));
    const uint16_t names[8] = {g_t->song_mode, g_t->song_name, g_t->tile_mode, g_t->tile_name,
                               g_t->ev_mode,   g_t->ev_name,   g_t->midi_mode, g_t->midi_name};
    for (int i = 0; i < 4; ++i) {
        if (!names[2 * i]) continue;  // a file the program does not read
        fuzz_put_str(c.DS, names[2 * i], "rb");
        fuzz_put_str(c.DS, names[2 * i + 1], files[i]);
    }
    c.SS = 0x1800;
    c.SP = 0xF000;
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, 0x0000, g_t->off) && c.SP != sp) std::abort();
    return 0;
}
