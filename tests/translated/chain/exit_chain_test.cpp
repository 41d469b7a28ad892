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

namespace {

enum ExitRole : uint8_t {
    EXIT_SOUND, EXIT_TICK, EXIT_KEYBOARD, EXIT_SAVE, EXIT_VOICE, EXIT_MUSIC, EXIT_BUFFER, EXIT_TEXT_MODE, EXIT_IF_SET,
};
struct ExitCall {
    ExitRole role;
    uint16_t seg, off;
};
#include "translated/chain/exit_calls.inc"

struct Row {
    const char *prog;
    uint16_t seg, off;
    const ExitCall *calls;
    int count;
    uint16_t crt, execl, exit, dgroup, path, name, device, speech, route, extra, tick_seg, tick_off, kbd_seg, kbd_off;
};
const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, calls, n, crt, ex, xt, dg, p, a0, a1, a2, a3, a4, ts, to, ks, ko) \
    {#prog, 0x##seg, 0x##off, calls, n, crt, ex, xt, dg, p, a0, a1, a2, a3, a4, ts, to, ks, ko},
#include "translated/chain/exit_chain.inc"
#undef RECOMP_COPY
};

// The return offsets the programs' code has: each call's, execl's, exit's.
struct Rets {
    const char *prog;
    uint16_t seg, off;
    std::vector<uint16_t> calls;
    uint16_t execl, exit;
};
const Rets kRets[] = {
    {"jex2b", 0x033E, 0x0144, {0x0152, 0x0157, 0x015C}, 0x0191, 0x019D},
    {"pro1", 0x00B4, 0x020B, {0x0219, 0x021E, 0x0223, 0x0228, 0x022D}, 0x0262, 0x026E},
    {"pro2", 0x00A6, 0x0212, {0x0220, 0x0225, 0x022A, 0x022F}, 0x0264, 0x0270},
    {"pro3", 0x0000, 0x11F7, {0x1205, 0x120A, 0x120F, 0x1214, 0x1219}, 0x124E, 0x125A},
    {"pro3", 0x0000, 0x1263, {0x1271, 0x1276, 0x127B, 0x1280}, 0x12B5, 0x12C1},
    {"st2", 0x0000, 0x1C1C, {0x1C2A, 0x1C2F, 0x1C34, 0x1C39}, 0x1C6E, 0x1C7A},
    {"st22", 0x0000, 0x18B7, {0x18C5, 0x18CA, 0x18CF, 0x18D4}, 0x1909, 0x1915},
    {"st32", 0x0000, 0x1B0A, {0x1B18, 0x1B1D, 0x1B22, 0x1B27}, 0x1B5C, 0x1B68},
    {"st1", 0x07C4, 0x0A08, {0x0A16, 0x0A1B, 0x0A20}, 0x0A5D, 0x0A69},
    {"st2", 0x0000, 0x1C83, {0x1C91, 0x1C96, 0x1C9B, 0x1CA0}, 0x1CDD, 0x1CE9},
    {"st22", 0x0000, 0x191E, {0x192C, 0x1931, 0x1936, 0x193B}, 0x1978, 0x1984},
    {"st32", 0x0000, 0x1B71, {0x1B7F, 0x1B84, 0x1B89, 0x1B8E}, 0x1BCB, 0x1BD7},
    {"st3", 0x0000, 0x1447, {0x1455, 0x145A, 0x145F, 0x1464}, 0x1499, 0x14A5},
    {"st3", 0x0000, 0x14AE, {0x14BC, 0x14C1, 0x14C6, 0x14CB}, 0x1508, 0x1514},
    {"st42", 0x0000, 0x12CD, {0x12DB, 0x12E0, 0x12E5, 0x12EA}, 0x131F, 0x132B},
    {"st42", 0x0000, 0x1334, {0x1342, 0x1347, 0x134C, 0x1351}, 0x138E, 0x139A},
    {"st4", 0x0000, 0x1625, {0x1633, 0x1638, 0x163D, 0x1642}, 0x1677, 0x1683},
    {"st4", 0x0000, 0x168C, {0x169A, 0x169F, 0x16A4, 0x16A9}, 0x16E6, 0x16F2},
    {"st5", 0x0000, 0x12FA, {0x1308, 0x130D, 0x1312, 0x1317}, 0x134C, 0x1358},
    {"st5", 0x0000, 0x1361, {0x136F, 0x1374, 0x1379, 0x137E}, 0x13BB, 0x13C7},
    {"st62", 0x0000, 0x12A1, {0x12AF, 0x12B4, 0x12B9, 0x12BE}, 0x12F3, 0x12FF},
    {"st62", 0x0000, 0x1308, {0x1316, 0x131B, 0x1320, 0x1325}, 0x1362, 0x136E},
    {"st63", 0x0000, 0x143E, {0x144C, 0x1451, 0x1456, 0x145B}, 0x1490, 0x149C},
    {"st63", 0x0000, 0x14A5, {0x14B3, 0x14B8, 0x14BD, 0x14C2}, 0x14FF, 0x150B},
    {"st6", 0x0000, 0x1602, {0x1610, 0x1615, 0x161A, 0x161F}, 0x1654, 0x1660},
    {"st6", 0x0000, 0x1669, {0x1677, 0x167C, 0x1681, 0x1686}, 0x16C3, 0x16CF},
    {"vis1", 0x0000, 0x07AB, {0x07B9, 0x07BE, 0x07C3}, 0x07F8, 0x0804},
    {"st1", 0x0000, 0x013A, {0x014C, 0x0154, 0x0159, 0x015E, 0x0163}, 0x0198, 0x01A4},
    {"epil", 0x0000, 0x2568, {0x2585, 0x258A, 0x258F}, 0x25C4, 0x25D0},
    {"vis2", 0x0000, 0x1123, {0x1140, 0x1145, 0x114A}, 0x117F, 0x118B},
    {"vis4", 0x0000, 0x156D, {0x158A, 0x158F, 0x1594}, 0x15C9, 0x15D5},
    {"vis5", 0x0000, 0x0CB1, {0x0CCE, 0x0CD3, 0x0CD8}, 0x0D0D, 0x0D19},
};

constexpr uint16_t GUARD_SEG = 0x6000;  // the far data the guard word lies in

// The program's record loads, to run before a saving exit.
struct LoadRow {
    const char *prog;
    uint16_t seg, off, mode;
};
const LoadRow kLoads[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, fr, fc, dg, mode, ...) {#prog, 0x##seg, 0x##off, mode},
#include "translated/chain/ref_load.inc"
#undef RECOMP_COPY
};
const LoadRow kSaves[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, fw, fc, dg, mode, ...) {#prog, 0x##seg, 0x##off, mode},
#include "translated/chain/ref_save.inc"
#include "translated/chain/ref_result.inc"
#undef RECOMP_COPY
};

struct Logged {
    uint16_t seg, off, ret_off;
    std::vector<std::string> args;  // execl: the strings; exit: the status
};
std::vector<Logged> g_log;
const Row *g_row;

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

// The machine for one exit: recording fakes at every callee, execl and exit
// (ahead of the program), the strings in DGROUP, the program's handlers in
// the vectors when `installed`.
void start(CpuContext *c, const Row &r, bool installed, uint16_t guard = 1) {
    gh_reset(c);
    g_log.clear();
    g_row = &r;
    heap_init(0x3000, 0x8000);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    for (int i = 0; i < r.count; ++i) {
        if (r.calls[i].role == EXIT_SAVE || r.calls[i].role == EXIT_IF_SET) continue;  // the program's own save runs
        far_register(r.calls[i].seg, r.calls[i].off, record, "callee");
    }
    far_register(r.crt, r.execl, record, "execl");
    far_register(r.crt, r.exit, record, "exit");
    const ModuleInfo *mod = do2_module_find(r.prog);
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register(r.prog);
    c->DS = rt_seg(mod->dgroup);
    const uint16_t ds = rt_seg(r.dgroup);
    put_str(ds, r.path, "DO2.EXE");
    put_str(ds, r.name, "NEXTPRG");
    put_str(ds, r.device, "L");
    put_str(ds, r.speech, "v");
    put_str(ds, r.route, "W");
    if (r.extra) put_str(ds, r.extra, "s");
    for (int i = 0; i < r.count; ++i)
        if (r.calls[i].role == EXIT_IF_SET) {
            mem_wr16(c->DS, r.calls[i].seg, GUARD_SEG);
            mem_wr16(GUARD_SEG, r.calls[i].off, guard);
        }
    if (installed) {
        mem_wr16(0, 0x20, r.tick_off);
        mem_wr16(0, 0x22, rt_seg(r.tick_seg));
        mem_wr16(0, 0x24, r.kbd_off);
        mem_wr16(0, 0x26, rt_seg(r.kbd_seg));
    }
}

const Rets &rets_of(const Row &r) {
    for (const Rets &k : kRets)
        if (!std::strcmp(k.prog, r.prog) && k.off == r.off) return k;
    ADD_FAILURE() << r.prog;
    return kRets[0];
}

bool guarded(const Row &r) {
    for (int i = 0; i < r.count; ++i)
        if (r.calls[i].role == EXIT_IF_SET) return true;
    return false;
}

bool saves(const Row &r) {
    for (int i = 0; i < r.count; ++i)
        if (r.calls[i].role == EXIT_SAVE) return true;
    return false;
}

// The program's record load, with its strings and those of its save in DGROUP.
void load_record(CpuContext *c, const Row &r) {
    const uint16_t ds = rt_seg(r.dgroup);
    for (const LoadRow &s : kSaves)
        if (!std::strcmp(s.prog, r.prog)) {
            put_str(ds, s.mode, "wb");
            put_str(ds, (uint16_t)(s.mode + 3), "JM.REF");
        }
    for (const LoadRow &l : kLoads)
        if (!std::strcmp(l.prog, r.prog) && l.off != 0x06B1) {
            put_str(ds, l.mode, "rb");
            put_str(ds, (uint16_t)(l.mode + 3), "JM.REF");
            gh_far_call(c, l.seg, l.off);
            return;
        }
    ADD_FAILURE() << "no load in " << r.prog;
}

// Every copy, its handlers installed and its record loaded: the calls in
// their order at the programs' return offsets, the save writing JM.REF,
// execl with the path, the name and three or four route strings, exit(0).
TEST(ExitChain, EveryCopyStopsSavesAndChains) {
    TestPlace place;
    for (const Row &r : kRows) {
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
        for (int i = 0, n = 0; i < r.count; ++i) {
            if (r.calls[i].role == EXIT_IF_SET) continue;
            const int at = n++;
            if (r.calls[i].role == EXIT_SAVE) continue;
            ASSERT_LT(e, g_log.size());
            EXPECT_EQ(g_log[e].seg, r.calls[i].seg) << i;
            EXPECT_EQ(g_log[e].off, r.calls[i].off) << i;
            EXPECT_EQ(g_log[e].ret_off, want.calls[at]) << i;
            ++e;
        }
        ASSERT_EQ(g_log.size(), e + 2);
        std::vector<std::string> args = {"DO2.EXE", "NEXTPRG", "L", "v", "W"};
        if (r.extra) args.push_back("s");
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
    for (const Row &r : kRows) {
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
    for (const Row &r : kRows) {
        if (!guarded(r)) continue;
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r, true, 0);
        gh_far_call(&c, r.seg, r.off);
        const Rets &want = rets_of(r);
        ASSERT_EQ(g_log.size(), 4u);
        EXPECT_EQ(g_log[0].off, r.calls[2].off);
        EXPECT_EQ(g_log[0].ret_off, want.calls[1]);
        EXPECT_EQ(g_log[1].off, r.calls[3].off);
        EXPECT_EQ(g_log[1].ret_off, want.calls[2]);
        EXPECT_EQ(g_log[2].args, (std::vector<std::string>{"DO2.EXE", "NEXTPRG", "L", "v", "W"}));
        EXPECT_EQ(g_log[2].ret_off, want.execl);
    }
}

// An exit taken during the program's set-up: no handler installed, no
// record loaded. The removals and the save are left out; the chain goes on.
TEST(ExitChain, EarlyExitSkipsRemovalsAndTheSave) {
    TestPlace place;
    for (const Row &r : kRows) {
        if (std::strcmp(r.prog, "st5") && std::strcmp(r.prog, "vis1")) continue;
        SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off));
        CpuContext c;
        start(&c, r, false);
        gh_far_call(&c, r.seg, r.off);
        for (const Logged &k : g_log)
            for (int i = 0; i < r.count; ++i)
                if (r.calls[i].role == EXIT_TICK || r.calls[i].role == EXIT_KEYBOARD) {
                    EXPECT_FALSE(k.seg == r.calls[i].seg && k.off == r.calls[i].off) << "removal ran";
                }
        EXPECT_FALSE(path_exists("game/JM.REF"));
        EXPECT_EQ(g_log.back().args, std::vector<std::string>{"0"});
    }
}

}  // namespace
