// The Mode X screen library in every program that carries it: each copy is
// registered under its name, and one run of each copy shows the return
// addresses it pushes and the poll addresses it passes, against the figures
// of the library's tables.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/translated/modex_screen/modex_fixture.h"
#include "tests/translated/modex_screen/modex_startups.h"

namespace {

using namespace mx;

// A routine's entry as segment and offset before loading. The same three values make both the
// lookup key and the expected name, so a wrong figure fails one of the checks below.
struct Fn {
    const char *prog;
    uint16_t seg, off;
};

const Fn kAll[] = {
    {"st1", 0x0000, 0x0126},
    {"pwd", 0x02A3, 0x00AF},
    {"jex2b", 0x033E, 0x0130},
    {"pro1", 0x00B4, 0x01F7},
    {"pro2", 0x00A6, 0x01FE},
    {"pro3", 0x0000, 0x12CA},
    {"pro4", 0x0000, 0x3138},
    {"st1", 0x0000, 0x0028},
    {"jex2b", 0x033E, 0x0032},
    {"pwd", 0x0000, 0x0C73},
    {"pro1", 0x00B4, 0x00F9},
    {"pro2", 0x00A6, 0x0100},
    {"pro1", 0x00B4, 0x0074},
    {"pro2", 0x00A6, 0x007B},
    {"st1", 0x0000, 0x0000},
    {"jex2b", 0x033E, 0x000A},
    {"pwd", 0x0000, 0x0619},
    {"pro1", 0x00B4, 0x0002},
    {"pro2", 0x00A6, 0x000E},
    {"st1", 0x0000, 0x02D1},
    {"jex2b", 0x033E, 0x070B},
    {"pwd", 0x02A3, 0x0529},
    {"pro1", 0x00B4, 0x0A88},
    {"pro2", 0x00A6, 0x0A8A},
    {"jex2b", 0x033E, 0x0094},
    {"pro1", 0x00B4, 0x015B},
    {"pro2", 0x00A6, 0x0162},
    {"pro3", 0x02F4, 0x0002},
    {"pro4", 0x0504, 0x000E},
    {"st1", 0x0000, 0x008A},
    {"pwd", 0x02A3, 0x000E},
    {"jex2b", 0x033E, 0x07D8},
    {"pro1", 0x00B4, 0x0B55},
    {"pro2", 0x00A6, 0x0B57},
    {"pwd", 0x02A3, 0x054E},
    {"pro1", 0x00B4, 0x0964},
    {"pro2", 0x00A6, 0x0966},
    {"st1", 0x0000, 0x01AD},
    {"jex2b", 0x033E, 0x05E7},
    {"pro1", 0x00B4, 0x0A53},
    {"pro2", 0x00A6, 0x0A55},
    {"st1", 0x0000, 0x029C},
    {"jex2b", 0x033E, 0x06D6},
    {"pro1", 0x00B4, 0x0A70},
    {"pro2", 0x00A6, 0x0A72},
    {"st1", 0x0000, 0x02B9},
    {"jex2b", 0x033E, 0x06F3},
    {"pro1", 0x00B4, 0x09B9},
    {"pro2", 0x00A6, 0x09BB},
    {"st1", 0x0000, 0x0202},
    {"jex2b", 0x033E, 0x063C},
    {"pwd", 0x02A3, 0x04DA},
    {"pro1", 0x00B4, 0x09EE},
    {"pro2", 0x00A6, 0x09F0},
    {"st1", 0x0000, 0x0237},
    {"jex2b", 0x033E, 0x0671},
    {"pwd", 0x02A3, 0x050F},
    {"pro1", 0x00B4, 0x122F},
    {"pro2", 0x00A6, 0x1181},
    {"pro1", 0x00B4, 0x126C},
    {"pro2", 0x00A6, 0x11BE},
    {"pro1", 0x00B4, 0x0A08},
    {"pro2", 0x00A6, 0x0A0A},
    {"st1", 0x0000, 0x0251},
    {"jex2b", 0x033E, 0x068B},
    {"pwd", 0x02A3, 0x05F8},
    {"pro1", 0x00B4, 0x0AAD},
    {"pro2", 0x00A6, 0x0AAF},
    {"st1", 0x0000, 0x02F6},
    {"jex2b", 0x033E, 0x0730},
    {"pro1", 0x00B4, 0x0277},
    {"pro2", 0x00A6, 0x0279},
    {"pro1", 0x00B4, 0x0620},
    {"pro2", 0x00A6, 0x0622},
    {"jex2b", 0x033E, 0x01A6},
    {"jex2b", 0x033E, 0x084C},
    {"pro1", 0x00B4, 0x0BC9},
    {"pro2", 0x00A6, 0x0BCB},
    {"jex2b", 0x033E, 0x0CAC},
    {"pro1", 0x00B4, 0x1029},
    {"pro2", 0x00A6, 0x102B},
    {"pwd", 0x02A3, 0x00C3},
    {"pro1", 0x00B4, 0x106E},
    {"pro2", 0x00A6, 0x1070},
    {"pro1", 0x00B4, 0x12D5},
    {"pro2", 0x00A6, 0x1227},
};

TEST(ModexCopies, EveryCopyIsRegisteredUnderItsName) {
    // Holds the list to its full length, so a row lost in an edit fails here and does not just go
    // untested.
    ASSERT_EQ(sizeof kAll / sizeof kAll[0], 86u);
    for (const Fn &f : kAll) {
        SCOPED_TRACE(testing::Message() << f.prog << " " << std::hex << f.seg << ":" << f.off);
        // The registry is emptied for each row, so the lookup can only find what this row's
        // program registers and not an entry left by another program at the same linear address.
        far_reset();
        g_load_seg = GH_LOAD_SEG;
        gh_register(f.prog);
        // The key is linear and takes the segment before loading: pwd 02A3:00AF gives 0x2A30 +
        // 0xAF = 0x2ADF, registered as f_pwd_02A3_00AF.
        const FarEntry *e = far_find_key(f.seg * 16u + f.off);
        ASSERT_NE(e, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", f.prog, f.seg, f.off);
        EXPECT_STREQ(e->name, name);
        EXPECT_EQ(e->flags, 0u);
    }
}

// Poll once at every poll point, and keep the log of every call.
void every_poll() {
    // Each poll point takes one off the countdown, so a count of 1 runs out at the first point
    // reached; the flag keeps the later points polling too. Call it after load and before the far
    // call.
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
}

// Checks one fake's calls, in order, against the return offsets given, and their number as well.
// Calls of other fakes are not looked at, so the order between two fakes is not tested here. The
// list may hold at most 16 offsets, the size of k. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void expect_rets(int fake, uint16_t seg, std::initializer_list<uint16_t> rets) {
    const GhCall *k[16];
    const int n = calls_of(fake, k, 16);
    ASSERT_EQ(n, (int)rets.size());
    int i = 0;
    for (uint16_t r : rets) {
        EXPECT_EQ(ret_off(*k[i]), r) << "call " << i;
        EXPECT_EQ(ret_seg(*k[i]), rt_seg(seg)) << "call " << i;
        ++i;
    }
}

// ---- retrace wait ---------------------------------------------------------------

struct RetraceRow {
    // first and second are linear poll addresses, seg * 16 plus the offset. In these copies they
    // lie 18h and 1Dh past the entry: for jex2b 0x33E0 + 0x070B + 0x18 = 0x3B03.
    const char *prog;
    uint16_t seg, off;
    uint32_t first, second;
};

const RetraceRow kRetrace[] = {
    {"st1", 0x0000, 0x02D1, 0x02E9, 0x02EE},
    {"jex2b", 0x033E, 0x070B, 0x3B03, 0x3B08},
    {"pwd", 0x02A3, 0x0529, 0x2F71, 0x2F76},
    {"pro1", 0x00B4, 0x0A88, 0x15E0, 0x15E5},
    {"pro2", 0x00A6, 0x0A8A, 0x1502, 0x1507},
};

// A status clock of the test's own: in retrace until the first poll, out of
// it until the second, in it again after.
uint8_t g_retrace_state;
// The clock only hands out the state; the poll action flips it. The retrace therefore changes at
// polls and not with the number of status reads, which makes the poll count exact.
void test_clock(VgaState *v) { v->retrace = g_retrace_state; }
void flip_retrace(CpuContext *) { g_retrace_state ^= 1; }

TEST(ModexCopies, RetraceWaitPollsAtBothLoopHeads) {
    for (const RetraceRow &r : kRetrace) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        load(r.prog);
        // The routine finds its port through the BIOS data word at 0:0463, the CRTC base. The
        // status register lies 6 above it, so 0x03D4 leads to the 0x03DA expected in DX below.
        mem_wr16(0, 0x0463, 0x03D4);
        g_vga.status_clock = test_clock;
        // Starting inside a retrace makes both loops wait. The first poll ends the retrace and
        // lets the first loop go, and the second poll starts the next one and lets the second loop
        // go. Starting at 0 would let the first loop fall through without a poll.
        g_retrace_state = 1;
        g_gh_poll_action = flip_retrace;
        every_poll();
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_poll_count, 2);
        EXPECT_EQ(g_gh_polls[0].addr, r.first);
        EXPECT_EQ(g_gh_polls[1].addr, r.second);
        // Only bit 3 of the status, the vertical retrace bit, is left in AX.
        EXPECT_EQ(c.AX, 0x0008);
        EXPECT_EQ(c.DX, 0x03DA);
        EXPECT_EQ(c.ES, 0);
    }
}

// ---- DAC range write --------------------------------------------------------------

struct DacRow {
    // rets holds the return offset of the index write, then those of the three component writes.
    // crt and outp locate the program's own outp, and poll is the one linear address passed once
    // for each colour.
    const char *prog;
    uint16_t seg, off, crt, outp;
    uint16_t rets[4];
    uint32_t poll;
};

const DacRow kDac[] = {
    {"jex2b", 0x033E, 0x0094, 0x061A, 0x22B4, {0x00AC, 0x00D4, 0x00F7, 0x011A}, 0x3504},
    {"pro1", 0x00B4, 0x015B, 0x08E2, 0x09EA, {0x0173, 0x019B, 0x01BE, 0x01E1}, 0x0D2B},
    {"pro2", 0x00A6, 0x0162, 0x087B, 0x1ECE, {0x017A, 0x01A2, 0x01C5, 0x01E8}, 0x0C52},
    {"pro3", 0x02F4, 0x0002, 0x0765, 0x1F7E, {0x001A, 0x0042, 0x0065, 0x0088}, 0x2FD2},
    {"pro4", 0x0504, 0x000E, 0x0981, 0x1F78, {0x0026, 0x004E, 0x0071, 0x0094}, 0x50DE},
    {"st1", 0x0000, 0x008A, 0x0DBD, 0x088E, {0x00A2, 0x00CA, 0x00ED, 0x0110}, 0x011A},
    {"pwd", 0x02A3, 0x000E, 0x0765, 0x1FC0, {0x0023, 0x004F, 0x0073, 0x0097}, 0x2AD6},
};

TEST(ModexCopies, DacRangeWriteReturnsAndPolls) {
    for (const DacRow &r : kDac) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        // Ties this table to the fixture's: both must give the same outp before the fake is laid
        // over it.
        EXPECT_EQ(module(r.prog).crt_seg, r.crt);
        EXPECT_EQ(crt_entry(r.prog, "outp"), r.outp);
        const int outp = gh_fake(r.crt, r.outp, "outp", GH_RET_FAR);
        load(r.prog);
        every_poll();
        // Colours 4 to 5, both ends included, make two passes.
        gh_push_args(&c, {PAL_OFF, PAL_SEG, 4, 5});
        gh_far_call(&c, r.seg, r.off);
        // One index write and three component writes for each of the two colours, seven calls in
        // all. The index is not sent again for the second colour, so rets[0] stands only once.
        expect_rets(outp, r.seg, {r.rets[0], r.rets[1], r.rets[2], r.rets[3], r.rets[1], r.rets[2], r.rets[3]});
        ASSERT_EQ(g_gh_poll_count, 2);
        EXPECT_EQ(g_gh_polls[0].addr, r.poll);
        EXPECT_EQ(g_gh_polls[1].addr, r.poll);
        // The arguments are still on the stack after the return: removing them is the caller's
        // work.
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// ---- palette file loaders -------------------------------------------------------------

// _aFlmul removes its own 8 argument bytes; its fake does so before its return.
void lmul_pops(CpuContext *c) {
    // The return address lies below the arguments, so it is read first and written again 8 bytes
    // higher. With SP at 0x0100 it moves to 0x0108, and the fake's far return then leaves SP at
    // 0x010C, past the arguments. Without this the loader would go on with 8 bytes too many on its
    // stack.
    const uint16_t ip = mem_rd16(c->SS, c->SP), cs = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
    c->SP = (uint16_t)(c->SP + 8);
    mem_wr16(c->SS, c->SP, ip);
    mem_wr16(c->SS, (uint16_t)(c->SP + 2), cs);
}

// rets follows the order of the names array in the test, with the calls a loader does not make
// left out and not held as gaps. A three-call row therefore has fread at index 1, where the
// five-call row has it at index 3.
struct LoaderRow {
    const char *prog;
    uint16_t seg, off;
    uint16_t rets[5];
    int calls;
};

const LoaderRow kLoader[] = {
    {"jex2b", 0x033E, 0x07D8, {0x07F4, 0x082D, 0x0843}, 3},
    {"pro1", 0x00B4, 0x0B55, {0x0B71, 0x0BAA, 0x0BC0}, 3},
    {"pro2", 0x00A6, 0x0B57, {0x0B73, 0x0BAC, 0x0BC2}, 3},
    {"pwd", 0x02A3, 0x054E, {0x056C, 0x0598, 0x05AD, 0x05D9, 0x05EF}, 5},
};

TEST(ModexCopies, PaletteLoadersReturnAddresses) {
    for (const LoaderRow &r : kLoader) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        const uint16_t crt = module(r.prog).crt_seg;
        // Five calls mean that the loader also multiplies and seeks before it reads; of these rows
        // only pwd does.
        const bool numbered = r.calls == 5;
        const char *const names[] = {"fopen", "_aFlmul", "fseek", "fread", "fclose"};
        int fakes[5];
        for (int i = 0; i < 5; ++i) {
            // Slots 1 and 2 stay unset for a three-call loader, so the check loop below has to
            // skip them by the same condition.
            if (!numbered && (i == 1 || i == 2)) continue;
            fakes[i] = gh_fake(crt, crt_entry(r.prog, names[i]), names[i], GH_RET_FAR);
        }
        if (numbered) g_gh_fakes[fakes[1]].action = lmul_pops;
        load(r.prog);
        gh_push_args(&c, {0x0100, 0x0000});
        gh_far_call(&c, r.seg, r.off);
        int i = 0;
        for (int f = 0; f < 5; ++f) {
            if (!numbered && (f == 1 || f == 2)) continue;
            // i moves on only for a call that is expected, which keeps it in step with the packed
            // rets while f counts the names.
            expect_rets(fakes[f], r.seg, {r.rets[i++]});
        }
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// ---- multi-page clears -------------------------------------------------------------

struct TwoRow {
    // clear is the offset of the page clear in the same segment as the caller. The two calls stand
    // one after the other in the code, so each has its own return offset.
    const char *prog;
    uint16_t seg, off, clear;
    uint16_t rets[2];
};
struct OthersRow {
    // Here one call inside a loop does the clearing, so a single return offset serves for its
    // repeated calls.
    const char *prog;
    uint16_t seg, off, clear, ret;
    uint32_t poll;
};

const TwoRow kTwo[] = {
    {"pro1", 0x00B4, 0x122F, 0x09B9, {0x124C, 0x1263}},
    {"pro2", 0x00A6, 0x1181, 0x09BB, {0x119E, 0x11B5}},
};
const OthersRow kOthers[] = {
    {"pro1", 0x00B4, 0x126C, 0x09B9, 0x12BE, 0x1E09},
    {"pro2", 0x00A6, 0x11BE, 0x09BB, 0x1210, 0x1C7B},
};

TEST(ModexCopies, MultiPageClearsCallTheirPageClear) {
    for (const TwoRow &r : kTwo) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        // The fake takes the place of the program's own page clear, so the calls are logged and no
        // screen memory needs checking.
        const int clear = gh_fake(r.seg, r.clear, "page clear", GH_RET_FAR);
        load(r.prog);
        gh_far_call(&c, r.seg, r.off);
        expect_rets(clear, r.seg, {r.rets[0], r.rets[1]});
    }
    for (const OthersRow &r : kOthers) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        const int clear = gh_fake(r.seg, r.clear, "page clear", GH_RET_FAR);
        load(r.prog);
        every_poll();
        gh_push_args(&c, {0xA000});
        gh_far_call(&c, r.seg, r.off);
        // Three calls against the four polls below: one pass through the loop goes by without a
        // clear.
        expect_rets(clear, r.seg, {r.ret, r.ret, r.ret});
        ASSERT_EQ(g_gh_poll_count, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_gh_polls[i].addr, r.poll);
    }
}

// ---- latch rectangle copy ---------------------------------------------------------------

struct RectRow {
    // poll is linear and lies 69h past the entry in these copies: for st1 0x02F6 + 0x69 = 0x035F.
    const char *prog;
    uint16_t seg, off;
    uint32_t poll;
};

const RectRow kRect[] = {
    {"pro1", 0x00B4, 0x0AAD, 0x1656},
    {"pro2", 0x00A6, 0x0AAF, 0x1578},
    {"st1", 0x0000, 0x02F6, 0x035F},
    {"jex2b", 0x033E, 0x0730, 0x3B79},
};

TEST(ModexCopies, LatchRectanglePollsAtItsRowBody) {
    for (const RectRow &r : kRect) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        load(r.prog);
        every_poll();
        // The last argument is the height. Two rows give the two polls, both at the same address
        // because the poll sits in the row loop.
        gh_push_args(&c, {0xA800, 0, 0, 0, 0, 3, 2});
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_poll_count, 2);
        EXPECT_EQ(g_gh_polls[0].addr, r.poll);
        EXPECT_EQ(g_gh_polls[1].addr, r.poll);
    }
}

// ---- fades --------------------------------------------------------------------------------

enum { FADE_PLAIN, FADE_THRESHOLD, FADE_SWITCHES };

// rets and polls each hold two pairs, the first for the fade out (direction 1) and the second for
// the fade in (direction 0). A run meets only the pair of its direction.
struct FadeRow {
    const char *prog;
    uint16_t seg, off;
    int variant;
    uint16_t rets[4];    // _fmemmove, DAC (out), _fmemset, DAC (in)
    uint32_t polls[4];   // out colour, out step, in colour, in step
};

const FadeRow kFade[] = {
    {"pro1", 0x00B4, 0x0277, FADE_PLAIN, {0x02A8, 0x045F, 0x0485, 0x060C}, {0x0F87, 0x0FAA, 0x1134, 0x1157}},
    {"pro2", 0x00A6, 0x0279, FADE_PLAIN, {0x02AA, 0x0461, 0x0487, 0x060E}, {0x0EA9, 0x0ECC, 0x1056, 0x1079}},
    {"pro1", 0x00B4, 0x0620, FADE_THRESHOLD, {0x0651, 0x07A3, 0x07C9, 0x0950}, {0x12CB, 0x12EE, 0x1478, 0x149B}},
    {"pro2", 0x00A6, 0x0622, FADE_THRESHOLD, {0x0653, 0x07A5, 0x07CB, 0x0952}, {0x11ED, 0x1210, 0x139A, 0x13BD}},
    {"jex2b", 0x033E, 0x01A6, FADE_SWITCHES, {0x01D7, 0x0426, 0x044C, 0x05D3}, {0x37EE, 0x3811, 0x399B, 0x39BE}},
};

// The fade's DAC range write: the entry the row of the DAC list gives for the program.
uint16_t dac_entry(const char *prog) {
    // A program without a row gives 0, which would put the fake at the wrong address. A program
    // added to the fade tables therefore needs a row in kDac too.
    for (const DacRow &d : kDac)
        if (std::strcmp(d.prog, prog) == 0) return d.off;
    return 0;
}
uint16_t dac_seg(const char *prog) {
    // Searches the same list in the same order as dac_entry, so the segment and the offset come
    // from one row.
    for (const DacRow &d : kDac)
        if (std::strcmp(d.prog, prog) == 0) return d.seg;
    return 0;
}

TEST(ModexCopies, FadesReturnAndPollWhereTheirVariantLiesOut) {
    for (const FadeRow &r : kFade) {
        for (uint16_t dir : {1, 0}) {
            SCOPED_TRACE(testing::Message() << r.prog << " " << std::hex << r.off << " direction " << dir);
            CpuContext c;
            start(&c);
            const uint16_t crt = module(r.prog).crt_seg;
            const int memmove = gh_fake(crt, crt_entry(r.prog, "_fmemmove"), "_fmemmove", GH_RET_FAR);
            const int memset = gh_fake(crt, crt_entry_last(r.prog, "_fmemset"), "_fmemset", GH_RET_FAR);
            const int dac = gh_fake(dac_seg(r.prog), dac_entry(r.prog), "dac", GH_RET_FAR);
            load(r.prog);
            // Whichever word a copy loads its far segment from, it reaches the same segment, so
            // the rows need not give that word's offset.
            for (uint16_t w = 0; w < 0x2000; w += 2) far_word(c, w);  // every DGROUP word: the far data
            every_poll();
            gh_push_args(&c, {dir});
            gh_far_call(&c, r.seg, r.off);
            const GhCall *k[64];
            // A whole fade is 64 steps with one DAC write each, and all of them return to the same
            // place in the loop of their direction.
            ASSERT_EQ(calls_of(dac, k, 64), 64);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(ret_off(*k[i]), dir ? r.rets[1] : r.rets[3]);
            if (dir) {
                expect_rets(memmove, r.seg, {r.rets[0]});
                // The other direction's block routine must stay untouched. k is filled anew here,
                // which is possible only because the DAC calls have already been checked.
                EXPECT_EQ(calls_of(memset, k, 64), 0);
            } else {
                expect_rets(memset, r.seg, {r.rets[2]});
                EXPECT_EQ(calls_of(memmove, k, 64), 0);
            }
            // The step loop encloses the colour loop: the step is polled once, then the colours
            // follow. For pro1's plain fade out the log begins 0x0FAA, 0x0F87, 0x0F87. These three
            // polls are enough to show the nesting.
            EXPECT_EQ(g_gh_polls[0].addr, dir ? r.polls[1] : r.polls[3]);
            EXPECT_EQ(g_gh_polls[1].addr, dir ? r.polls[0] : r.polls[2]);
            EXPECT_EQ(g_gh_polls[2].addr, dir ? r.polls[0] : r.polls[2]);
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

// Only the polls are listed, since the return offsets are worked out from the entry in the test.
struct FadeStepRow {
    const char *prog;
    uint16_t seg, off;
    uint32_t poll_out, poll_in;
};

const FadeStepRow kFadeStep[] = {
    {"jex2b", 0x033E, 0x084C, 0x3E76, 0x406C},
    {"pro1", 0x00B4, 0x0BC9, 0x1953, 0x1B49},
    {"pro2", 0x00A6, 0x0BCB, 0x1875, 0x1A6B},
};

// Fade step and black range: the return offsets from the entry are the same
// in every copy: _fmemmove 50h, DAC 25Eh (towards black), _fmemset 279h,
// DAC 454h (from black); black range _fmemset 24h, DAC 36h.
TEST(ModexCopies, FadeStepAndBlackRange) {
    // The black range entries, in the order of kFadeStep and picked by n. A row added or moved
    // there needs the same change here.
    const uint16_t kBlack[] = {0x0CAC, 0x1029, 0x102B};
    int n = 0;
    for (const FadeStepRow &r : kFadeStep) {
        for (uint16_t dir : {1, 0}) {
            SCOPED_TRACE(testing::Message() << r.prog << " direction " << dir);
            CpuContext c;
            start(&c);
            const uint16_t crt = module(r.prog).crt_seg;
            const int memmove = gh_fake(crt, crt_entry(r.prog, "_fmemmove"), "_fmemmove", GH_RET_FAR);
            const int memset = gh_fake(crt, crt_entry_last(r.prog, "_fmemset"), "_fmemset", GH_RET_FAR);
            const int dac = gh_fake(dac_seg(r.prog), dac_entry(r.prog), "dac", GH_RET_FAR);
            load(r.prog);
            for (uint16_t w = 0; w < 0x2000; w += 2) far_word(c, w);
            mem_fill_block(rt_seg(FAR_SEG), 0, 0, 0x4000);  // the far data: step 0, no switch set
            every_poll();
            // First and last colour are both 3, so the colour loop runs once and polls once.
            gh_push_args(&c, {dir, 3, 3});
            gh_far_call(&c, r.seg, r.off);
            // For jex2b, entered at 0x084C, the copy returns to 0x089C and the DAC write to
            // 0x0AAA; from black the fill returns to 0x0AC5 and the DAC write to 0x0CA0.
            if (dir)
                expect_rets(memmove, r.seg, {(uint16_t)(r.off + 0x50)});
            else
                expect_rets(memset, r.seg, {(uint16_t)(r.off + 0x279)});
            expect_rets(dac, r.seg, {(uint16_t)(r.off + (dir ? 0x25E : 0x454))});
            ASSERT_EQ(g_gh_poll_count, 1);
            EXPECT_EQ(g_gh_polls[0].addr, dir ? r.poll_out : r.poll_in);
        }
        SCOPED_TRACE(testing::Message() << r.prog << " black range");
        // The black range gets a fresh start and its own fakes, so the calls counted below are not
        // mixed with those of the two fade steps.
        CpuContext c;
        start(&c);
        const uint16_t crt = module(r.prog).crt_seg;
        const int memset = gh_fake(crt, crt_entry_last(r.prog, "_fmemset"), "_fmemset", GH_RET_FAR);
        const int dac = gh_fake(dac_seg(r.prog), dac_entry(r.prog), "dac", GH_RET_FAR);
        load(r.prog);
        gh_push_args(&c, {1, 2});
        gh_far_call(&c, r.seg, kBlack[n]);
        // For jex2b, 0x0CAC + 0x24 = 0x0CD0, and for the DAC write 0x0CAC + 0x36 = 0x0CE2.
        expect_rets(memset, r.seg, {(uint16_t)(kBlack[n] + 0x24)});
        expect_rets(dac, r.seg, {(uint16_t)(kBlack[n] + 0x36)});
        ++n;
    }
}

// ---- row wave -------------------------------------------------------------------------------

struct WaveRow {
    const char *prog;
    uint16_t seg, off;
    uint32_t poll;
    uint16_t rets[3];      // sine, first copy, second copy
    uint32_t faults[6];    // division addresses; no step value makes them fault
};

const WaveRow kWave[] = {
    {"pro1", 0x00B4, 0x106E, 0x1CA9, {0x10C9, 0x112F, 0x115B}, {0x1BF2, 0x1C01, 0x1C13, 0x1C20, 0x1C2C, 0x1C4A}},
    {"pro2", 0x00A6, 0x1070, 0x1BCB, {0x10CB, 0x1131, 0x115D}, {0x1B14, 0x1B23, 0x1B35, 0x1B42, 0x1B4E, 0x1B6C}},
};

TEST(ModexCopies, RowWaveCallsAndPolls) {
    // These three arrays run beside kWave and are picked by n: the entries of the sine and
    // rectangle copy in the row's segment, and the DGROUP word that must lead to the far data
    // before the step can be set there.
    const uint16_t kSine[] = {0x12D5, 0x1227}, kRectCopy[] = {0x0AAD, 0x0AAF};
    const uint16_t kWaveSeg[] = {0x0F32, 0x0C1A};
    int n = 0;
    for (const WaveRow &r : kWave) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        const int sine = gh_fake(r.seg, kSine[n], "sine", GH_RET_FAR, 0);
        const int rect = gh_fake(r.seg, kRectCopy[n], "rect", GH_RET_FAR);
        load(r.prog);
        far_word(c, kWaveSeg[n]);
        mem_wr16(rt_seg(FAR_SEG), 0x0042, 1);  // g_wave_step 1: base 151, odd shifts, two copies a row
        every_poll();
        gh_far_call(&c, r.seg, r.off);
        const GhCall *k[400];
        // One sine call for each of the 157 rows and two copies a row, 2 * 157 = 314. k has 400
        // slots, so a moderate surplus would show as a wrong count.
        ASSERT_EQ(calls_of(sine, k, 400), 157);
        for (int i = 0; i < 157; ++i) ASSERT_EQ(ret_off(*k[i]), r.rets[0]);
        ASSERT_EQ(calls_of(rect, k, 400), 314);
        // The copies alternate: even calls come from the first place in the row body and odd ones
        // from the second.
        for (int i = 0; i < 314; ++i) ASSERT_EQ(ret_off(*k[i]), r.rets[1 + i % 2]) << i;
        EXPECT_EQ(g_gh_polls[0].addr, r.poll);
        // This compares two figures of the table and nothing from the run: for pro1, 0x1BF2 must
        // lie above 0x1CA9 - 0x100 = 0x1BA9.
        EXPECT_GT(r.faults[0], r.poll - 0x100);  // the divisions lie in the row body
        ++n;
    }
}

// ---- start-ups ------------------------------------------------------------------------------

// The start-ups' calls return five bytes apart after the frame (and, in the
// prologue programs, after the buffer's code at 53h); the keyboard
// installer's call returns where the keyboard library's own list of its
// callers says.
TEST(ModexCopies, StartUpsCallInOrderAndReturnFiveBytesApart) {
    // Picked by n in the order of kStartups, so both lists must be changed together.
    const uint16_t kKbdRet[] = {0x0022, 0x002C, 0x0631, 0x0069, 0x0075};  // st1's from its planar set-up at 28h
    int n = 0;
    for (const StartupRow &r : kStartups) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c);
        int fakes[6];
        // fakes has room for 6 steps, which a row's calls must not exceed.
        for (int i = 0; i < r.calls; ++i) fakes[i] = gh_fake(r.callee[i].seg, r.callee[i].off, "step", GH_RET_FAR);
        const uint16_t crt = module(r.prog).crt_seg;
        // before is the step ahead of which the buffer is allocated. Zero means no buffer, so a
        // buffer ahead of the first step cannot be expressed.
        const int fmalloc = r.before ? gh_fake(crt, crt_entry(r.prog, "_fmalloc"), "_fmalloc", GH_RET_FAR, 0x0010) : -1;
        load(r.prog);
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_call_count, r.calls + (r.before ? 1 : 0));
        // A far call takes five bytes, so consecutive calls without arguments return five bytes
        // apart, the first at 0Eh past the entry.
        uint16_t ret = (uint16_t)(r.off + 0x0E);
        int at = 0;
        for (int i = 0; i < r.calls; ++i) {
            // The allocation has its own entry in the call log, so at moves on without i. After it
            // the chain starts again behind the buffer's code: 53h plus one five-byte call is 58h.
            if (r.before && i == r.before) {
                EXPECT_EQ(g_gh_calls[at].fake, fmalloc);
                EXPECT_EQ(ret_off(g_gh_calls[at]), (uint16_t)(r.off + 0x17));
                ++at;
                ret = (uint16_t)(r.off + 0x58);
            }
            EXPECT_EQ(g_gh_calls[at].fake, fakes[i]) << "step " << i;
            EXPECT_EQ(ret_off(g_gh_calls[at]), ret) << "step " << i;
            EXPECT_EQ(ret_seg(g_gh_calls[at]), rt_seg(r.seg));
            ++at;
            ret = (uint16_t)(ret + 5);
        }
        // The keyboard installer: the call before the last in the prologues
        // (the first prologue then takes its animation buffer), the last in
        // the stages, the third in the code-entry program.
        const int kbd = r.prog[0] == 'p' && r.prog[1] == 'w' ? 2 : (std::strcmp(r.prog, "pro1") == 0 ? 4 : r.calls - 1);
        // Turns a step number into a place in the call log. An allocation made ahead of the
        // installer pushes it back by one, so step 4 is then found at entry 5.
        const int kbd_at = kbd + (r.before && kbd >= r.before ? 1 : 0);
        EXPECT_EQ(ret_off(g_gh_calls[kbd_at]), kKbdRet[n]);
        ++n;
    }
}

}  // namespace
