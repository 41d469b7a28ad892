// The exits that hand the game on to the dispatcher: recording fakes at
// every callee and at execl and exit, the strings planted in DGROUP.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "tests/support/exit_routes.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "tests/translated/chain/ref_figures.h"
#include "tests/translated/keyboard/kbd_figures.h"
#include "tests/translated/tick/tick_rows.h"

namespace {

enum ExitRole : uint8_t {
    EXIT_SOUND, EXIT_TICK, EXIT_KEYBOARD, EXIT_SAVE, EXIT_VOICE, EXIT_MUSIC, EXIT_BUFFER, EXIT_TEXT_MODE, EXIT_IF_SET,
};
struct ExitCall {
    ExitRole role;
    uint16_t seg, off;
};
#include "translated/chain/exit_calls.inc"

// The copy list, read only by the tests that hold its rows against the
// figures below; the other tests build each exit's machine from the figures.
struct Row {
    const char *prog;
    uint16_t seg, off;
    const ExitCall *calls;
    int count;
    uint16_t crt, execl, exit, dgroup, path, name, device, speech, route, extra, tick_seg, tick_off, kbd_seg, kbd_off;
};
const Row kExitCopies[] = {
#define RECOMP_COPY(prog, seg, off, isr, calls, n, crt, ex, xt, dg, p, a0, a1, a2, a3, a4, ts, to, ks, ko) \
    {#prog, 0x##seg, 0x##off, calls, n, crt, ex, xt, dg, p, a0, a1, a2, a3, a4, ts, to, ks, ko},
#include "translated/chain/exit_chain.inc"
#undef RECOMP_COPY
};

// Each exit as the programs' code has it, written down apart from the copy
// list: the return offsets of its calls, execl's and exit's; the DGROUP
// offsets of its strings (path, name, device, speech, route, extra or 0);
// the callees it stops the program with, in their order (the record save,
// always last, apart); the DGROUP word of the scene exits' music-on word.
struct Callee {
    uint16_t seg, off;
};
struct Rets {
    const char *prog;
    uint16_t seg, off;
    std::vector<uint16_t> calls;
    uint16_t execl, exit;
    uint16_t path, name, device, speech, route, extra;
    std::vector<Callee> callees;
    Callee save;
    uint16_t music_word;
};
const Rets kRets[] = {
    {"jex2b", 0x033E, 0x0144, {0x0152, 0x0157, 0x015C}, 0x0191, 0x019D,
     0x1272, 0x126A, 0x1268, 0x1266, 0x1264, 0x0000, {{0x0E61, 0x00B4}, {0x0000, 0x010A}, {0x0130, 0x0046}}, {0x0000, 0x0000}, 0x0000},
    {"pro1", 0x00B4, 0x020B, {0x0219, 0x021E, 0x0223, 0x0228, 0x022D}, 0x0262, 0x026E,
     0x0F14, 0x0F0C, 0x0F0A, 0x0F08, 0x0F06, 0x0000, {{0x046C, 0x012E}, {0x02B5, 0x010F}, {0x0231, 0x010E}, {0x0294, 0x0048}, {0x0429, 0x00C1}}, {0x0000, 0x0000}, 0x0000},
    {"pro2", 0x00A6, 0x0212, {0x0220, 0x0225, 0x022A, 0x022F}, 0x0264, 0x0270,
     0x0BFC, 0x0BF4, 0x0BF2, 0x0BF0, 0x0BEE, 0x0000, {{0x040F, 0x013C}, {0x029B, 0x0115}, {0x0218, 0x0110}, {0x027B, 0x003E}}, {0x0000, 0x0000}, 0x0000},
    {"pro3", 0x0000, 0x11F7, {0x1205, 0x120A, 0x120F, 0x1214, 0x1219}, 0x124E, 0x125A,
     0x1680, 0x1678, 0x1676, 0x1674, 0x1672, 0x0000, {{0x064D, 0x0138}, {0x0180, 0x0109}, {0x0134, 0x007A}, {0x05D7, 0x0044}, {0x034E, 0x00BD}}, {0x0000, 0x0000}, 0x0000},
    {"pro3", 0x0000, 0x1263, {0x1271, 0x1276, 0x127B, 0x1280}, 0x12B5, 0x12C1,
     0x1696, 0x168E, 0x168C, 0x168A, 0x1688, 0x0000, {{0x064D, 0x0138}, {0x0180, 0x0109}, {0x0134, 0x007A}, {0x05D7, 0x0044}}, {0x0000, 0x0000}, 0x0000},
    {"st2", 0x0000, 0x1C1C, {0x1C2A, 0x1C2F, 0x1C34, 0x1C39}, 0x1C6E, 0x1C7A,
     0x0BCA, 0x0BC2, 0x0BC0, 0x0BBE, 0x0BBC, 0x0000, {{0x14EF, 0x00A6}, {0x02F0, 0x0046}, {0x02AB, 0x0042}}, {0x0000, 0x1F96}, 0x0000},
    {"st22", 0x0000, 0x18B7, {0x18C5, 0x18CA, 0x18CF, 0x18D4}, 0x1909, 0x1915,
     0x0BCC, 0x0BC4, 0x0BC2, 0x0BC0, 0x0BBE, 0x0000, {{0x1565, 0x00A6}, {0x02D8, 0x003E}, {0x0292, 0x004A}}, {0x0000, 0x1E1D}, 0x0000},
    {"st32", 0x0000, 0x1B0A, {0x1B18, 0x1B1D, 0x1B22, 0x1B27}, 0x1B5C, 0x1B68,
     0x0BC5, 0x0BBD, 0x0BBB, 0x0BB9, 0x0BB7, 0x0000, {{0x15F4, 0x00A6}, {0x02FE, 0x003C}, {0x02B7, 0x0040}}, {0x0000, 0x2053}, 0x0000},
    {"st1", 0x07C4, 0x0A08, {0x0A16, 0x0A1B, 0x0A20}, 0x0A5D, 0x0A69,
     0x0E76, 0x0E6E, 0x0E6C, 0x0E6A, 0x0E68, 0x0E66, {{0x12D0, 0x00A8}, {0x0938, 0x0040}, {0x0041, 0x010C}}, {0x0000, 0x0000}, 0x0000},
    {"st2", 0x0000, 0x1C83, {0x1C91, 0x1C96, 0x1C9B, 0x1CA0}, 0x1CDD, 0x1CE9,
     0x0BE2, 0x0BDA, 0x0BD8, 0x0BD6, 0x0BD4, 0x0BD2, {{0x14EF, 0x00A6}, {0x02F0, 0x0046}, {0x02AB, 0x0042}}, {0x0000, 0x1F96}, 0x0000},
    {"st22", 0x0000, 0x191E, {0x192C, 0x1931, 0x1936, 0x193B}, 0x1978, 0x1984,
     0x0BE4, 0x0BDC, 0x0BDA, 0x0BD8, 0x0BD6, 0x0BD4, {{0x1565, 0x00A6}, {0x02D8, 0x003E}, {0x0292, 0x004A}}, {0x0000, 0x1E1D}, 0x0000},
    {"st32", 0x0000, 0x1B71, {0x1B7F, 0x1B84, 0x1B89, 0x1B8E}, 0x1BCB, 0x1BD7,
     0x0BDD, 0x0BD5, 0x0BD3, 0x0BD1, 0x0BCF, 0x0BCD, {{0x15F4, 0x00A6}, {0x02FE, 0x003C}, {0x02B7, 0x0040}}, {0x0000, 0x2053}, 0x0000},
    {"st3", 0x0000, 0x1447, {0x1455, 0x145A, 0x145F, 0x1464}, 0x1499, 0x14A5,
     0x0BBD, 0x0BB5, 0x0BB3, 0x0BB1, 0x0BAF, 0x0000, {{0x14B4, 0x00A6}, {0x02C1, 0x0044}, {0x027C, 0x0040}}, {0x0000, 0x1DF2}, 0x0000},
    {"st3", 0x0000, 0x14AE, {0x14BC, 0x14C1, 0x14C6, 0x14CB}, 0x1508, 0x1514,
     0x0BD5, 0x0BCD, 0x0BCB, 0x0BC9, 0x0BC7, 0x0BC5, {{0x14B4, 0x00A6}, {0x02C1, 0x0044}, {0x027C, 0x0040}}, {0x0000, 0x1DF2}, 0x0000},
    {"st42", 0x0000, 0x12CD, {0x12DB, 0x12E0, 0x12E5, 0x12EA}, 0x131F, 0x132B,
     0x0B99, 0x0B91, 0x0B8F, 0x0B8D, 0x0B8B, 0x0000, {{0x14DC, 0x00A6}, {0x02A3, 0x0044}, {0x025E, 0x0040}}, {0x0000, 0x1AC3}, 0x0000},
    {"st42", 0x0000, 0x1334, {0x1342, 0x1347, 0x134C, 0x1351}, 0x138E, 0x139A,
     0x0BB1, 0x0BA9, 0x0BA7, 0x0BA5, 0x0BA3, 0x0BA1, {{0x14DC, 0x00A6}, {0x02A3, 0x0044}, {0x025E, 0x0040}}, {0x0000, 0x1AC3}, 0x0000},
    {"st4", 0x0000, 0x1625, {0x1633, 0x1638, 0x163D, 0x1642}, 0x1677, 0x1683,
     0x0BB4, 0x0BAC, 0x0BAA, 0x0BA8, 0x0BA6, 0x0000, {{0x1560, 0x00A6}, {0x0293, 0x003C}, {0x024D, 0x0048}}, {0x0000, 0x19BB}, 0x0000},
    {"st4", 0x0000, 0x168C, {0x169A, 0x169F, 0x16A4, 0x16A9}, 0x16E6, 0x16F2,
     0x0BCC, 0x0BC4, 0x0BC2, 0x0BC0, 0x0BBE, 0x0BBC, {{0x1560, 0x00A6}, {0x0293, 0x003C}, {0x024D, 0x0048}}, {0x0000, 0x19BB}, 0x0000},
    {"st5", 0x0000, 0x12FA, {0x1308, 0x130D, 0x1312, 0x1317}, 0x134C, 0x1358,
     0x0AFD, 0x0AF5, 0x0AF3, 0x0AF1, 0x0AEF, 0x0000, {{0x0F38, 0x00A6}, {0x02B9, 0x0042}, {0x0284, 0x0048}}, {0x0000, 0x1C02}, 0x0000},
    {"st5", 0x0000, 0x1361, {0x136F, 0x1374, 0x1379, 0x137E}, 0x13BB, 0x13C7,
     0x0B15, 0x0B0D, 0x0B0B, 0x0B09, 0x0B07, 0x0B05, {{0x0F38, 0x00A6}, {0x02B9, 0x0042}, {0x0284, 0x0048}}, {0x0000, 0x1C02}, 0x0000},
    {"st62", 0x0000, 0x12A1, {0x12AF, 0x12B4, 0x12B9, 0x12BE}, 0x12F3, 0x12FF,
     0x0B8F, 0x0B87, 0x0B85, 0x0B83, 0x0B81, 0x0000, {{0x13D8, 0x00A6}, {0x029D, 0x003C}, {0x0257, 0x0048}}, {0x0000, 0x1A5B}, 0x0000},
    {"st62", 0x0000, 0x1308, {0x1316, 0x131B, 0x1320, 0x1325}, 0x1362, 0x136E,
     0x0BA7, 0x0B9F, 0x0B9D, 0x0B9B, 0x0B99, 0x0B97, {{0x13D8, 0x00A6}, {0x029D, 0x003C}, {0x0257, 0x0048}}, {0x0000, 0x1A5B}, 0x0000},
    {"st63", 0x0000, 0x143E, {0x144C, 0x1451, 0x1456, 0x145B}, 0x1490, 0x149C,
     0x0B6B, 0x0B63, 0x0B61, 0x0B5F, 0x0B5D, 0x0000, {{0x13C1, 0x00A6}, {0x02DB, 0x0042}, {0x02A3, 0x003E}}, {0x0000, 0x1F11}, 0x0000},
    {"st63", 0x0000, 0x14A5, {0x14B3, 0x14B8, 0x14BD, 0x14C2}, 0x14FF, 0x150B,
     0x0B83, 0x0B7B, 0x0B79, 0x0B77, 0x0B75, 0x0B73, {{0x13C1, 0x00A6}, {0x02DB, 0x0042}, {0x02A3, 0x003E}}, {0x0000, 0x1F11}, 0x0000},
    {"st6", 0x0000, 0x1602, {0x1610, 0x1615, 0x161A, 0x161F}, 0x1654, 0x1660,
     0x0B65, 0x0B5D, 0x0B5B, 0x0B59, 0x0B57, 0x0000, {{0x1369, 0x00A6}, {0x02C6, 0x003C}, {0x028D, 0x0048}}, {0x0000, 0x1DBC}, 0x0000},
    {"st6", 0x0000, 0x1669, {0x1677, 0x167C, 0x1681, 0x1686}, 0x16C3, 0x16CF,
     0x0B7D, 0x0B75, 0x0B73, 0x0B71, 0x0B6F, 0x0B6D, {{0x1369, 0x00A6}, {0x02C6, 0x003C}, {0x028D, 0x0048}}, {0x0000, 0x1DBC}, 0x0000},
    {"vis1", 0x0000, 0x07AB, {0x07B9, 0x07BE, 0x07C3}, 0x07F8, 0x0804,
     0x0BC4, 0x0BBC, 0x0BBA, 0x0BB8, 0x0BB6, 0x0000, {{0x0D3B, 0x00B4}, {0x0156, 0x003C}, {0x011E, 0x004A}}, {0x0000, 0x0000}, 0x0000},
    {"st1", 0x0000, 0x013A, {0x014C, 0x0154, 0x0159, 0x015E, 0x0163}, 0x0198, 0x01A4,
     0x0D20, 0x0D18, 0x0D16, 0x0D14, 0x0D12, 0x0000, {{0x0000, 0x0126}, {0x12D0, 0x00A8}, {0x0041, 0x010C}, {0x0938, 0x0040}}, {0x07C4, 0x0950}, 0x0000},
    {"epil", 0x0000, 0x2568, {0x2585, 0x258A, 0x258F}, 0x25C4, 0x25D0,
     0x141E, 0x1416, 0x1414, 0x1412, 0x1410, 0x0000, {{0x0EE8, 0x00A6}, {0x0295, 0x004A}, {0x025D, 0x0046}}, {0x0000, 0x0000}, 0x13F2},
    {"vis2", 0x0000, 0x1123, {0x1140, 0x1145, 0x114A}, 0x117F, 0x118B,
     0x0D5A, 0x0D52, 0x0D50, 0x0D4E, 0x0D4C, 0x0000, {{0x0DA3, 0x00A6}, {0x01C7, 0x0044}, {0x0119, 0x0040}}, {0x0000, 0x0000}, 0x0D38},
    {"vis4", 0x0000, 0x156D, {0x158A, 0x158F, 0x1594}, 0x15C9, 0x15D5,
     0x0D18, 0x0D10, 0x0D0E, 0x0D0C, 0x0D0A, 0x0000, {{0x0DE8, 0x00A6}, {0x0196, 0x003E}, {0x015D, 0x004A}}, {0x0000, 0x0000}, 0x0CF4},
    {"vis5", 0x0000, 0x0CB1, {0x0CCE, 0x0CD3, 0x0CD8}, 0x0D0D, 0x0D19,
     0x0C08, 0x0C00, 0x0BFE, 0x0BFC, 0x0BFA, 0x0000, {{0x0D5C, 0x00A6}, {0x00D2, 0x003E}, {0x00F2, 0x003C}}, {0x0000, 0x0000}, 0x0BE4},
};

constexpr uint16_t MUSIC_ON_OFF = 0x04D2;  // the music-on word's far offset in the scene exits
constexpr uint16_t GUARD_SEG = 0x6000;  // the far data the guard word lies in

// One exit as the figures give it: its entry and return offsets (kRets), its
// program's C library with execl and exit (the tick handler's figures and
// kExec), its DGROUP (the table of ways out) and the handlers it finds in
// the vectors (the tick and keyboard figures).
struct Exit {
    const char *prog;
    uint16_t seg, off;
    const Rets *rets;
    uint16_t crt, execl, exit, dgroup, tick_seg, tick_off, kbd_seg, kbd_off;
};

struct Logged {
    uint16_t seg, off, ret_off;
    std::vector<std::string> args;  // execl: the strings; exit: the status
};
std::vector<Logged> g_log;
const Exit *g_row;

std::string guest_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 64; ++i) {
        char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!ch) break;
        s += ch;
    }
    return s;
}

void record(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Logged k{f.segment, f.offset, mem_rd16(c->SS, c->SP), {}};
    if (f.segment == g_row->crt && f.offset == g_row->execl) {
        for (int i = 0;; ++i) {
            const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 4 * i));
            const uint16_t seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6 + 4 * i));
            if (!off && !seg) break;
            k.args.push_back(guest_str(seg, off));
        }
        c->AX = 0xFFFF;
    } else if (f.segment == g_row->crt && f.offset == g_row->exit) {
        k.args.push_back(std::to_string(mem_rd16(c->SS, (uint16_t)(c->SP + 4))));
    }
    g_log.push_back(k);
    c->SP = (uint16_t)(c->SP + 4);
}

void put_str(uint16_t seg, uint16_t off, const std::string &s) {
    for (size_t i = 0; i <= s.size(); ++i) mem_wr8(seg, (uint16_t)(off + i), i < s.size() ? (uint8_t)s[i] : 0);
}

const Rets &rets_of(const Exit &r) { return *r.rets; }

bool guarded(const Exit &r) { return rets_of(r).music_word != 0; }
bool saves(const Exit &r) { return rets_of(r).save.off != 0; }

// The machine for one exit: recording fakes at every callee, execl and exit
// (ahead of the program), the strings in DGROUP, the program's handlers in
// the vectors when `installed`. The callees and the strings are placed where
// the programs' code has them, so an exit that calls or reads elsewhere
// meets no fake or no string.
void start(CpuContext *c, const Exit &r, bool installed, uint16_t guard = 1) {
    gh_reset(c);
    g_log.clear();
    g_row = &r;
    const Rets &want = rets_of(r);
    heap_init(0x3000, 0x8000);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    for (const Callee &k : want.callees) far_register(k.seg, k.off, record, "callee");  // the program's own save runs
    far_register(r.crt, r.execl, record, "execl");
    far_register(r.crt, r.exit, record, "exit");
    const ModuleInfo *mod = do2_module_find(r.prog);
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register(r.prog);
    c->DS = rt_seg(mod->dgroup);
    const uint16_t ds = rt_seg(r.dgroup);
    put_str(ds, want.path, "DO2.EXE");
    put_str(ds, want.name, "NEXTPRG");
    put_str(ds, want.device, "L");
    put_str(ds, want.speech, "v");
    put_str(ds, want.route, "W");
    if (want.extra) put_str(ds, want.extra, "s");
    if (want.music_word) {
        mem_wr16(c->DS, want.music_word, GUARD_SEG);
        mem_wr16(GUARD_SEG, MUSIC_ON_OFF, guard);
    }
    if (installed) {
        mem_wr16(0, 0x20, r.tick_off);
        mem_wr16(0, 0x22, rt_seg(r.tick_seg));
        mem_wr16(0, 0x24, r.kbd_off);
        mem_wr16(0, 0x26, rt_seg(r.kbd_seg));
    }
}

// The program's record load, with the strings of its load, of its save and
// of its result record in DGROUP where the record figures have them.
void load_record(CpuContext *c, const Exit &r) {
    const uint16_t ds = rt_seg(r.dgroup);
    // Each routine's DGROUP words hold the far data's paragraph, as in the
    // program's image.
    for (const RefSaveFigure &s : kRefSaveFigures)
        if (!std::strcmp(s.prog, r.prog)) {
            put_str(ds, s.mode, "wb");
            put_str(ds, (uint16_t)(s.mode + 3), "JM.REF");
            for (uint16_t w : {s.craft_word, s.record_word, s.file_word}) mem_wr16(ds, w, rt_seg(s.copy_seg));
        }
    for (const RefResultFigure &s : kRefResultFigures)
        if (!std::strcmp(s.prog, r.prog)) {
            put_str(ds, s.mode, "wb");
            put_str(ds, (uint16_t)(s.mode + 3), "JM.REF");
            for (uint16_t w : {s.record_word, s.file_word}) mem_wr16(ds, w, rt_seg(s.copy_seg));
        }
    for (const RefLoadFigure &l : kRefLoadFigures)
        if (!std::strcmp(l.prog, r.prog) && l.size == 42) {
            put_str(ds, l.mode, "rb");
            put_str(ds, (uint16_t)(l.mode + 3), "JM.REF");
            mem_wr16(ds, l.file_word, rt_seg(l.copy_seg));
            gh_far_call(c, l.seg, l.off);
            return;
        }
    ADD_FAILURE() << "no load in " << r.prog;
}

// Where each program's C library has execl and exit, as its C-library list
// gives them.
struct ExecFigures {
    const char *prog;
    uint16_t execl, exit;
};
const ExecFigures kExec[] = {
    {"epil", 0x28E8, 0x01DF},  {"jex2b", 0x2C78, 0x03F1}, {"pro1", 0x0B68, 0x01E3}, {"pro2", 0x283C, 0x01E3},
    {"pro3", 0x28EC, 0x01E3},  {"st1", 0x09E8, 0x01DF},   {"st2", 0x2ACC, 0x01E3},  {"st22", 0x2AC0, 0x01D7},
    {"st3", 0x2ACA, 0x01E1},   {"st32", 0x2ABE, 0x01D5},  {"st4", 0x2ABE, 0x01D5},  {"st42", 0x2AC4, 0x01DB},
    {"st5", 0x29BC, 0x01E1},   {"st6", 0x2AC6, 0x01DD},   {"st62", 0x2AC6, 0x01DD}, {"st63", 0x2AC0, 0x01D7},
    {"vis1", 0x2974, 0x01E1},  {"vis2", 0x28E2, 0x01D9},  {"vis4", 0x28EC, 0x01E3}, {"vis5", 0x28E0, 0x01D7},
};

// The keyboard handler each exit finds in the vector: the keyboard files'
// figures, and the third prologue program's own handler.
struct HandlerAt {
    const char *prog;
    uint16_t seg, off;
};
#define EX_KBD(prog, seg, o_install, o_remove, o_handler, ...) {#prog, 0x##seg, 0x##o_handler},
const HandlerAt kKeyboardHandlers[] = {KBD_FILE_FIGURES(EX_KBD) KBD_FILE_OLD_FIGURES(EX_KBD){"pro3", 0x0134, 0x00A3}};
#undef EX_KBD

// The exit of `k`, every place from the figures.
Exit exit_of(const Rets &k) {
    Exit r{k.prog, k.seg, k.off, &k, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const ExecFigures &e : kExec)
        if (!std::strcmp(e.prog, k.prog)) r.execl = e.execl, r.exit = e.exit;
    if (const TickHandlerRow *t = tick_row(kTickHandlerRows, k.prog)) r.crt = t->crt_seg, r.tick_seg = t->seg, r.tick_off = t->off;
    for (const HandlerAt &h : kKeyboardHandlers)
        if (!std::strcmp(h.prog, k.prog)) r.kbd_seg = h.seg, r.kbd_off = h.off;
    char routine[32];
    std::snprintf(routine, sizeof routine, "f_%s_%04X_%04X", k.prog, k.seg, k.off);
    for (size_t i = 0; i < g_exit_route_count; ++i)
        if (!std::strcmp(g_exit_routes[i].routine, routine)) r.dgroup = g_exit_routes[i].dgroup;
    EXPECT_TRUE(r.execl && r.crt && r.kbd_off && r.dgroup) << routine;
    return r;
}

// Every copy calls execl and exit in its program's C library, before it
// removes them finds its program's own tick and keyboard handlers in the
// vectors, and is registered as an ordinary far routine.
TEST(ExitChain, EveryCopyCallsItsProgramsCLibraryAndKnowsItsHandlers) {
    ASSERT_EQ(std::size(kExitCopies), std::size(kRets));
    for (size_t i = 0; i < std::size(kRets); ++i) {
        EXPECT_STREQ(kExitCopies[i].prog, kRets[i].prog) << i;
        EXPECT_EQ(kExitCopies[i].seg, kRets[i].seg) << i;
        EXPECT_EQ(kExitCopies[i].off, kRets[i].off) << i;
    }
    for (const Row &r : kExitCopies) {
        SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off));
        const ExecFigures *x = nullptr;
        for (const ExecFigures &e : kExec)
            if (!std::strcmp(e.prog, r.prog)) x = &e;
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(r.execl, x->execl);
        EXPECT_EQ(r.exit, x->exit);
        const TickHandlerRow *t = tick_row(kTickHandlerRows, r.prog);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(r.crt, t->crt_seg);
        EXPECT_EQ(r.tick_seg, t->seg);
        EXPECT_EQ(r.tick_off, t->off);
        const HandlerAt *k = nullptr;
        for (const HandlerAt &h : kKeyboardHandlers)
            if (!std::strcmp(h.prog, r.prog)) k = &h;
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(r.kbd_seg, k->seg);
        EXPECT_EQ(r.kbd_off, k->off);
        gh_expect_program_registers(r.prog, r.seg, r.off, 0);
    }
}

// Every copy, its handlers installed and its record loaded: the calls in
// their order at the programs' return offsets, the save writing JM.REF,
// execl with the path, the name and three or four route strings, exit(0).
TEST(ExitChain, EveryCopyStopsSavesAndChains) {
    TestPlace place;
    for (const Rets &k : kRets) {
        const Exit r = exit_of(k);
        SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off));
        remove_path("game/JM.REF");
        CpuContext c;
        start(&c, r, true);
        if (saves(r)) load_record(&c, r);
        g_log.clear();
        c.BP = 0xB0B0;
        c.SI = 0x5151;
        c.DI = 0xD1D1;
        // The strings are pushed with the DGROUP paragraph itself, whatever DS
        // holds; the record save reads its DGROUP words through DS.
        if (!saves(r) && !guarded(r)) c.DS = 0x1111;
        gh_far_call(&c, r.seg, r.off);
        EXPECT_EQ(c.BP, 0xB0B0);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.DI, 0xD1D1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        const Rets &want = rets_of(r);
        size_t e = 0;
        for (size_t i = 0; i < want.callees.size(); ++i, ++e) {
            ASSERT_LT(e, g_log.size());
            EXPECT_EQ(g_log[e].seg, want.callees[i].seg) << i;
            EXPECT_EQ(g_log[e].off, want.callees[i].off) << i;
            EXPECT_EQ(g_log[e].ret_off, want.calls[i]) << i;
        }
        ASSERT_EQ(g_log.size(), e + 2);
        std::vector<std::string> args = {"DO2.EXE", "NEXTPRG", "L", "v", "W"};
        if (want.extra) args.push_back("s");
        EXPECT_EQ(g_log[e].args, args);
        EXPECT_EQ(g_log[e].ret_off, want.execl);
        EXPECT_EQ(g_log[e + 1].args, std::vector<std::string>{"0"});
        EXPECT_EQ(g_log[e + 1].ret_off, want.exit);
        EXPECT_EQ(path_exists("game/JM.REF"), saves(r));
        if (saves(r)) {
            EXPECT_EQ(read_file("game/JM.REF").size(), 42u);
        }
    }
}

// Every copy's DGROUP and string offsets are the program's own: the exit's
// row of the table of ways out, transcribed apart from the copy list.
TEST(ExitChain, EveryCopyPassesTheStringsOfItsProgram) {
    for (const Row &r : kExitCopies) {
        char routine[32];
        std::snprintf(routine, sizeof routine, "f_%s_%04X_%04X", r.prog, r.seg, r.off);
        const ExitRoute *want = nullptr;
        for (size_t i = 0; i < g_exit_route_count; ++i)
            if (!std::strcmp(g_exit_routes[i].routine, routine)) want = &g_exit_routes[i];
        ASSERT_NE(want, nullptr) << routine;
        SCOPED_TRACE(routine);
        EXPECT_EQ(r.dgroup, want->dgroup);
        EXPECT_EQ(r.path, want->path);
        EXPECT_EQ(r.name, want->name);
        EXPECT_EQ(r.device, want->device);
        EXPECT_EQ(r.speech, want->speech);
        EXPECT_EQ(r.route, want->route);
        EXPECT_EQ(r.extra, want->extra);
    }
}

// The scene exits with the music word 0: no sound shutdown; the removals
// keep their return offsets and the chain goes on with the same strings.
TEST(ExitChain, MusicWordZeroSkipsTheSoundShutdown) {
    TestPlace place;
    for (const Rets &k : kRets) {
        const Exit r = exit_of(k);
        if (!guarded(r)) continue;
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r, true, 0);
        gh_far_call(&c, r.seg, r.off);
        const Rets &want = rets_of(r);
        ASSERT_EQ(g_log.size(), 4u);
        EXPECT_EQ(g_log[0].off, want.callees[1].off);
        EXPECT_EQ(g_log[0].ret_off, want.calls[1]);
        EXPECT_EQ(g_log[1].off, want.callees[2].off);
        EXPECT_EQ(g_log[1].ret_off, want.calls[2]);
        EXPECT_EQ(g_log[2].args, (std::vector<std::string>{"DO2.EXE", "NEXTPRG", "L", "v", "W"}));
        EXPECT_EQ(g_log[2].ret_off, want.execl);
    }
}

// An exit taken during the program's set-up: no handler installed, no
// record loaded. The removals and the save are left out; the chain goes on.
TEST(ExitChain, EarlyExitSkipsRemovalsAndTheSave) {
    TestPlace place;
    for (const Rets &k : kRets) {
        const Exit r = exit_of(k);
        if (std::strcmp(r.prog, "st5") && std::strcmp(r.prog, "vis1")) continue;
        SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off));
        CpuContext c;
        start(&c, r, false);
        gh_far_call(&c, r.seg, r.off);
        // st5's and vis1's callees: the sound shutdown, then the two removals.
        const Rets &want = rets_of(r);
        for (const Logged &k : g_log)
            for (size_t i = 1; i < want.callees.size(); ++i)
                EXPECT_FALSE(k.seg == want.callees[i].seg && k.off == want.callees[i].off) << "removal ran";
        EXPECT_FALSE(path_exists("game/JM.REF"));
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log.back().args, std::vector<std::string>{"0"});
    }
}

}  // namespace
