// The picture-bank loaders of every build, run the way their programs run
// them: the program's own C-library bindings answer through the real shims
// on a game folder the test writes, the banks come from the bank fixture
// builders, and every far call the loader makes is logged with its return
// address.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "runtime/runner.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"

namespace {

// ---- the copy rows, read from the copy lists themselves ---------------------------------

enum Build { PB_TESTED, PB_UNTESTED, PB_PROLOGUE, PB_SIX };

struct Row {
    const char *prog;
    uint16_t seg, off;
    Build build;
    uint16_t crt, sprintf_, fopen, fseek, fread, fmalloc, rewind, puts, exit, fclose, ffree;
    uint16_t dgroup, format, mode, message;
    uint16_t file_word, palette_word, buffer_word, file_far, palette_far, buffer_far, unpacker;
};

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, build, crt, spr, fop, fsk, frd, fma, rew, pts, ext, fcl, ffr, dg, fmt, mode, \
                    msg, fw, pw, bw, ff, pf, bf, unp, ufn)                                                              \
    {#prog, 0x##seg, 0x##off, build, crt, spr, fop, fsk, frd, fma, rew, pts, ext, fcl, ffr, dg, fmt, mode, msg, fw, pw, bw, ff, pf, bf, unp},
#include "tests/translated/loader/figures/picture_bank.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, fcl, ffr, dg, fmt, mode, fw, pw, bw, ff, pf, \
                    bf, unp, ufn)                                                                                             \
    {#prog, 0x##seg, 0x##off, PB_PROLOGUE, crt, spr, fop, fsk, frd, fma, rew, 0, 0, fcl, ffr, dg, fmt, mode, 0, fw, pw, bw, ff, pf, bf, unp},
#include "tests/translated/loader/figures/picture_bank_pro.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, ext, fcl, dg, fmt, mode, fw, pw, ff, pf) \
    {#prog, 0x##seg, 0x##off, PB_SIX, crt, spr, fop, fsk, frd, fma, rew, 0, ext, fcl, 0, dg, fmt, mode, 0, fw, pw, 0, ff, pf, 0, 0},
#include "tests/translated/loader/figures/picture_bank6.inc"
#undef RECOMP_COPY
};

// The loops' poll addresses (image-linear) and the return offsets of the
// calls as the programs' own code places them.
struct PollRow {
    const char *prog;
    uint16_t seg, off;
    uint32_t polls[3];
};

const PollRow kPolls[] = {
    {"st2", 0x0208, 0x0006, {0x021D9, 0x02314, 0x024A3}},   {"st22", 0x01EF, 0x000E, {0x02051, 0x0218C, 0x0231B}},
    {"st32", 0x0214, 0x0004, {0x02297, 0x023D2, 0x02561}},  {"st3", 0x01ED, 0x0002, {0x02025, 0x02160, 0x022EF}},
    {"st42", 0x01BB, 0x0004, {0x01D07, 0x01E42, 0x01FD1}},  {"st4", 0x01AA, 0x000C, {0x01BFF, 0x01D3A, 0x01EC9}},
    {"st62", 0x01B4, 0x000C, {0x01C9F, 0x01DDA, 0x01F69}},  {"st63", 0x0200, 0x0002, {0x02155, 0x02290, 0x0241F}},
    {"st6", 0x01EA, 0x000C, {0x01FFF, 0x0213A, 0x022C9}},   {"epil", 0x02B5, 0x000C, {0x02CAF, 0x02DEA, 0x02F79}},
    {"vis2", 0x0151, 0x0008, {0x0166B, 0x017A6, 0x01935}},  {"vis4", 0x01B6, 0x0000, {0x01CB3, 0x01DEE, 0x01F7D}},
    {"vis5", 0x012A, 0x0004, {0x013F7, 0x01532, 0x016C1}},  {"ove", 0x0054, 0x0008, {0x0069B, 0x007D6, 0x0091A}},
    {"score", 0x00F5, 0x0000, {0x010A3, 0x011DE, 0x01322}}, {"so", 0x0167, 0x0006, {0x017C9, 0x01904, 0x01A48}},
    {"st5", 0x01CF, 0x0002, {0x01E45, 0x01F80, 0x020C4}},   {"tit", 0x001F, 0x000E, {0x00351, 0x0048C, 0x005D0}},
    {"vis1", 0x0095, 0x0000, {0x00AA3, 0x00BDE, 0x00D22}},  {"pro3", 0x05F7, 0x0000, {0x060C1, 0, 0x06241}},
    {"pro4", 0x0833, 0x0000, {0x08481, 0, 0x08601}},        {"ove", 0x0054, 0x0410, {0x00A63, 0x00B9E, 0x00D75}},
    {"score", 0x00F5, 0x0408, {0x0146B, 0x015A6, 0x0177D}}, {"so", 0x0167, 0x040E, {0x01B91, 0x01CCC, 0x01EA3}},
    {"st5", 0x01CF, 0x040A, {0x0220D, 0x02348, 0x0251F}},   {"tit", 0x001F, 0x0416, {0x00719, 0x00854, 0x00A2B}},
    // The stage-start program's builds lie at the game-over program's offsets
    // of its own segment 0054h; their polls follow the same distances.
    {"start", 0x0054, 0x0008, {0x0069B, 0x007D6, 0x0091A}}, {"start", 0x0054, 0x0410, {0x00A63, 0x00B9E, 0x00D75}},
};

struct Ret {
    const char *callee;
    uint16_t delta;
};

// One bank of one item, raw or packed: the calls of each build in order.
const std::vector<Ret> kTestedRaw = {{"sprintf", 0x24}, {"fopen", 0x3C},    {"fseek", 0x6B},   {"fread", 0x90},
                                     {"_fmalloc", 0x9E}, {"_fmalloc", 0xB3}, {"fseek", 0xE5},   {"fread", 0x11C},
                                     {"fread", 0x148},   {"rewind", 0x169},  {"fread", 0x18F},  {"_fmalloc", 0x2D9},
                                     {"fread", 0x39E},   {"fclose", 0x436},  {"_ffree", 0x444}};
const std::vector<Ret> kTestedPacked = {{"sprintf", 0x24}, {"fopen", 0x3C},    {"fseek", 0x6B},  {"fread", 0x90},
                                        {"_fmalloc", 0x9E}, {"_fmalloc", 0xB3}, {"fseek", 0xE5},  {"fread", 0x11C},
                                        {"fread", 0x148},   {"rewind", 0x169},  {"fread", 0x18F}, {"_fmalloc", 0x2D9},
                                        {"fread", 0x3DA},   {"unpacker", 0x412}, {"fclose", 0x436}, {"_ffree", 0x444}};
const std::vector<Ret> kUntestedPacked = {{"sprintf", 0x24}, {"fopen", 0x3C},    {"fseek", 0x6B},  {"fread", 0x90},
                                          {"_fmalloc", 0x9E}, {"_fmalloc", 0xB3}, {"fseek", 0xE5},  {"fread", 0x11C},
                                          {"fread", 0x148},   {"rewind", 0x169},  {"fread", 0x18F}, {"_fmalloc", 0x2D9},
                                          {"fread", 0x38F},   {"unpacker", 0x3C7}, {"fclose", 0x3EB}, {"_ffree", 0x3F9}};
const std::vector<Ret> kUntestedRaw = {{"sprintf", 0x24}, {"fopen", 0x3C},    {"fseek", 0x6B},  {"fread", 0x90},
                                       {"_fmalloc", 0x9E}, {"_fmalloc", 0xB3}, {"fseek", 0xE5},  {"fread", 0x11C},
                                       {"fread", 0x148},   {"rewind", 0x169},  {"fread", 0x18F}, {"_fmalloc", 0x2D9},
                                       {"fread", 0x353},   {"fclose", 0x3EB},  {"_ffree", 0x3F9}};
const std::vector<Ret> kProloguePacked = {{"sprintf", 0x23}, {"fopen", 0x3A},    {"fseek", 0x69},  {"fread", 0x8E},
                                          {"_fmalloc", 0x9C}, {"_fmalloc", 0xB1}, {"fseek", 0xE3},  {"fread", 0x11A},
                                          {"fread", 0x146},   {"rewind", 0x167},  {"fread", 0x193}, {"_fmalloc", 0x1DC},
                                          {"fread", 0x28E},   {"unpacker", 0x2C6}, {"fclose", 0x2EA}, {"_ffree", 0x2F8}};
const std::vector<Ret> kProloguRaw = {{"sprintf", 0x23}, {"fopen", 0x3A},    {"fseek", 0x69},  {"fread", 0x8E},
                                      {"_fmalloc", 0x9C}, {"_fmalloc", 0xB1}, {"fseek", 0xE3},  {"fread", 0x11A},
                                      {"fread", 0x146},   {"rewind", 0x167},  {"fread", 0x193}, {"_fmalloc", 0x1DC},
                                      {"fread", 0x252},   {"fclose", 0x2EA},  {"_ffree", 0x2F8}};
const std::vector<Ret> kSixRaw = {{"sprintf", 0x24}, {"fopen", 0x3C},  {"fseek", 0x6B},    {"fread", 0x90},
                                  {"_fmalloc", 0x9F}, {"fseek", 0xD1},  {"fread", 0x108},   {"rewind", 0x129},
                                  {"fread", 0x14F},   {"_fmalloc", 0x2B6}, {"fread", 0x34C}, {"fclose", 0x43E}};
const std::vector<Ret> kSixStored = {{"sprintf", 0x24}, {"fopen", 0x3C},  {"fseek", 0x6B},    {"fread", 0x90},
                                     {"_fmalloc", 0x9F}, {"fseek", 0xD1},  {"fread", 0x108},   {"rewind", 0x129},
                                     {"fread", 0x14F},   {"_fmalloc", 0x36E}, {"fread", 0x41A}, {"fclose", 0x43E}};

// ---- the machine of one load -------------------------------------------------------------

// Guest layout: the program's DGROUP holds DS, SS and the stack; the far
// variables live in FAR_SEG; the palette buffer and the drawing buffer have
// blocks of their own below the heap.
constexpr uint16_t FAR_SEG = 0x9000;     // absolute
constexpr uint16_t PAL_SEG = 0x8F00;     // absolute: the program's palette buffer
constexpr uint16_t DRAW_SEG = 0x7F00;    // absolute: the 64000-byte drawing buffer
constexpr uint16_t HEAP_FIRST = 0x3200, HEAP_END = 0x7F00;
constexpr uint16_t BANK_VAR = 0x0040;    // far offset of the caller's bank variable in FAR_SEG
constexpr uint16_t NAME_OFF = 0xE000;    // DGROUP offset of the bank's name
constexpr uint16_t STACK_TOP = 0xF800;

struct LoggedCall {
    std::string callee;
    uint16_t ret_seg, ret_off;
    uint16_t args[8];
};

std::vector<LoggedCall> g_log;
const Row *g_row;

// Whether an offset of the loader's segment lies in the loader's own code:
// from its entry up to the unpacker that follows it.
bool in_loader(uint16_t off) { return off >= g_row->off && (g_row->unpacker == 0 || off < g_row->unpacker); }

const char *callee_name(uint16_t rel_seg, uint16_t off) {
    if (rel_seg == g_row->crt)
        for (const ShimRef *r = do2_module_find(g_row->prog)->shims; r->name; ++r)
            if (r->offset == off) return r->name;
    if (rel_seg == g_row->seg && off == g_row->unpacker) return "unpacker";
    return "?";
}

void log_call(CpuContext *c, uint16_t rel_seg, uint16_t off, const char *) {
    LoggedCall k;
    k.callee = callee_name(rel_seg, off);
    k.ret_off = mem_rd16(c->SS, c->SP);
    k.ret_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
    if (k.ret_seg == rt_seg(GH_CALLER_SEG) && k.ret_off == GH_CALLER_OFF) return;  // the test's own call
    // Only the loader's own calls: the unpacker's calls to the C library return into its own code.
    if (k.ret_seg == rt_seg(g_row->seg) && !in_loader(k.ret_off)) return;
    for (int i = 0; i < 8; ++i) k.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_log.push_back(k);
}

// Fakes that stand in front of the real shims for the failure cases.
int g_fail_alloc_at;  // the n-th _fmalloc call (1-based) returns 0000:0000; 0: none
int g_alloc_calls;
int g_exit_status = -1;
std::string g_puts_text;
jmp_buf *g_exit_jump;

void fake_fmalloc(CpuContext *c) {
    if (++g_alloc_calls == g_fail_alloc_at) {
        c->AX = c->DX = 0;
        c->SP = (uint16_t)(c->SP + 4);
        return;
    }
    crt_shim_lookup("_fmalloc")(c);
}

void fake_exit(CpuContext *c) {
    g_exit_status = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    longjmp(*g_exit_jump, 1);
}

void fake_puts(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    g_puts_text.clear();
    for (uint16_t i = 0; i < 200; ++i) {
        char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!ch) break;
        g_puts_text += ch;
    }
    c->AX = 0;
    c->SP = (uint16_t)(c->SP + 4);
}

void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

struct Machine {
    CpuContext c;
    uint16_t ds;
};

enum Setup : unsigned { FAIL_FAKES = 1, SHARED_EMPTY = 2 };

// Requests of 0 bytes get one far block outside the heap, so that a bank of
// thousands of empty items does not fill the heap's list of blocks: a read
// of 0 bytes writes nothing there.
constexpr uint16_t EMPTY_SEG = 0x8EC0;  // absolute: between the drawing buffer and the palette
bool g_shared_empty;
void shared_empty_fmalloc(CpuContext *c) {
    if (g_shared_empty && mem_rd16(c->SS, (uint16_t)(c->SP + 4)) == 0) {
        c->AX = 0;
        c->DX = EMPTY_SEG;
        c->SP = (uint16_t)(c->SP + 4);
        return;
    }
    fake_fmalloc(c);
}

// A fresh machine for one copy: the game folder "game" with the files the
// test wrote, the heap, the program's shims and its translated functions.
void start(Machine &m, const Row &row, unsigned setup = 0) {
    gh_reset(&m.c);
    g_row = &row;
    g_log.clear();
    g_alloc_calls = 0;
    g_exit_status = -1;
    g_puts_text.clear();
    heap_init(HEAP_FIRST, HEAP_END);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    const ModuleInfo *mod = do2_module_find(row.prog);
    ASSERT_NE(mod, nullptr);
    ASSERT_EQ(mod->crt_seg, row.crt);
    ASSERT_EQ(mod->dgroup, row.dgroup);
    g_shared_empty = (setup & SHARED_EMPTY) != 0;
    if (setup & SHARED_EMPTY) far_register(row.crt, row.fmalloc, shared_empty_fmalloc, "_fmalloc");
    if (setup & FAIL_FAKES) {
        far_register(row.crt, row.fmalloc, fake_fmalloc, "_fmalloc");
        if (row.exit) far_register(row.crt, row.exit, fake_exit, "exit");
        if (row.puts) far_register(row.crt, row.puts, fake_puts, "puts");
    }
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register(row.prog);
    rt_call_log = log_call;

    m.ds = rt_seg(row.dgroup);
    m.c.DS = m.c.ES = m.c.SS = m.ds;
    m.c.SP = STACK_TOP;
    put_str(m.ds, row.format, "%s.DAT");
    put_str(m.ds, row.mode, "rb");
    if (row.message) put_str(m.ds, row.message, "Not enough memory");
    for (uint16_t w : {row.file_word, row.palette_word, row.buffer_word})
        if (w) mem_wr16(m.ds, w, FAR_SEG);
    mem_wr16(FAR_SEG, row.palette_far, 0);
    mem_wr16(FAR_SEG, (uint16_t)(row.palette_far + 2), PAL_SEG);
    if (row.buffer_word) {
        mem_wr16(FAR_SEG, row.buffer_far, 0);
        mem_wr16(FAR_SEG, (uint16_t)(row.buffer_far + 2), DRAW_SEG);
    }
}

// The bank file and the call as the programs make it; returns AX.
uint16_t load(Machine &m, const Row &row, const char *name = "BANK") {
    put_str(m.ds, NAME_OFF, name);
    m.c.BP = 0xB0B0;
    m.c.SI = 0x5151;
    m.c.DI = 0xD1D1;
    gh_push_args(&m.c, {NAME_OFF, m.ds, BANK_VAR, FAR_SEG});
    gh_far_call(&m.c, row.seg, row.off);
    EXPECT_EQ(m.c.SP, gh_sp_after_args());
    EXPECT_EQ(m.c.BP, 0xB0B0);
    EXPECT_EQ(m.c.SI, 0x5151);
    EXPECT_EQ(m.c.DI, 0xD1D1);
    EXPECT_EQ(m.c.DS, m.ds);
    return m.c.AX;
}

// The load in a run that ends: the program's exit routine jumps back here and
// the run ends with the status it was given. The jump stays inside this
// function, so that it crosses no local of a caller's loop.
[[noreturn]] void load_to_exit(Machine &m, const Row &row, const char *name) {
    jmp_buf jump;
    g_exit_jump = &jump;
    if (setjmp(jump) == 0) load(m, row, name);
    std::exit(g_exit_status);
}

// The load's AX, or -1 where a stop of the run (dos_exit_hook) ended it; the
// jump back, as above, stays inside this function.
int load_unless_stopped(Machine &m, const Row &row) {
    static jmp_buf jump;
    dos_exit_hook = [](int) { longjmp(jump, 1); };
    if (setjmp(jump) != 0) {
        dos_exit_hook = nullptr;
        return -1;
    }
    const uint16_t ax = load(m, row);
    dos_exit_hook = nullptr;
    return ax;
}

void write_bank(const Bytes &bytes) { ASSERT_TRUE(write_file("game/BANK.DAT", bytes_string(bytes))); }

uint16_t table_off() { return mem_rd16(FAR_SEG, BANK_VAR); }
uint16_t table_seg() { return mem_rd16(FAR_SEG, (uint16_t)(BANK_VAR + 2)); }
uint16_t rec_word(int i, int w) { return mem_rd16(table_seg(), (uint16_t)(table_off() + 10 * i + 2 * w)); }
uint8_t item_byte(int i, int k) { return mem_rd8(rec_word(i, 4), (uint16_t)(rec_word(i, 3) + k)); }
uint8_t pal_byte(int i) { return mem_rd8(PAL_SEG, (uint16_t)i); }

bool is8(const Row &r) { return r.build != PB_SIX; }

const std::vector<Ret> &expected_calls(const Row &r, bool packed) {
    switch (r.build) {
    case PB_TESTED: return packed ? kTestedPacked : kTestedRaw;
    case PB_UNTESTED: return packed ? kUntestedPacked : kUntestedRaw;
    case PB_PROLOGUE: return packed ? kProloguePacked : kProloguRaw;
    default: return packed ? kSixStored : kSixRaw;
    }
}

void expect_calls(const Row &r, const std::vector<Ret> &want) {
    ASSERT_EQ(g_log.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g_log[i].callee, want[i].callee) << i;
        EXPECT_EQ(g_log[i].ret_off, (uint16_t)(r.off + want[i].delta)) << i << " " << want[i].callee;
        EXPECT_EQ(g_log[i].ret_seg, rt_seg(r.seg)) << i;
    }
}

// ---- every copy ----------------------------------------------------------------------------

// The format's worked example through every copy: one 2 x 2 picture packed
// as 84 07. Banks with 8-byte entries unpack it (07 07 07 07, third word
// kept); the loader of 6-byte banks holds it as stored (84 07, stored 2).
// The calls go to the program's own C-library offsets (a wrong one ends in
// the missing-function report) with the build's return offsets, and every
// loop polls at its own address.
TEST(PictureBank, WorkedExampleThroughEveryCopy) {
    TestPlace place;
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.prog);
        PictureItem item;
        item.width = item.height = 2;
        // Here and below an item's bytes are made a vector before they are
        // assigned: GCC 12 at -O3 warns inside the library of a list
        // assigned to a vector just made empty.
        item.stored = Bytes{0x84, 0x07};
        item.third = 0x5A5A;
        Bytes pal = palette_bytes();
        palette_set(pal, 7, 1, 2, 3);
        write_bank(is8(row) ? picture_bank8(pal, {item}) : picture_bank6(pal, {item}));
        Machine m;
        start(m, row);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        EXPECT_EQ(load(m, row), 1);
        EXPECT_EQ(rec_word(0, 0), 2);
        EXPECT_EQ(rec_word(0, 1), 2);
        if (is8(row)) {
            EXPECT_EQ(rec_word(0, 2), 0x5A5A);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(item_byte(0, k), 7) << k;
        } else {
            EXPECT_EQ(rec_word(0, 2), 2);
            EXPECT_EQ(item_byte(0, 0), 0x84);
            EXPECT_EQ(item_byte(0, 1), 0x07);
        }
        EXPECT_EQ(pal_byte(21), 1);
        EXPECT_EQ(pal_byte(23), 3);
        expect_calls(row, expected_calls(row, true));
        // The stream variable keeps the closed stream's pointer.
        EXPECT_NE(mem_rd16(FAR_SEG, (uint16_t)(row.file_far + 2)), 0);
        const PollRow *pr = nullptr;
        for (const PollRow &p : kPolls)
            if (!std::strcmp(p.prog, row.prog) && p.seg == row.seg && p.off == row.off) pr = &p;
        ASSERT_NE(pr, nullptr);
        // One directory pass, 256 merge passes (none in the prologue build), one item pass.
        std::vector<uint32_t> want = {pr->polls[0]};
        if (pr->polls[1])
            for (int i = 0; i < 256; ++i) want.push_back(pr->polls[1]);
        want.push_back(pr->polls[2]);
        std::vector<uint32_t> seen;  // the loader's own polls, not the unpacker's
        const uint32_t image = row.seg * 16u + row.off;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i)
            if (in_loader((uint16_t)(g_gh_polls[i].addr - image + row.off))) seen.push_back(g_gh_polls[i].addr);
        EXPECT_EQ(seen, want);
    }
}

// Raw items through every build: exactly width x height bytes from offset
// 768 on, items back to back, no seek between them.
TEST(PictureBank, RawItemsBackToBack) {
    TestPlace place;
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.prog);
        PictureItem a, b, z;
        a.width = 3;
        a.height = 2;
        a.pixels = Bytes{1, 2, 3, 4, 5, 6};
        z.width = 0;
        z.height = 9;
        b.width = 1;
        b.height = 2;
        b.pixels = Bytes{7, 8};
        write_bank(is8(row) ? picture_bank8(palette_bytes(), {a, z, b}) : picture_bank6(palette_bytes(), {a, z, b}));
        Machine m;
        start(m, row);
        EXPECT_EQ(load(m, row), 3);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(item_byte(0, k), k + 1);
        EXPECT_EQ(rec_word(1, 0), 0);
        EXPECT_EQ(item_byte(2, 0), 7);
        EXPECT_EQ(item_byte(2, 1), 8);
        int seeks = 0;
        for (const LoggedCall &k : g_log) seeks += k.callee == "fseek";
        EXPECT_EQ(seeks, 2);
    }
}

// Registration of every copy with flags 0, and the string layout the menu
// build relies on: the format 7 bytes below the mode, the three segment
// words at mode + 3, + 5 and + 7.
TEST(PictureBank, CopyRowsAgreeWithTheirPrograms) {
    CpuContext c;
    for (const Row &row : kRows) {
        SCOPED_TRACE(std::string(row.prog) + " " + std::to_string(row.off));
        gh_reset(&c);
        gh_register(row.prog);
        uint32_t flags = 7;
        const char *name = nullptr;
        ASSERT_NE(far_lookup_ex(rt_seg(row.seg), row.off, &flags, &name), nullptr);
        EXPECT_EQ(flags, 0u);
        char want[40];
        std::snprintf(want, sizeof want, "f_%s_%04X_%04X", row.prog, row.seg, row.off);
        EXPECT_STREQ(name, want);
        if (row.build == PB_UNTESTED) {
            EXPECT_EQ(row.format, row.mode - 7);
            EXPECT_EQ(row.file_word, row.mode + 3);
            EXPECT_EQ(row.palette_word, row.mode + 5);
            EXPECT_EQ(row.buffer_word, row.mode + 7);
        }
        // Every C-library offset of the row names that routine in the program's bindings.
        const ModuleInfo *mod = do2_module_find(row.prog);
        const std::pair<uint16_t, const char *> libs[] = {
            {row.sprintf_, "sprintf"}, {row.fopen, "fopen"},   {row.fseek, "fseek"}, {row.fread, "fread"},
            {row.fmalloc, "_fmalloc"}, {row.rewind, "rewind"}, {row.puts, "puts"},   {row.exit, "exit"},
            {row.fclose, "fclose"},    {row.ffree, "_ffree"}};
        for (const auto &lib : libs) {
            if (!lib.first) continue;
            bool bound = false;
            for (const ShimRef *r = mod->shims; r->name; ++r) bound |= r->offset == lib.first && !std::strcmp(r->name, lib.second);
            EXPECT_TRUE(bound) << lib.second;
        }
    }
}

// ---- the palette -------------------------------------------------------------------------

const Row &row_of(const char *prog, Build build) {
    for (const Row &r : kRows)
        if (!std::strcmp(r.prog, prog) && r.build == build) return r;
    ADD_FAILURE() << prog;
    return kRows[0];
}

// Black bank colours keep the program's colour; any other replaces all three
// bytes, zeros included; colour 255 takes part; a second bank layers over the
// first. The prologue build replaces the palette whole. No build writes the
// DAC.
TEST(PictureBank, PaletteMergeAndReplacement) {
    TestPlace place;
    const Row *reps[] = {&row_of("st2", PB_TESTED), &row_of("vis5", PB_TESTED), &row_of("tit", PB_UNTESTED),
                         &row_of("so", PB_SIX), &row_of("pro4", PB_PROLOGUE)};
    for (const Row *row : reps) {
        SCOPED_TRACE(row->prog);
        Machine m;
        start(m, *row);
        for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)i, 0x30);
        Bytes first = palette_bytes(), second = palette_bytes();
        palette_set(first, 1, 0, 0, 1);
        palette_set(first, 2, 5, 6, 7);
        palette_set(first, 255, 9, 9, 9);
        palette_set(second, 2, 1, 1, 1);
        palette_set(second, 3, 4, 0, 0);
        write_bank(is8(*row) ? picture_bank8(first, {}) : picture_bank6(first, {}));
        EXPECT_EQ(load(m, *row), 0);
        write_bank(is8(*row) ? picture_bank8(second, {}) : picture_bank6(second, {}));
        EXPECT_EQ(load(m, *row), 0);
        if (row->build == PB_PROLOGUE) {
            for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), second[i]) << i;
        } else {
            const uint8_t want[][3] = {{0x30, 0x30, 0x30}, {0, 0, 1}, {1, 1, 1}, {4, 0, 0}, {0x30, 0x30, 0x30}};
            for (int colour = 0; colour < 5; ++colour)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(pal_byte(3 * colour + k), want[colour][k]) << colour;
            EXPECT_EQ(pal_byte(765), 9);
        }
        EXPECT_EQ(g_gh_port_count, 0);
    }
}

// ---- sizes, empty banks and the drawing buffer ---------------------------------------------

// Count 0: empty tables (two in the 8-byte builds, one in the 6-byte one),
// the palette still taken, the length table freed, 0 returned.
TEST(PictureBank, EmptyBank) {
    TestPlace place;
    for (const Row *row : {&row_of("st4", PB_TESTED), &row_of("score", PB_UNTESTED), &row_of("pro3", PB_PROLOGUE),
                           &row_of("st5", PB_SIX)}) {
        SCOPED_TRACE(row->prog);
        Bytes pal = palette_bytes();
        palette_set(pal, 4, 3, 3, 3);
        write_bank(is8(*row) ? picture_bank8(pal, {}) : picture_bank6(pal, {}));
        ASSERT_EQ(read_file("game/BANK.DAT").size(), 770u);
        Machine m;
        start(m, *row);
        EXPECT_EQ(load(m, *row), 0);
        EXPECT_EQ(pal_byte(12), 3);
        int allocs = 0, frees = 0;
        for (const LoggedCall &k : g_log) {
            if (k.callee == "_fmalloc") {
                ++allocs;
                EXPECT_EQ(k.args[0], 0);
            }
            frees += k.callee == "_ffree";
        }
        EXPECT_EQ(allocs, is8(*row) ? 2 : 1);
        EXPECT_EQ(frees, is8(*row) ? 1 : 0);
        EXPECT_NE(table_seg(), 0);
    }
}

// A full-screen raw picture and packed ones: every packed item is unpacked to
// exactly width x height bytes (whatever its packets would give beyond), and
// the drawing buffer holds the last packed item's bytes afterwards.
TEST(PictureBank, FullScreenAndPackedItems) {
    TestPlace place;
    for (const Row *row : {&row_of("st63", PB_TESTED), &row_of("vis1", PB_UNTESTED), &row_of("pro3", PB_PROLOGUE)}) {
        SCOPED_TRACE(row->prog);
        PictureItem screen, p0, p1, p2;
        screen.width = 320;
        screen.height = 200;
        screen.pixels.resize(64000);
        for (size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = (uint8_t)(i * 7 / 320);
        p0.width = 4;
        p0.height = 1;
        p0.stored = Bytes{0xFF, 0x11};  // 127 copies for 4 pixels
        p1.width = 4;
        p1.height = 1;
        p1.stored = Bytes{0x04, 9, 9, 9, 9, 0xAA, 0xBB, 0xCC};  // packets beyond the length are ignored
        p2.width = 2;
        p2.height = 3;
        p2.pixels = Bytes{1, 1, 1, 1, 2, 3};
        p2.packed = true;
        write_bank(picture_bank8(palette_bytes(), {p0, p1, screen, p2}));
        Machine m;
        start(m, *row);
        EXPECT_EQ(load(m, *row), 4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(item_byte(0, k), 0x11);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(item_byte(1, k), 9);
        for (int k : {0, 319, 320, 32000, 63999}) EXPECT_EQ(item_byte(2, k), screen.pixels[k]) << k;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(item_byte(3, k), p2.pixels[k]);
        const Bytes last = bankrle_pack(p2.pixels);
        ASSERT_EQ(last.size(), 5u);
        for (size_t k = 0; k < last.size(); ++k) EXPECT_EQ(mem_rd8(DRAW_SEG, (uint16_t)k), last[k]) << k;
        EXPECT_EQ(mem_rd8(DRAW_SEG, 5), 0xAA);  // the tail of a longer packed item before it
    }
}

// Items whose packets never complete them (packets of count 0, then the
// cleared drawing buffer): the unpacker stops each after 64 KiB of packed
// data, and one line names the bank, however many of its items run on; the
// next bank that does so is named too.
TEST(PictureBank, ItemsRunningOnPastTheirPackedDataNameTheBankOnce) {
    TestPlace place;
    for (const Row *row : {&row_of("st2", PB_TESTED), &row_of("tit", PB_UNTESTED), &row_of("pro4", PB_PROLOGUE)}) {
        SCOPED_TRACE(row->prog);
        PictureItem endless, fine;
        endless.width = endless.height = 2;
        endless.stored = Bytes{0x00, 0x00, 0x00, 0x00};
        fine.width = fine.height = 2;
        fine.stored = Bytes{0x84, 0x07};
        write_bank(picture_bank8(palette_bytes(), {endless, fine, endless}));
        ASSERT_TRUE(write_file("game/OTHER.DAT", bytes_string(picture_bank8(palette_bytes(), {endless}))));
        Machine m;
        start(m, *row);
        ++g_program_runs;  // each copy in a program run of its own
        for (uint32_t i = 0; i < 0x10000; ++i) mem_wr8(DRAW_SEG, (uint16_t)i, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(m, *row), 3);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(item_byte(1, k), 7) << k;  // the item between them unpacks whole
        EXPECT_EQ(load(m, *row), 3);
        EXPECT_EQ(load(m, *row, "OTHER"), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err,
                  "do2: BANK.DAT holds a packed item that runs on past 64 KiB of packed data; the rest of the item "
                  "is left as it is\n"
                  "do2: OTHER.DAT holds a packed item that runs on past 64 KiB of packed data; the rest of the item "
                  "is left as it is\n");
    }
}

// ---- failures --------------------------------------------------------------------------------

void refused_item_case(const Row &row, int fail_at) {
    SCOPED_TRACE(row.prog);
    PictureItem a, b;
    a.width = b.width = 2;
    a.height = b.height = 2;
    a.pixels = Bytes{1, 2, 3, 4};
    b.pixels = Bytes{5, 6, 7, 8};
    write_bank(is8(row) ? picture_bank8(palette_bytes(), {a, b}) : picture_bank6(palette_bytes(), {a, b}));
    static Machine m;
    start(m, row, FAIL_FAKES);
    g_fail_alloc_at = fail_at;
    jmp_buf jump;
    g_exit_jump = &jump;
    testing::internal::CaptureStderr();
    if (setjmp(jump) == 0) {
        load(m, row);
        ADD_FAILURE() << "the load returned";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    g_fail_alloc_at = 0;
    EXPECT_EQ(g_exit_status, 1);
    if (row.build == PB_TESTED) {
        EXPECT_EQ(g_puts_text, "Not enough memory");
        ASSERT_GE(g_log.size(), 2u);
        EXPECT_EQ(g_log[g_log.size() - 2].callee, "puts");
    } else {
        EXPECT_NE(err.find("no memory for an item of the picture bank BANK.DAT"), std::string::npos) << err;
    }
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back().callee, "exit");
    int reads = 0;
    for (const LoggedCall &k : g_log) reads += k.callee == "fread";
    EXPECT_EQ(reads, is8(row) ? 1 + 4 + 1 + 1 : 1 + 2 + 1 + 1);  // count, directory, palette, item 0 only
}

// A refused item buffer: the tested builds print the program's message and
// end the run with status 1; the 6-byte loader ends it with status 1 and
// names the bank on standard error; nothing is read for that item.
TEST(PictureBank, RefusedItemBufferEndsTheRunAsAFailure) {
    TestPlace place;
    refused_item_case(row_of("st22", PB_TESTED), 4);  // tables, item 0, item 1
    refused_item_case(row_of("epil", PB_TESTED), 4);
    refused_item_case(row_of("ove", PB_SIX), 3);      // table, item 0, item 1
}

// The menu build has no such test: a refused buffer is written through as
// the C library sees it, and the C library stops the run there, naming the
// stream's file.
TEST(PictureBank, MenuBuildGoesOnUntested) {
    TestPlace place;
    PictureItem a;
    a.width = a.height = 2;
    a.pixels = Bytes{1, 2, 3, 4};
    write_bank(picture_bank8(palette_bytes(), {a}));
    const Row &row = row_of("so", PB_UNTESTED);
    EXPECT_EXIT(
        {
            Machine m;
            start(m, row, FAIL_FAKES);
            g_fail_alloc_at = 3;
            load(m, row);
        },
        ::testing::ExitedWithCode(1), "do2: BANK.DAT: fread would write through a null pointer");
}

// The port's guards: a bank that does not open, a count that cannot be read,
// more items than the directory offset can reach, a packed item larger than
// the drawing buffer, a refused table, and a length that does not fit the
// count: a directory that would start before the file does (a count word
// that a cut or an added byte made, or a bank one byte short of its
// palette, directory and count), a file shorter than its palette, an item
// whose bytes the file does not hold, raw or packed. The reads that fail
// for a short file come after that check.
TEST(PictureBank, BanksTheLoaderCannotTakeEndTheRun) {
    TestPlace place;
    struct Case {
        const char *name;
        Bytes file;
        Build build;
        const char *message;
        int fail_alloc;
    };
    Bytes too_many = palette_bytes();
    put_le16(too_many, 4096);
    Bytes too_many6 = palette_bytes();
    put_le16(too_many6, 5462);
    // The same counts with every entry there (of 0 x 0 pixels): the
    // directory fits, the count is more than the loader's 16-bit sizes take
    // (a last word no bank of the game ends with, as a cut leaves it).
    Bytes many_whole = palette_bytes();
    many_whole.resize(768 + 8 * 4096, 0);
    put_le16(many_whole, 4096);
    Bytes many_whole6 = palette_bytes();
    many_whole6.resize(768 + 6 * 5462, 0);
    put_le16(many_whole6, 5462);
    // The prologue build's limit with every entry there: 4096 entries of
    // 0 x 0 pixels.
    Bytes many_whole_pro = many_whole;
    // Banks one byte short of their palette, a directory of two entries and
    // the count: 785 bytes for 8-byte entries (needs 786), 781 for 6-byte
    // ones (needs 782), the count 2 in the last word, written out here.
    Bytes short8(785, 0x00), short6(781, 0x00);
    short8[783] = 0x02;
    short6[779] = 0x02;
    PictureItem big;
    big.width = 250;
    big.height = 1;
    big.stored = Bytes(64001, 0x01);
    // 200 entries need 1202 or 1602 bytes before the end of a 770-byte file.
    Bytes far_directory = palette_bytes();
    put_le16(far_directory, 200);
    // A raw 4 x 4 item, or a 2 x 2 one stored as 12 packed bytes, whose
    // bytes the file lacks: only the 10 bytes of the directory and the count
    // follow the palette.
    auto without_data = [](bool packed) {
        PictureItem a;
        a.width = a.height = packed ? 2 : 4;
        a.pixels = Bytes(a.width * a.height, 7);
        if (packed) a.stored = Bytes(12, 0x81);
        Bytes whole = picture_bank8(palette_bytes(), {a});
        const long data = packed ? 12 : 16;
        whole.erase(whole.begin() + 768, whole.begin() + 768 + data);
        return whole;
    };
    // Whole banks of a raw 2 x 2 item and a packed 3 x 1 one (2 stored
    // bytes), or the two the other way round, with one byte of the last
    // item cut: one byte short of what their items need.
    auto last_byte_cut = [](bool eight, bool packed_last) {
        PictureItem raw, packed;
        raw.width = raw.height = 2;
        raw.pixels = Bytes{1, 2, 3, 4};
        packed.width = 3;
        packed.height = 1;
        packed.stored = Bytes{0x83, 0x09};
        const std::vector<PictureItem> items =
            packed_last ? std::vector<PictureItem>{raw, packed} : std::vector<PictureItem>{packed, raw};
        Bytes bank = eight ? picture_bank8(palette_bytes(), items) : picture_bank6(palette_bytes(), items);
        bank.erase(bank.begin() + 768 + 6 - 1);
        return bank;
    };
    const Case cases[] = {
        {"missing", {}, PB_TESTED, "do2: cannot open the picture bank MISSING.DAT: No such file or directory; the program stops", 0},
        {"short", {0x01}, PB_UNTESTED, "do2: cannot read the item count of the picture bank SHORT.DAT", 0},
        {"many", too_many, PB_PROLOGUE,
         "do2: the length of the picture bank MANY.DAT does not fit its count of 4096: it holds 770 bytes, and its "
         "palette, directory and count need 33538; the program stops", 0},
        {"many6", too_many6, PB_SIX,
         "do2: the length of the picture bank MANY6.DAT does not fit its count of 5462: it holds 770 bytes, and its "
         "palette, directory and count need 33542; the program stops", 0},
        {"wholemany", many_whole, PB_TESTED,
         "do2: the length of the picture bank WHOLEMANY.DAT does not fit its count of 4096: it holds 33538 bytes, and "
         "a count above 4095 is more than the loader's 16-bit sizes allow; the program stops", 0},
        {"wholemany6", many_whole6, PB_SIX,
         "do2: the length of the picture bank WHOLEMANY6.DAT does not fit its count of 5462: it holds 33542 bytes, and "
         "a count above 5461 is more than the loader's 16-bit sizes allow; the program stops", 0},
        {"wholemanypro", many_whole_pro, PB_PROLOGUE,
         "do2: the length of the picture bank WHOLEMANYPRO.DAT does not fit its count of 4096: it holds 33538 bytes, "
         "and a count above 4095 is more than the loader's 16-bit sizes allow; the program stops", 0},
        {"short8", short8, PB_TESTED,
         "do2: the length of the picture bank SHORT8.DAT does not fit its count of 2: it holds 785 bytes, and its "
         "palette, directory and count need 786; the program stops", 0},
        {"short6", short6, PB_SIX,
         "do2: the length of the picture bank SHORT6.DAT does not fit its count of 2: it holds 781 bytes, and its "
         "palette, directory and count need 782; the program stops", 0},
        {"big", picture_bank8(palette_bytes(), {big}), PB_TESTED,
         "do2: packed item larger than the drawing buffer in the picture bank BIG.DAT", 0},
        {"table", picture_bank8(palette_bytes(), {big}), PB_TESTED, "do2: TABLE.DAT: fread would write through a null pointer", 2},
        // A name that does not print: said by its bytes.
        {"\x7F" "table", picture_bank8(palette_bytes(), {big}), PB_TESTED,
         "do2: a file whose name holds the bytes 7F 54 41 42 4C 45 2E 44 41 54: fread would write through a null "
         "pointer", 2},
        {"\x1B" "six", picture_bank6(palette_bytes(), {big}), PB_SIX,
         "do2: no memory for an item of a picture bank whose name holds the bytes 1B 53 49 58 2E 44 41 54; the program "
         "stops",
         2},
        {"dir", far_directory, PB_TESTED,
         "do2: the length of the picture bank DIR.DAT does not fit its count of 200: it holds 770 bytes, and its "
         "palette, directory and count need 2370; the program stops", 0},
        {"dir6", far_directory, PB_SIX,
         "do2: the length of the picture bank DIR6.DAT does not fit its count of 200: it holds 770 bytes, and its "
         "palette, directory and count need 1970; the program stops", 0},
        {"dirpro", far_directory, PB_PROLOGUE,
         "do2: the length of the picture bank DIRPRO.DAT does not fit its count of 200: it holds 770 bytes, and its "
         "palette, directory and count need 2370; the program stops", 0},
        {"nopal", {0x00, 0x00}, PB_UNTESTED,
         "do2: the length of the picture bank NOPAL.DAT does not fit its count of 0: it holds 2 bytes, and its "
         "palette, directory and count need 770; the program stops", 0},
        {"raw", without_data(false), PB_TESTED,
         "do2: the length of the picture bank RAW.DAT does not fit its count of 1: it holds 778 bytes, and its "
         "palette, items, directory and count need 794; the program stops", 0},
        {"packed", without_data(true), PB_PROLOGUE,
         "do2: the length of the picture bank PACKED.DAT does not fit its count of 1: it holds 778 bytes, and its "
         "palette, items, directory and count need 790; the program stops", 0},
        {"lastpacked8", last_byte_cut(true, true), PB_TESTED,
         "do2: the length of the picture bank LASTPACKED8.DAT does not fit its count of 2: it holds 791 bytes, and its "
         "palette, items, directory and count need 792; the program stops", 0},
        {"lastraw8", last_byte_cut(true, false), PB_PROLOGUE,
         "do2: the length of the picture bank LASTRAW8.DAT does not fit its count of 2: it holds 791 bytes, and its "
         "palette, items, directory and count need 792; the program stops", 0},
        {"lastpacked6", last_byte_cut(false, true), PB_SIX,
         "do2: the length of the picture bank LASTPACKED6.DAT does not fit its count of 2: it holds 787 bytes, and its "
         "palette, items, directory and count need 788; the program stops", 0},
        {"lastraw6", last_byte_cut(false, false), PB_SIX,
         "do2: the length of the picture bank LASTRAW6.DAT does not fit its count of 2: it holds 787 bytes, and its "
         "palette, items, directory and count need 788; the program stops", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string upper = k.name;
        for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
        const Row &row = k.build == PB_TESTED ? row_of("st3", PB_TESTED)
                         : k.build == PB_UNTESTED ? row_of("ove", PB_UNTESTED)
                         : k.build == PB_PROLOGUE ? row_of("pro4", PB_PROLOGUE)
                                                  : row_of("tit", PB_SIX);
        EXPECT_EXIT(
            {
                // Written here: a death test's child runs in a fresh copy of the test's folder.
                if (!k.file.empty()) write_file("game/" + upper + ".DAT", bytes_string(k.file));
                Machine m;
                start(m, row, FAIL_FAKES);
                g_fail_alloc_at = k.fail_alloc;
                load_to_exit(m, row, upper.c_str());
            },
            ::testing::ExitedWithCode(1), k.message);
    }
}

// ---- layouts the loaders take ----------------------------------------------------------------

// The directory is found from the end of the file alone and the items are
// read from the palette's end on: bytes between the last item and the
// directory are never read, and a count of 0 takes no byte after the
// palette. Banks with 1, 2 or 64 such bytes, a count of 0 before more bytes
// than the palette, banks exactly as long as their palette, directory and
// count (and one byte longer), and the largest counts the loaders' 16-bit
// sizes take (4095 entries of 8 bytes, the directory 32762 bytes before
// the end; 5461 of 6 bytes, 32768 before it) load as the bank without those
// bytes does, each with no line on standard error.
TEST(PictureBank, LayoutsWithBytesNoReaderReadsAndTheLargestCountsLoadWhole) {
    TestPlace place;
    PictureItem raw, packed;
    raw.width = raw.height = 2;
    raw.pixels = Bytes{1, 2, 3, 4};
    packed.width = 3;
    packed.height = 1;
    packed.stored = Bytes{0x83, 0x09};
    // The two items' bank with `spare` bytes of 6Dh before its directory:
    // after the palette and the two items' 6 bytes.
    auto spare = [&](bool eight, size_t n) {
        Bytes bank =
            eight ? picture_bank8(palette_bytes(), {raw, packed}) : picture_bank6(palette_bytes(), {raw, packed});
        bank.insert(bank.begin() + 768 + 6, n, 0x6D);
        return bank;
    };
    // No item in 802 bytes: the palette, 32 bytes of 11h, the count 0.
    Bytes none = palette_bytes();
    none.resize(800, 0x11);
    put_le16(none, 0);
    // Two entries of 0 x 0 pixels right after the palette: 786 bytes for
    // 8-byte entries, 782 for 6-byte ones; then one spare byte before them.
    Bytes tight8(786, 0x00), tight6(782, 0x00);
    tight8[784] = 0x02;
    tight6[780] = 0x02;
    Bytes loose8 = tight8, loose6 = tight6;
    loose8.insert(loose8.begin() + 768, 0x6D);
    loose6.insert(loose6.begin() + 768, 0x6D);
    // The largest counts, every entry 0 x 0.
    auto largest = [](size_t entry, uint16_t count) {
        Bytes bank = palette_bytes();
        bank.resize(768 + entry * count, 0x00);
        put_le16(bank, count);
        return bank;
    };
    struct Case {
        const char *what;
        Bytes file;
        Build build;
        uint16_t count;
        uint32_t directory;  // its distance from the end, as the loader seeks it
        bool items;          // the two items: raw 1 2 3 4, packed 83 09
    };
    const Case cases[] = {
        {"one spare byte", spare(true, 1), PB_TESTED, 2, 18, true},
        {"two spare bytes", spare(true, 2), PB_UNTESTED, 2, 18, true},
        {"64 spare bytes", spare(true, 64), PB_PROLOGUE, 2, 18, true},
        {"one spare byte, 6-byte entries", spare(false, 1), PB_SIX, 2, 14, true},
        {"two spare bytes, 6-byte entries", spare(false, 2), PB_SIX, 2, 14, true},
        {"64 spare bytes, 6-byte entries", spare(false, 64), PB_SIX, 2, 14, true},
        {"none", none, PB_PROLOGUE, 0, 2, false},
        {"none, 6-byte entries", none, PB_SIX, 0, 2, false},
        {"tight", tight8, PB_TESTED, 2, 18, false},
        {"tight, 6-byte entries", tight6, PB_SIX, 2, 14, false},
        {"loose", loose8, PB_TESTED, 2, 18, false},
        {"loose, 6-byte entries", loose6, PB_SIX, 2, 14, false},
        {"4095 entries", largest(8, 4095), PB_TESTED, 4095, 32762, false},
        {"4095 entries, prologue build", largest(8, 4095), PB_PROLOGUE, 4095, 32762, false},
        {"5461 entries", largest(6, 5461), PB_SIX, 5461, 32768, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Row &row = k.build == PB_TESTED ? row_of("st3", PB_TESTED)
                         : k.build == PB_UNTESTED ? row_of("ove", PB_UNTESTED)
                         : k.build == PB_PROLOGUE ? row_of("pro4", PB_PROLOGUE)
                                                  : row_of("tit", PB_SIX);
        write_bank(k.file);
        static Machine m;
        start(m, row, SHARED_EMPTY);
        ++g_program_runs;
        // A stop of the run comes back as this row's failure.
        testing::internal::CaptureStderr();
        const int loaded = load_unless_stopped(m, row);
        const bool stopped = loaded < 0;
        const uint16_t count = stopped ? 0 : (uint16_t)loaded;
        const std::string err = testing::internal::GetCapturedStderr();
        if (stopped) {
            ADD_FAILURE() << "the run ended: " << err;
            continue;
        }
        EXPECT_EQ(count, k.count);
        EXPECT_EQ(err, "");
        // The directory's seek: the second fseek, from the end (origin 2).
        int seeks = 0;
        for (const LoggedCall &c : g_log) {
            if (c.callee != "fseek" || ++seeks != 2) continue;
            EXPECT_EQ((uint32_t)c.args[3] << 16 | c.args[2], (uint32_t)-(int32_t)k.directory);
            EXPECT_EQ(c.args[4], 2);
        }
        EXPECT_EQ(seeks, 2);
        if (k.items) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(item_byte(0, i), raw.pixels[i]) << i;
            if (is8(row))
                for (int i = 0; i < 3; ++i) EXPECT_EQ(item_byte(1, i), 9) << i;
            else
                EXPECT_EQ(item_byte(1, 1), 0x09);
        }
        else if (k.count != 0) {
            EXPECT_EQ(rec_word(k.count - 1, 0), 0) << "the last entry read";
        }
    }
}

}  // namespace
