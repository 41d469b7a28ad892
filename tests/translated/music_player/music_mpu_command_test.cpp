// The MPU-401 command output and the two data outputs: every copy registered
// under its name, its row agreeing with its figures and its C library's inp
// and outp; each copy on the machine's own ports; and with scripted ports the
// waits, their bound of 5001 reads, the dropped bytes before the acknowledge,
// the low byte sent and the counter's fresh start, the waits polling at their
// closing jumps; the busy byte as the data outputs write and heed it.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "tests/translated/music_player/music_fixture.h"
#include "tests/translated/music_player/music_ports.h"

namespace {

using namespace mus;

// One registered copy as its .inc list gives it. The fields after `isr` come from the list's
// trailing arguments in this order, so reordering them here would silently shift the values.
struct CommandRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, inp, word, timeout;
};
// The lists write segments and offsets as bare hex digits, so the macro pastes 0x in front and
// turns the program name into a string. The includes below expand it into three arrays, after
// which it is undefined.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const CommandRow kCommandCopies[] = {
#include "translated/music_player/music_mpu_command.inc"
};
const CommandRow kOutCopies[] = {
#include "translated/music_player/music_mpu_out.inc"
};
const CommandRow kSendCopies[] = {
#include "translated/music_player/music_mpu_send.inc"
};
#undef RECOMP_COPY

// The expected values, written out separately from the .inc rows so that the two can disagree.
// `word` is an offset in DS whose word holds a segment, and `timeout` is the wait counter's offset
// in that segment; send() sets up both.
struct CommandFigures {
    const char *prog;
    uint16_t seg, off, crt_seg, inp, outp, word, timeout;
};
// Rows are matched with kCommandCopies by index, so the order must be that of the .inc list. The
// entry is 1636h except in st1, where it is 1638h.
const CommandFigures kCommandFigures[] = {
    {"epil", 0x0EE8, 0x1636, 0x08D7, 0x1F6C, 0x1F7A, 0x161A, 0x0468},
    {"ove", 0x0D7E, 0x1636, 0x0759, 0x2052, 0x2060, 0x0CFC, 0x048A},
    {"score", 0x0D98, 0x1636, 0x0776, 0x2028, 0x2036, 0x0D0A, 0x04CE},
    {"so", 0x0DE2, 0x1636, 0x07C8, 0x1FFA, 0x2008, 0x0D7E, 0x0472},
    {"st1", 0x12D0, 0x1638, 0x0DBD, 0x0880, 0x088E, 0x0F32, 0x4F9A},
    {"st2", 0x14EF, 0x1636, 0x0EB9, 0x2108, 0x2116, 0x0F7C, 0x1138},
    {"st22", 0x1565, 0x1636, 0x0F30, 0x20FC, 0x210A, 0x0FCC, 0x11CC},
    {"st3", 0x14B4, 0x1636, 0x0E85, 0x2106, 0x2114, 0x0F5C, 0x113A},
    {"st32", 0x15F4, 0x1636, 0x0FBF, 0x20FA, 0x2108, 0x0F64, 0x1138},
    {"st4", 0x1560, 0x1636, 0x0F2B, 0x20FA, 0x2108, 0x0F5C, 0x11D0},
    {"st42", 0x14DC, 0x1636, 0x0EA7, 0x2100, 0x210E, 0x0F32, 0x1138},
    {"st5", 0x0F38, 0x1636, 0x0913, 0x1FF8, 0x2006, 0x0D48, 0x0DD4},
    {"st6", 0x1369, 0x1636, 0x0D34, 0x2102, 0x2110, 0x0EDE, 0x142C},
    {"st62", 0x13D8, 0x1636, 0x0DA3, 0x2102, 0x2110, 0x0F52, 0x14C4},
    {"st63", 0x13C1, 0x1636, 0x0D8C, 0x20FC, 0x210A, 0x0F20, 0x14C6},
    {"tit", 0x0CFD, 0x1636, 0x06FD, 0x1E5A, 0x1E68, 0x0C94, 0x046C},
    {"vis2", 0x0DA3, 0x1636, 0x0793, 0x1F66, 0x1F74, 0x0F56, 0x0468},
    {"vis4", 0x0DE8, 0x1636, 0x07D7, 0x1F70, 0x1F7E, 0x0F14, 0x0468},
    {"vis5", 0x0D5C, 0x1636, 0x074C, 0x1F64, 0x1F72, 0x0E04, 0x0468},
};

// The data outputs' figures: entry, C library, busy byte, DGROUP word, counter.
struct DataFigures {
    // Like CommandFigures, with `busy` added: the offset in DS of the byte that marks an output in
    // progress.
    const char *prog;
    uint16_t seg, off, crt_seg, inp, outp, busy, word, timeout;
};
// The order matters twice: rows are compared by index with the .inc list, and the port tests pick
// rows 0 and 4, epil and st1, to cover both entry offsets.
const DataFigures kOutFigures[] = {
    {"epil", 0x0EE8, 0x16DC, 0x08D7, 0x1F6C, 0x1F7A, 0x0968, 0x161A, 0x0468},
    {"ove", 0x0D7E, 0x16DC, 0x0759, 0x2052, 0x2060, 0x06A0, 0x0CFC, 0x048A},
    {"score", 0x0D98, 0x16DC, 0x0776, 0x2028, 0x2036, 0x06A0, 0x0D0A, 0x04CE},
    {"so", 0x0DE2, 0x16DC, 0x07C8, 0x1FFA, 0x2008, 0x076A, 0x0D7E, 0x0472},
    {"st1", 0x12D0, 0x16DE, 0x0DBD, 0x0880, 0x088E, 0x00BA, 0x0F32, 0x4F9A},
    {"st2", 0x14EF, 0x16DC, 0x0EB9, 0x2108, 0x2116, 0x0726, 0x0F7C, 0x1138},
    {"st22", 0x1565, 0x16DC, 0x0F30, 0x20FC, 0x210A, 0x0722, 0x0FCC, 0x11CC},
    {"st3", 0x14B4, 0x16DC, 0x0E85, 0x2106, 0x2114, 0x0748, 0x0F5C, 0x113A},
    {"st32", 0x15F4, 0x16DC, 0x0FBF, 0x20FA, 0x2108, 0x0726, 0x0F64, 0x1138},
    {"st4", 0x1560, 0x16DC, 0x0F2B, 0x20FA, 0x2108, 0x0722, 0x0F5C, 0x11D0},
    {"st42", 0x14DC, 0x16DC, 0x0EA7, 0x2100, 0x210E, 0x0722, 0x0F32, 0x1138},
    {"st5", 0x0F38, 0x16DC, 0x0913, 0x1FF8, 0x2006, 0x06AC, 0x0D48, 0x0DD4},
    {"st6", 0x1369, 0x16DC, 0x0D34, 0x2102, 0x2110, 0x06FC, 0x0EDE, 0x142C},
    {"st62", 0x13D8, 0x16DC, 0x0DA3, 0x2102, 0x2110, 0x0722, 0x0F52, 0x14C4},
    {"st63", 0x13C1, 0x16DC, 0x0D8C, 0x20FC, 0x210A, 0x06F8, 0x0F20, 0x14C6},
    {"tit", 0x0CFD, 0x16DC, 0x06FD, 0x1E5A, 0x1E68, 0x069E, 0x0C94, 0x046C},
    {"vis2", 0x0DA3, 0x16DC, 0x0793, 0x1F66, 0x1F74, 0x06F4, 0x0F56, 0x0468},
    {"vis4", 0x0DE8, 0x16DC, 0x07D7, 0x1F70, 0x1F7E, 0x06E8, 0x0F14, 0x0468},
    {"vis5", 0x0D5C, 0x16DC, 0x074C, 0x1F64, 0x1F72, 0x06C8, 0x0E04, 0x0468},
};
// Same programs in the same order as kOutFigures, with each entry 52h further on: 16DCh becomes
// 172Eh, and st1's 16DEh becomes 1730h.
const DataFigures kSendFigures[] = {
    {"epil", 0x0EE8, 0x172E, 0x08D7, 0x1F6C, 0x1F7A, 0x0968, 0x161A, 0x0468},
    {"ove", 0x0D7E, 0x172E, 0x0759, 0x2052, 0x2060, 0x06A0, 0x0CFC, 0x048A},
    {"score", 0x0D98, 0x172E, 0x0776, 0x2028, 0x2036, 0x06A0, 0x0D0A, 0x04CE},
    {"so", 0x0DE2, 0x172E, 0x07C8, 0x1FFA, 0x2008, 0x076A, 0x0D7E, 0x0472},
    {"st1", 0x12D0, 0x1730, 0x0DBD, 0x0880, 0x088E, 0x00BA, 0x0F32, 0x4F9A},
    {"st2", 0x14EF, 0x172E, 0x0EB9, 0x2108, 0x2116, 0x0726, 0x0F7C, 0x1138},
    {"st22", 0x1565, 0x172E, 0x0F30, 0x20FC, 0x210A, 0x0722, 0x0FCC, 0x11CC},
    {"st3", 0x14B4, 0x172E, 0x0E85, 0x2106, 0x2114, 0x0748, 0x0F5C, 0x113A},
    {"st32", 0x15F4, 0x172E, 0x0FBF, 0x20FA, 0x2108, 0x0726, 0x0F64, 0x1138},
    {"st4", 0x1560, 0x172E, 0x0F2B, 0x20FA, 0x2108, 0x0722, 0x0F5C, 0x11D0},
    {"st42", 0x14DC, 0x172E, 0x0EA7, 0x2100, 0x210E, 0x0722, 0x0F32, 0x1138},
    {"st5", 0x0F38, 0x172E, 0x0913, 0x1FF8, 0x2006, 0x06AC, 0x0D48, 0x0DD4},
    {"st6", 0x1369, 0x172E, 0x0D34, 0x2102, 0x2110, 0x06FC, 0x0EDE, 0x142C},
    {"st62", 0x13D8, 0x172E, 0x0DA3, 0x2102, 0x2110, 0x0722, 0x0F52, 0x14C4},
    {"st63", 0x13C1, 0x172E, 0x0D8C, 0x20FC, 0x210A, 0x06F8, 0x0F20, 0x14C6},
    {"tit", 0x0CFD, 0x172E, 0x06FD, 0x1E5A, 0x1E68, 0x069E, 0x0C94, 0x046C},
    {"vis2", 0x0DA3, 0x172E, 0x0793, 0x1F66, 0x1F74, 0x06F4, 0x0F56, 0x0468},
    {"vis4", 0x0DE8, 0x172E, 0x07D7, 0x1F70, 0x1F7E, 0x06E8, 0x0F14, 0x0468},
    {"vis5", 0x0D5C, 0x172E, 0x074C, 0x1F64, 0x1F72, 0x06C8, 0x0E04, 0x0468},
};

TEST(MusicMpuCommandCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    // The sizes must match before the loop, which uses one index for both arrays.
    ASSERT_EQ(std::size(kCommandCopies), std::size(kCommandFigures));
    for (size_t i = 0; i < std::size(kCommandCopies); ++i) {
        const CommandRow &r = kCommandCopies[i];
        const CommandFigures &f = kCommandFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.off, std::strcmp(f.prog, "st1") == 0 ? 0x1638 : 0x1636);
        EXPECT_EQ(r.crt_seg, f.crt_seg);
        EXPECT_EQ(r.inp, f.inp);
        // outp lies 0Eh past inp in each C library listed; send() relies on this distance when it
        // places the scripted outp.
        EXPECT_EQ(f.outp, f.inp + 0x0E);
        EXPECT_EQ(r.word, f.word);
        EXPECT_EQ(r.timeout, f.timeout);
        expect_registered(f.prog, f.seg, f.off);
        EXPECT_EQ(do2_module_find(f.prog)->crt_seg, f.crt_seg);
        EXPECT_STREQ(shim_at(f.prog, f.inp), "inp");
        EXPECT_STREQ(shim_at(f.prog, f.outp), "outp");
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
    }
}

TEST(MusicMpuDataCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    // Both data outputs have the same row and figure types, so one loop checks them, with `entry`
    // as the usual offset of each.
    const struct {
        const CommandRow *rows;
        const DataFigures *figures;
        size_t n, m;
        uint16_t entry;
    } lists[] = {{kOutCopies, kOutFigures, std::size(kOutCopies), std::size(kOutFigures), 0x16DC},
                 {kSendCopies, kSendFigures, std::size(kSendCopies), std::size(kSendFigures), 0x172E}};
    for (const auto &l : lists) {
        ASSERT_EQ(l.n, l.m);
        for (size_t i = 0; i < l.n; ++i) {
            const CommandRow &r = l.rows[i];
            const DataFigures &f = l.figures[i];
            SCOPED_TRACE(f.prog);
            EXPECT_STREQ(r.prog, f.prog);
            EXPECT_EQ(r.seg, f.seg);
            EXPECT_EQ(r.off, f.off);
            // st1's copies lie two bytes further on, so its expected entries are 16DEh and 1730h.
            EXPECT_EQ(r.off, l.entry + (std::strcmp(f.prog, "st1") == 0 ? 2 : 0));
            EXPECT_EQ(r.crt_seg, f.crt_seg);
            EXPECT_EQ(r.inp, f.inp);
            EXPECT_EQ(f.outp, f.inp + 0x0E);
            EXPECT_EQ(r.word, f.word);
            EXPECT_EQ(r.timeout, f.timeout);
            expect_registered(f.prog, f.seg, f.off);
            const MusicState *ms = music_state_find(f.prog);
            ASSERT_NE(ms, nullptr);
            EXPECT_EQ(ms->player_seg, f.seg);
            EXPECT_EQ(music_midi_busy(ms), f.busy);
        }
    }
}

// ---- scripted ports (music_ports.h) ---------------------------------------------------

struct Sent {
    CpuContext c;
    uint16_t ax;
    int16_t timeout;
};

// One command on `prog` with the scripted ports (or the machine's own ports
// and C library when `real`), the counter at `left` before.
void send(Sent &s, const CommandFigures &f, uint16_t command, int16_t left = 0x1234, bool real = false) {
    gh_reset(&s.c);
    gh_poll_every_point();
    // The port log and its return offsets are globals that outlive a call, so they are emptied
    // here. The scripted answers are not touched: a test has to set them before calling.
    g_ops.clear();
    g_op_rets.clear();
    if (!real) {
        far_register(f.crt_seg, f.inp, scripted_inp, "scripted inp");
        far_register(f.crt_seg, (uint16_t)(f.inp + 0x0E), scripted_outp, "scripted outp");
    }
    gh_register(f.prog);
    if (real) {
        // With real ports the module's own C library shims take the place of the scripted pair,
        // and the expected null shows that their registration succeeded.
        const ModuleInfo *m = do2_module_find(f.prog);
        EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
    }
    // The counter is reached through a word in DS that holds its segment. Both the word and the
    // counter must be in memory before the call, or the copy would count somewhere else.
    const uint16_t para = music_far_seg(music_state_find(f.prog));
    mem_wr16(s.c.DS, f.word, para);
    mem_wr16(para, f.timeout, (uint16_t)left);
    s.ax = gh_far_call_c(&s.c, f.seg, f.off, {command});
    // Read back as signed, the same way `left` was given.
    s.timeout = (int16_t)mem_rd16(para, f.timeout);
}

// AX is the acknowledge FEh, and the counter ends at 0 because the last wait succeeds on its first
// read. The stale 1234h before the call shows that the 0 was written by the copy.
TEST(MusicMpuCommand, EveryCopyOnTheMachinesPortsWritesOnceAndIsAcknowledged) {
    for (const CommandFigures &f : kCommandFigures) {
        SCOPED_TRACE(f.prog);
        Sent s;
        send(s, f, 0x00FF, 0x1234, true);
        EXPECT_EQ(s.ax, 0x00FE);
        EXPECT_EQ(s.timeout, 0);
        // Only writes are counted here; the status and data reads of the same call do not add to
        // it.
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x331);
        EXPECT_EQ(g_gh_ports[0].value, 0xFF);
    }
}

// A command goes through three waits: until status bit 40h clears, then, after the write to 331h,
// until bit 80h clears, then until the data port 330h gives FEh. Each wait starts the counter at
// 0, so the value left behind belongs to the last one. A wait that runs out does not stop the
// command.
TEST(MusicMpuCommand, TheWaitsByWhatThePortsAnswer) {
    const CommandFigures &f = kCommandFigures[0];
    // The linear address of the entry, from which the closing jumps are found: 0EE8h * 16 + 1636h
    // is 104B6h for epil.
    const uint32_t entry = f.seg * 16u + f.off;
    // `status` and `data` are answered in order, and the matching `_after` value is given once a
    // list is used up. `polls` counts the jumps back in each wait, one fewer than its reads: three
    // busy answers and one ready answer make four reads and 3 polls. With 12h and 90h before FEh,
    // the third wait polls twice and leaves the counter at 2, and the 55h behind FEh stays unread.
    const struct {
        const char *what;
        std::vector<uint8_t> status, data;
        uint8_t status_after, data_after;
        uint16_t command;
        int16_t left;
        std::vector<PortOp> ops;
        uint16_t ax;
        int16_t timeout;
        int polls[3];
    } cases[] = {
        {"ready at once", {}, {}, 0x00, 0xFE, 0x00FF, 0x1234,
         reads(0x331, 1, 0) + std::vector<PortOp>{{'o', 0x331, 0xFF}} + reads(0x331, 1, 0) + reads(0x330, 1, 0xFE),
         0xFE, 0, {0, 0, 0}},
        {"busy for 3 reads, then nothing waiting for 2", {0x40, 0x40, 0x40, 0x00, 0x80, 0x80}, {}, 0x00, 0xFE, 0x003F, 0,
         reads(0x331, 3, 0x40) + reads(0x331, 1, 0) + std::vector<PortOp>{{'o', 0x331, 0x3F}} + reads(0x331, 2, 0x80) +
             reads(0x331, 1, 0) + reads(0x330, 1, 0xFE),
         0xFE, 0, {3, 2, 0}},
        {"other bits of the status do not count", {0xBF, 0x7F}, {}, 0x00, 0xFE, 0x00FF, 0,
         reads(0x331, 1, 0xBF) + std::vector<PortOp>{{'o', 0x331, 0xFF}} + reads(0x331, 1, 0x7F) + reads(0x330, 1, 0xFE),
         0xFE, 0, {0, 0, 0}},
        {"junk before the acknowledge", {}, {0x12, 0x90, 0xFE, 0x55}, 0x00, 0xFF, 0x00FF, 0,
         reads(0x331, 1, 0) + std::vector<PortOp>{{'o', 0x331, 0xFF}} + reads(0x331, 1, 0) +
             std::vector<PortOp>{{'i', 0x330, 0x12}, {'i', 0x330, 0x90}, {'i', 0x330, 0xFE}},
         0xFE, 2, {0, 0, 2}},
        {"only the low byte of the command", {}, {}, 0x00, 0xFE, 0x12FF, 0,
         reads(0x331, 1, 0) + std::vector<PortOp>{{'o', 0x331, 0xFF}} + reads(0x331, 1, 0) + reads(0x330, 1, 0xFE),
         0xFE, 0, {0, 0, 0}},
        {"nobody there: every wait runs out", {}, {}, 0xFF, 0xFF, 0x00FF, 0,
         reads(0x331, 5001, 0xFF) + std::vector<PortOp>{{'o', 0x331, 0xFF}} + reads(0x331, 5001, 0xFF) +
             reads(0x330, 5001, 0xFF),
         0xFF, 5000, {5000, 5000, 5000}},
        {"a counter left near the bound starts over", {0x40, 0x40, 0x40}, {}, 0x00, 0xFE, 0x00FF, 4999,
         reads(0x331, 3, 0x40) + reads(0x331, 1, 0) + std::vector<PortOp>{{'o', 0x331, 0xFF}} + reads(0x331, 1, 0) +
             reads(0x330, 1, 0xFE),
         0xFE, 0, {3, 0, 0}},
    };
    // The script is loaded anew for each case, since queues and fallback values are globals and a
    // case may leave answers unread.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        g_status.assign(k.status.begin(), k.status.end());
        g_data.assign(k.data.begin(), k.data.end());
        g_status_after = k.status_after;
        g_data_after = k.data_after;
        Sent s;
        send(s, f, k.command, k.left);
        // Compared as one boolean with only the size reported, because the case where nobody
        // answers performs 3 * 5001 reads and one write, 15004 operations in all.
        EXPECT_TRUE(g_ops == k.ops) << g_ops.size() << " port operations";
        EXPECT_EQ(s.ax, k.ax);
        EXPECT_EQ(s.timeout, k.timeout);
        // The closing jumps of the three waits, in the order they run. These distances belong to
        // the command output; the data outputs have their own in DataLayoutFigures.
        const uint32_t loops[3] = {entry + 0x35, entry + 0x79, entry + 0xA1};
        // A wait's polls are compared only when the expected count is below GH_LOG. For longer
        // waits the port list and the counter still fix the number of reads.
        for (int w = 0; w < 3; ++w)
            if (k.polls[w] < GH_LOG) {
                EXPECT_EQ(polls_at(loops[w]), k.polls[w]) << "wait " << w;
            }
    }
}

// One byte through data output `f` with the scripted ports, the busy byte
// at `busy` and the counter at `left` before.
void send_data(Sent &s, const DataFigures &f, uint16_t arg, uint8_t busy, int16_t left = 0x1234) {
    gh_reset(&s.c);
    gh_poll_every_point();
    g_ops.clear();
    g_op_rets.clear();
    g_busy_seen.clear();
    // Tells the scripted ports which byte in DS to watch. The tests expect exactly one value in
    // g_busy_seen for a byte sent, however many status reads came before it.
    g_busy_at = f.busy;
    far_register(f.crt_seg, f.inp, scripted_inp, "scripted inp");
    far_register(f.crt_seg, f.outp, scripted_outp, "scripted outp");
    gh_register(f.prog);
    const uint16_t para = music_far_seg(music_state_find(f.prog));
    mem_wr16(s.c.DS, f.word, para);
    mem_wr16(para, f.timeout, (uint16_t)left);
    // The busy byte is set just before the call because the two outputs differ in how they treat
    // it: one sends regardless, the other returns at once unless it is zero.
    mem_wr8(s.c.DS, f.busy, busy);
    s.ax = gh_far_call_c(&s.c, f.seg, f.off, {arg});
    s.timeout = (int16_t)mem_rd16(para, f.timeout);
    // Moves the watch off the busy byte again. The offset is a global that send() does not set, so
    // it would otherwise carry over into later tests.
    g_busy_at = 0xFFFF;
}

// One byte through a data output. `timeout` is `status_reads` less one, since the counter starts
// at 0 and goes up only after a read that finds the port busy.
struct DataCase {
    const char *what;
    std::vector<uint8_t> status;
    uint8_t status_after;
    uint16_t arg;
    int16_t left;
    int status_reads;  // before the write
    uint8_t written;
    int16_t timeout;
};
// Only bit 40h holds the byte back: status 80h passes at the first read. With FFh throughout, the
// wait gives up after 5001 reads with the counter at 5000 and the byte is written all the same. An
// argument of 1F90h sends 90h.
const DataCase kDataCases[] = {
    {"ready at once", {}, 0x00, 0x0090, 0x1234, 1, 0x90, 0},
    {"a waiting input byte does not hold it", {}, 0x80, 0x0090, 0, 1, 0x90, 0},
    {"busy for 3 reads", {0x40, 0x40, 0x40}, 0x00, 0x0045, 0, 4, 0x45, 3},
    {"never ready: 5001 reads, written anyway", {}, 0xFF, 0x0045, 0, 5001, 0x45, 5000},
    {"only the low byte", {}, 0x00, 0x1F90, 0, 1, 0x90, 0},
    {"a counter left at the bound starts over", {0x40, 0x40}, 0x00, 0x0045, 5000, 3, 0x45, 2},
};

// The distances from a data output's entry of its status wait's closing
// jump and of the returns of its inp and outp calls.
struct DataLayoutFigures {
    uint16_t loop, ret_inp, ret_outp;
};
// In the second output all three places lie six bytes further from the entry. For epil's first
// output the inp call returns to 16DCh + 1Ch, which is 16F8h, and the outp call to 1724h.
constexpr DataLayoutFigures OUT_LAYOUT = {0x3A, 0x1C, 0x48}, SEND_LAYOUT = {0x40, 0x22, 0x4E};

// Shared by both data outputs: the log must hold the status reads on 331h, all returning to the
// one call in the wait, and then a single write to 330h as its last entry.
void expect_data_case(const DataCase &k, const DataFigures &f, const DataLayoutFigures &l) {
    const uint16_t loop = l.loop;
    // Also guards the indexing below, as does the next check, since both logs are walked with the
    // same index.
    ASSERT_EQ((int)g_ops.size(), k.status_reads + 1);
    ASSERT_EQ(g_op_rets.size(), g_ops.size());
    int elsewhere = 0;  // status reads that return to another place
    for (int i = 0; i < k.status_reads; ++i) {
        EXPECT_EQ(g_ops[i].port, 0x331) << i;
        if (g_op_rets[i] != f.off + l.ret_inp) ++elsewhere;
    }
    EXPECT_EQ(g_op_rets.front(), f.off + l.ret_inp);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(g_ops.back() == (PortOp{'o', 0x330, k.written}));
    EXPECT_EQ(g_op_rets.back(), f.off + l.ret_outp);
    // The first read is not a poll, so four reads mean three jumps back. Counts of GH_LOG or more
    // are left to the size check above.
    if (k.status_reads - 1 < GH_LOG) {
        EXPECT_EQ(polls_at(f.seg * 16u + f.off + loop), k.status_reads - 1);
    }
}

// This output does not heed the busy byte: starting from 0 or 1 it sends either way. The byte is 1
// while the write happens and 0 on return, so a value of 1 set beforehand is cleared as well.
TEST(MusicMpuData, TheOutputHoldsTheBusyByteWaitsAndWrites) {
    for (const DataFigures *f : {&kOutFigures[0], &kOutFigures[4]})
        for (const DataCase &k : kDataCases)
            for (uint8_t before : {0, 1}) {
                SCOPED_TRACE(testing::Message() << f->prog << " " << k.what << " busy before " << (int)before);
                g_status.assign(k.status.begin(), k.status.end());
                g_status_after = k.status_after;
                Sent s;
                send_data(s, *f, k.arg, before, k.left);
                expect_data_case(k, *f, OUT_LAYOUT);
                EXPECT_EQ(g_busy_seen, std::vector<uint8_t>{1});
                EXPECT_EQ(mem_rd8(s.c.DS, f->busy), 0);
                EXPECT_EQ(s.timeout, k.timeout);
            }
}

// This output tests the busy byte but does not raise it: it is still 0 when the byte is written,
// unlike in the output above.
TEST(MusicMpuData, TheUnlessBusyFormSendsOnlyWhileTheBusyByteIsZero) {
    for (const DataFigures *f : {&kSendFigures[0], &kSendFigures[4]}) {
        for (const DataCase &k : kDataCases) {
            SCOPED_TRACE(testing::Message() << f->prog << " " << k.what);
            g_status.assign(k.status.begin(), k.status.end());
            g_status_after = k.status_after;
            Sent s;
            send_data(s, *f, k.arg, 0, k.left);
            expect_data_case(k, *f, SEND_LAYOUT);
            EXPECT_EQ(g_busy_seen, std::vector<uint8_t>{0});
            EXPECT_EQ(mem_rd8(s.c.DS, f->busy), 0);
            EXPECT_EQ(s.timeout, k.timeout);
        }
        // Any nonzero value refuses the byte, not just 1. There is then no port access, the
        // counter keeps its old 1234h, and AX returns the busy byte with a zero high half, so 80h
        // gives 0080h.
        for (uint8_t busy : {1, 0x80}) {
            SCOPED_TRACE(testing::Message() << f->prog << " busy " << (int)busy);
            g_status.clear();
            g_status_after = 0;
            Sent s;
            send_data(s, *f, 0x0090, busy, 0x1234);
            EXPECT_TRUE(g_ops.empty());
            EXPECT_EQ(s.ax, busy);
            EXPECT_EQ(s.timeout, 0x1234);
            EXPECT_EQ(mem_rd8(s.c.DS, f->busy), busy);
        }
    }
}

// On the machine's own ports through the real C library: one status read,
// the byte on 330h, AX the byte, counter and busy byte 0.
TEST(MusicMpuData, EveryCopyOnTheMachinesPortsWritesItsByte) {
    // One length serves both lists, which is right only while they have the same number of rows; a
    // program added to one needs its row in the other.
    for (const DataFigures *list : {kOutFigures, kSendFigures})
        for (size_t i = 0; i < std::size(kOutFigures); ++i) {
            const DataFigures &f = list[i];
            SCOPED_TRACE(testing::Message() << f.prog << " " << std::hex << f.off);
            CpuContext c;
            gh_reset(&c);
            gh_register(f.prog);
            const ModuleInfo *m = do2_module_find(f.prog);
            EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
            const uint16_t para = music_far_seg(music_state_find(f.prog));
            mem_wr16(c.DS, f.word, para);
            mem_wr16(para, f.timeout, 0x1234);
            // The busy byte has to be 0 here, because the second output would otherwise return
            // without writing.
            mem_wr8(c.DS, f.busy, 0);
            // The high byte 1Fh of the argument must appear neither on the port nor in AX.
            EXPECT_EQ(gh_far_call_c(&c, f.seg, f.off, {0x1F90}), 0x0090);
            ASSERT_EQ(g_gh_port_count, 1);
            EXPECT_EQ(g_gh_ports[0].port, 0x330);
            EXPECT_EQ(g_gh_ports[0].value, 0x90);
            EXPECT_EQ(mem_rd16(para, f.timeout), 0);
            EXPECT_EQ(mem_rd8(c.DS, f.busy), 0);
        }
}

}  // namespace
