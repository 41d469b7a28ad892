// The Sound Blaster MIDI byte outputs: every copy registered under its name,
// its row agreeing with its figures and with the driver list's data-block
// call; the busy byte as the driver call sees it and the dropped byte of the
// unless-busy form.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_control_fixture.h"

namespace {

using namespace mus;

// Runs each program's two MIDI byte outputs against a faked driver call, and compares the rows of
// the include lists with fixed figures. The rows are matched with kFigures by index, so the three
// tables must keep the same order. The behaviour tests go through send, which resets the machine,
// places the busy byte, makes the far call and checks the return addresses. During that call the
// fake runs driver_action, which records the arguments and the busy byte in g_seen; it finds the
// busy byte through g_ms, so send sets both globals beforehand.
struct SbMidiRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t drv_seg, drv_call;
};
// The lists give segment and offset as bare hex digits, which the paste turns into numbers: 0EE8
// becomes 0x0EE8. What follows `isr` passes through unchanged and fills drv_seg and drv_call in
// that order.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SbMidiRow kOutCopies[] = {
#include "translated/music_player/music_sb_midi_out.inc"
};
const SbMidiRow kSendCopies[] = {
#include "translated/music_player/music_sb_midi_send.inc"
};
#undef RECOMP_COPY

// The driver list's layer segment and data-block call of each program.
struct BlockCall {
    const char *prog;
    uint16_t seg, off;
};
// Of the ten arguments only the program, the layer segment and the data-block offset are kept; the
// list's other macro, SB_MIDI_START, expands to nothing, so it adds no element to the array.
#define SB_MIDI(prog, dseg, entry, init, query, write, read, lseg, call3, block) {#prog, 0x##lseg, 0x##block},
#define SB_MIDI_START(...)
const BlockCall kBlockCopies[] = {
#include "translated/sound_drivers/sb_midi.inc"
};
#undef SB_MIDI
#undef SB_MIDI_START

struct SbMidiFigures {
    const char *prog;
    // `out`, `send` and `drv_call` are code offsets, while `busy` is an offset in the data
    // segment. The include rows do not carry `busy`, so it is compared with music_midi_busy
    // instead.
    uint16_t seg, out, send, busy, drv_seg, drv_call;
};
const SbMidiFigures kFigures[] = {
    {"epil", 0x0EE8, 0x17A6, 0x17C8, 0x0968, 0x0BC1, 0x03B2},
    {"ove", 0x0D7E, 0x17A6, 0x17C8, 0x06A0, 0x0A57, 0x03B6},
    {"score", 0x0D98, 0x17A6, 0x17C8, 0x06A0, 0x0A72, 0x03AC},
    {"so", 0x0DE2, 0x17A6, 0x17C8, 0x076A, 0x0ABB, 0x03B0},
    {"st1", 0x12D0, 0x17A8, 0x17CA, 0x00BA, 0x154A, 0x02A2},
    {"st2", 0x14EF, 0x17A6, 0x17C8, 0x0726, 0x11C8, 0x03B0},
    {"st22", 0x1565, 0x17A6, 0x17C8, 0x0722, 0x123E, 0x03B4},
    {"st3", 0x14B4, 0x17A6, 0x17C8, 0x0748, 0x118D, 0x03B4},
    {"st32", 0x15F4, 0x17A6, 0x17C8, 0x0726, 0x12CD, 0x03B2},
    {"st4", 0x1560, 0x17A6, 0x17C8, 0x0722, 0x1239, 0x03B2},
    {"st42", 0x14DC, 0x17A6, 0x17C8, 0x0722, 0x11B5, 0x03B8},
    {"st5", 0x0F38, 0x17A6, 0x17C8, 0x06AC, 0x0C11, 0x03B0},
    {"st6", 0x1369, 0x17A6, 0x17C8, 0x06FC, 0x1042, 0x03BA},
    {"st62", 0x13D8, 0x17A6, 0x17C8, 0x0722, 0x10B1, 0x03BA},
    {"st63", 0x13C1, 0x17A6, 0x17C8, 0x06F8, 0x109A, 0x03B4},
    {"tit", 0x0CFD, 0x17A6, 0x17C8, 0x069E, 0x09D6, 0x03B0},
    {"vis2", 0x0DA3, 0x17A6, 0x17C8, 0x06F4, 0x0A7D, 0x03AC},
    {"vis4", 0x0DE8, 0x17A6, 0x17C8, 0x06E8, 0x0AC1, 0x03B6},
    {"vis5", 0x0D5C, 0x17A6, 0x17C8, 0x06C8, 0x0A35, 0x03BA},
};

TEST(MusicSbMidiCopies, RowsAgreeWithTheFiguresAndTheDriverList) {
    // Both sizes must match before the loop, which uses one index for the three tables.
    ASSERT_EQ(std::size(kOutCopies), std::size(kFigures));
    ASSERT_EQ(std::size(kSendCopies), std::size(kFigures));
    for (size_t i = 0; i < std::size(kFigures); ++i) {
        const SbMidiFigures &f = kFigures[i];
        SCOPED_TRACE(f.prog);
        const uint16_t entry = std::strcmp(f.prog, "st1") == 0 ? 0x17A8 : 0x17A6;
        EXPECT_EQ(f.out, entry);
        // The unless-busy form starts 22h bytes after the plain one: 17A6h + 22h = 17C8h, and for
        // st1 17A8h + 22h = 17CAh.
        EXPECT_EQ(f.send, entry + 0x22);
        for (const SbMidiRow *r : {&kOutCopies[i], &kSendCopies[i]}) {
            EXPECT_STREQ(r->prog, f.prog);
            EXPECT_EQ(r->seg, f.seg);
            EXPECT_EQ(r->drv_seg, f.drv_seg);
            EXPECT_EQ(r->drv_call, f.drv_call);
        }
        EXPECT_EQ(kOutCopies[i].off, f.out);
        EXPECT_EQ(kSendCopies[i].off, f.send);
        expect_registered(f.prog, f.seg, f.out);
        expect_registered(f.prog, f.seg, f.send);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(music_midi_busy(ms), f.busy);
        // Stays null when the driver list has no row for the program, which the assertion below
        // reports before `b` is read.
        const BlockCall *b = nullptr;
        for (const BlockCall &x : kBlockCopies)
            if (std::strcmp(x.prog, f.prog) == 0) b = &x;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->seg, f.drv_seg);
        EXPECT_EQ(b->off, f.drv_call);
    }
}

// What the driver call's fake saw: the buffer's byte, the count, the busy byte.
struct Seen {
    uint8_t byte;
    uint16_t count;
    uint8_t busy;
};
std::vector<Seen> g_seen;
const MusicState *g_ms;

void driver_action(CpuContext *c) {
    // The far return address takes the first four bytes at SP, so the buffer's offset lies at
    // SP+4, its segment at SP+6 and the count at SP+8. The byte must be fetched now, while the
    // caller's buffer is still in place.
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    g_seen.push_back({mem_rd8(seg, off), mem_rd16(c->SS, (uint16_t)(c->SP + 8)), mem_rd8(c->DS, music_midi_busy(g_ms))});
}

// The fake's answer of 7 differs from each busy value used below (0, 1 and 80h), so AX shows
// whether the driver was reached or the byte was dropped.
constexpr uint16_t DRIVER_AX = 0x0007, DRIVER_DX = 0x1234;

struct Sent {
    CpuContext c;
    uint16_t ax;
    int driver;
};

// One call of the output at `entry` with `arg`, the busy byte at `busy` before.
void send(Sent &s, const SbMidiFigures &f, uint16_t entry, uint16_t arg, uint8_t busy) {
    g_ms = music_state_find(f.prog);
    g_seen.clear();
    gh_reset(&s.c);
    s.driver = gh_fake(f.drv_seg, f.drv_call, "driver call", GH_RET_FAR, DRIVER_AX, -1, driver_action);
    gh_register(f.prog);
    mem_wr8(s.c.DS, f.busy, busy);
    // A marker: the drop path must leave DX as it was.
    s.c.DX = 0x5A5A;
    s.ax = gh_far_call_c(&s.c, f.seg, entry, {arg});
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg));
        // The driver call returns 18h bytes into the plain output and 1Eh into the unless-busy
        // form; for epil that is 17BEh and 17E6h.
        EXPECT_EQ(g_gh_calls[i].stack[0], entry + (entry == f.out ? 0x18 : 0x1E));
    }
}

TEST(MusicSbMidi, TheByteOutputHoldsTheBusyByteAtOneDuringItsCall) {
    for (const SbMidiFigures &f : kFigures)
        for (uint8_t before : {0, 1}) {
            SCOPED_TRACE(testing::Message() << f.prog << " busy before " << (int)before);
            Sent s;
            // Only the argument's low byte goes out: 0190h sends 90h. The busy byte ends at 0 even
            // when it was 1 before, so this form clears it and does not restore the earlier value.
            send(s, f, f.out, 0x0190, before);
            ASSERT_EQ(g_seen.size(), 1u);
            EXPECT_EQ(g_seen[0].byte, 0x90);
            EXPECT_EQ(g_seen[0].count, 1);
            EXPECT_EQ(g_seen[0].busy, 1);
            EXPECT_EQ(mem_rd8(s.c.DS, f.busy), 0);
            EXPECT_EQ(s.ax, DRIVER_AX);
        }
}

TEST(MusicSbMidi, TheUnlessBusyFormDropsItsByteWhileTheBusyByteIsSet) {
    // 80h shows that any bit set counts as busy, not just the value 1. A dropped byte leaves the
    // busy value in AX, here 0080h. When the byte is sent, the driver sees 0, so unlike the plain
    // output this form does not raise the busy byte itself.
    for (const SbMidiFigures &f : kFigures)
        for (uint8_t busy : {0, 1, 0x80}) {
            SCOPED_TRACE(testing::Message() << f.prog << " busy " << (int)busy);
            Sent s;
            send(s, f, f.send, 0x1234, busy);
            EXPECT_EQ(mem_rd8(s.c.DS, f.busy), busy);
            if (busy) {
                EXPECT_TRUE(g_seen.empty());
                EXPECT_EQ(s.ax, busy);
                EXPECT_EQ(s.c.DX, 0x5A5A);
            } else {
                ASSERT_EQ(g_seen.size(), 1u);
                EXPECT_EQ(g_seen[0].byte, 0x34);
                EXPECT_EQ(g_seen[0].count, 1);
                EXPECT_EQ(g_seen[0].busy, 0);
                EXPECT_EQ(s.ax, DRIVER_AX);
            }
        }
}

}  // namespace
