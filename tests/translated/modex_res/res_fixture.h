// Machine of the resource and text source file's tests: the loader tests'
// machine (recording wrappers in front of the real C-library shims, heap,
// stream area, game folder) with the rest of the program's C library
// behind, and each program's figures of the resource loader: where its
// variables, strings and arrays lie.
#pragma once

#include "tests/support/planar_fixture.h"
#include "tests/translated/loader/loader_test.h"

namespace res {

using namespace ldr;

constexpr uint16_t NONE = 0xFFFF;
enum Refusal { BLOCK_EXIT, BLOCK_CHAIN, BLOCK_NONE };
enum Counters { COUNT_SI, COUNT_FRAME_SI_FINAL, COUNT_FRAME };

struct Prog {
    const char *prog;
    uint16_t seg, off;
    uint16_t crt_seg, fmalloc, dos_allocmem, fopen, fread, fseek, fclose, puts, exit;
    uint16_t font8_word, font8, font16_word, font16, palette_word, palette, code_word_word, code_word;
    uint16_t code_byte_word, code_byte, stream_word, stream, font_mode, font_name;
    uint16_t arrays_seg, initial_sets, medial_sets, final_sets;
    uint16_t buffer_word, buffer, buffer_copy_word, buffer_copy, block[3];
    int refused_block;
    uint16_t chain_seg, chain_off, bank_mode, bank_name, bank_message;
    uint16_t items, item_table;
    int counters;
    uint32_t poll[4];
};

inline const Prog kProgs[] = {
    {"st1", 0x00A9, 0x0006, 0x0DBD, 0x076E, 0x0A08, 0x0404, 0x0420, 0x0792, 0x030A, 0x072A, 0x01DF, 0x0D3A, 0x305E, 0x0D3A, 0x3062, 0x0D3C, 0x263E, 0x0D3E, 0x306A, 0x0D40, 0x30CA, 0x0D4E, 0x16D0, 0x0D42, 0x0D45, 0x1B09, 0x3C4A, 0x20FC, 0x16D4, NONE, NONE, NONE, NONE, 0x516A, 0x516C, 0x516E, BLOCK_EXIT, NONE, NONE, 0x0D50, 0x0D53, 0x0D5E, 200, 0x264C, COUNT_SI, 0x0BD5, 0x0C13, 0x0C51, 0x0D9B},
    {"jex2b", 0x0092, 0x0008, 0x061A, 0x1A46, 0x3026, 0x09B2, 0x09CE, 0x201E, 0x08B8, 0x0B40, 0x03F1, 0x1142, 0x11CC, 0x1142, 0x11D0, 0x1144, 0x0FBE, 0x1146, 0x1222, 0x1148, 0x1226, 0x1156, 0x004C, 0x114A, 0x114D, 0x15B9, 0x1DA6, 0x0A7E, 0x0050, 0x1158, 0x0042, 0x1182, 0x000C, 0x3180, 0x3182, 0x3188, BLOCK_CHAIN, 0x033E, 0x0144, 0x115A, 0x115D, 0x1167, 25, 0x0FCB, COUNT_FRAME_SI_FINAL, 0x0A6C, 0x0AAF, 0x0AF0, 0x0C55},
    {"pwd", 0x05B6, 0x0008, 0x0765, 0x182C, 0x302C, 0x0798, 0x07B4, 0x1D2A, 0x069E, 0x0926, 0x01D7, 0x0C6C, 0x1048, 0x0C6C, 0x104C, 0x0C6E, 0x0F80, 0x0C70, 0x1054, 0x0C72, 0x1058, 0x0C80, 0x0004, 0x0C74, 0x0C77, 0x0D37, 0x108E, 0x0A3E, 0x0014, 0x0C82, 0x0000, 0x0CAA, 0x000E, NONE, NONE, NONE, BLOCK_NONE, NONE, NONE, 0x0C84, 0x0C87, 0x0C8F, 12, 0x0F98, COUNT_FRAME, 0x5CAC, 0x5CEF, 0x5D32, 0x5E31},
};

inline const Prog &prog(const char *name) {
    for (const Prog &p : kProgs)
        if (std::strcmp(p.prog, name) == 0) return p;
    ADD_FAILURE() << name;
    return kProgs[0];
}

// The fixed arrays' segment.
inline uint16_t arrays(const Prog &p) { return rt_seg(p.arrays_seg); }

// _dos_allocmem in front of the shim, refusing the call the test names.
inline int g_refuse_dos = -1;
inline int g_dos_count;
inline void wrap_dos_allocmem(CpuContext *c) {
    if (g_dos_count++ == g_refuse_dos) {
        const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
        mem_wr16(seg, off, 0x0123);
        c->AX = 8;
        c->SP = (uint16_t)(c->SP + 4);
        return;
    }
    s_dos_allocmem(c);
}

// The program's machine: the loader tests' wrappers, the _dos_allocmem
// wrapper, the rest of the C library, every DGROUP word of the far data
// pointing at FAR_SEG, the file names and the message in DGROUP.
inline void start_prog(CpuContext *c, const Prog &p, const char *program, void (*fakes)() = nullptr) {
    start(c, program, fakes);
    // The stack in the program's own DGROUP, above its data: the far data
    // lies where the harness keeps its stack.
    c->SS = c->DS;
    c->SP = 0xFFF0;
    g_refuse_dos = -1;
    g_dos_count = 0;
    remove_path("FN.FNT");
    remove_path("IT.BNK");
    heap_init(0x4000, 0xA000);
    const ModuleInfo *m = module(program);
    far_register(m->crt_seg, p.dos_allocmem, wrap_dos_allocmem, "_dos_allocmem");
    crt_register_shims(m->shims, m->crt_seg);
    for (uint16_t w : {p.font8_word, p.font16_word, p.palette_word, p.code_word_word, p.code_byte_word,
                       p.stream_word, p.buffer_word, p.buffer_copy_word})
        if (w != NONE) mem_wr16(c->DS, w, FAR_SEG);
    put_cstr(c->DS, p.font_mode, "rb");
    put_cstr(c->DS, p.font_name, "FN.FNT");
    put_cstr(c->DS, p.bank_mode, "rb");
    put_cstr(c->DS, p.bank_name, "IT.BNK");
    put_cstr(c->DS, p.bank_message, "no item bank");
}

// BP, SI, DI, DS, SS, CS and SP as before the call.
inline void expect_kept_regs(const CpuContext &c, uint16_t ds) {
    EXPECT_EQ(c.BP, 0xB0B0);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(c.DS, ds);
    EXPECT_EQ(c.SS, ds);
    EXPECT_EQ(c.CS, rt_seg(GH_CALLER_SEG));
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

}  // namespace res
