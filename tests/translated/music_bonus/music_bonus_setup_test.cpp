// The bonus build's sound-system set-up and its device outputs: the rows
// against the figures of both programs, the wiring by device code and voice
// mode, and the MPU-401 waits with scripted ports.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "tests/translated/music_bonus/music_bonus_fixture.h"
#include "tests/translated/music_player/music_ports.h"

namespace {

using namespace bonus;

// The fields stand in the order in which the included rows list their arguments, because each row
// becomes a plain aggregate initialiser. Moving a field silently puts a figure under the wrong
// name wherever the types agree.
struct SetupRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0, voice_seg, voice_init, fm_seg, fm_init;
};
// Shared by the reset, command, MPU output and Sound Blaster output rows. For the first three, a
// and b are the C library segment and the offset of inp; for the last they are the MIDI driver's
// segment and its data-block call.
struct PortRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t a, b;
};
// The rows write the program as a bare word and the addresses as bare hex digits: the macro quotes
// the first and pastes 0x before the others, so 0D3B becomes 0x0D3B. The closing comma lets the
// rows follow one another inside an array.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SetupRow kAllSetupCopies[] = {
#include "translated/music_player/music_setup.inc"
};
const PortRow kAllResetCopies[] = {
#include "translated/music_player/music_mpu_reset.inc"
};
// This table and the two after it are read by position, with the same index as kFigures, so their
// rows must come in that order: jex2b, then vis1. The set-up and reset tables are searched by
// program name instead.
const PortRow kCommandCopies[] = {
#include "translated/music_bonus/music_bonus_mpu_command.inc"
};
const PortRow kOutCopies[] = {
#include "translated/music_bonus/music_bonus_mpu_out.inc"
};
const PortRow kSbCopies[] = {
#include "translated/music_bonus/music_bonus_sb_out.inc"
};
#undef RECOMP_COPY

// The set-up's DGROUP words by use, and the routines it calls.
enum { W_DEVICE, W_VOICE, W_OUT, W_CHANNEL, W_META, W_SYSEX, WORDS };
// The expected values, written out independently of the rows they are compared with. The array w
// is indexed by the W_ constants, so its initialisers follow that enum's order.
struct SetupFigures {
    const char *prog;
    uint16_t seg;
    uint16_t w[WORDS];
    uint16_t voice_seg, voice_init, speaker, fm_seg, fm_init;
    uint16_t crt_seg, inp, outp;    // the C library's port routines
    uint16_t drv_seg, drv_call;     // the MIDI driver's data-block call
};
// The order of the two programs matters here, since the command and output tables are matched to
// it by index.
const SetupFigures kFigures[] = {
    {"jex2b", 0x0E61, {0x134A, 0x134C, 0x133E, 0x134E, 0x1350, 0x1352}, 0x0B3A, 0x03F7, 0x0431, 0x0532, 0x000E,
     0x061A, 0x22A6, 0x22B4, 0x0B3A, 0x03B6},
    {"vis1", 0x0D3B, {0x0DB8, 0x0DBA, 0x0DAC, 0x0DBC, 0x0DBE, 0x0DC0}, 0x0A14, 0x03EF, 0x0429, 0x063A, 0x000A,
     0x0721, 0x1FF8, 0x2006, 0x0A14, 0x03AE},
};
// Return offsets of the set-up's calls: MPU-401 reset, Sound Blaster set-up,
// voice init, speaker, FM init, timer hook; the same in both programs.
constexpr uint16_t kSetupReturns[] = {0x150E, 0x1520, 0x1535, 0x153E, 0x15C6, 0x163F};

TEST(MusicBonusSetupCopies, RowsAgreeWithTheFiguresOfBothPrograms) {
    for (size_t i = 0; i < std::size(kFigures); ++i) {
        const SetupFigures &f = kFigures[i];
        SCOPED_TRACE(f.prog);
        const SetupRow &r = *row_of(kAllSetupCopies, f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, 0x14F0);
        EXPECT_EQ(r.w0, f.w[W_OUT]);
        // Distances from the output word, the lowest of the six and the only one the row carries.
        // For jex2b the device word is 133Eh + 0Ch = 134Ah and the system-exclusive word 133Eh +
        // 14h = 1352h.
        const uint16_t after[WORDS] = {0x0C, 0x0E, 0, 0x10, 0x12, 0x14};
        for (int w = 0; w < WORDS; ++w) EXPECT_EQ(f.w[w], r.w0 + after[w]) << w;
        EXPECT_EQ(r.voice_seg, f.voice_seg);
        EXPECT_EQ(r.voice_init, f.voice_init);
        // The row has no field for the speaker routine, so it is checked as a fixed distance from
        // voice init: 03F7h + 3Ah = 0431h in jex2b, 03EFh + 3Ah = 0429h in vis1.
        EXPECT_EQ(f.speaker, r.voice_init + 0x3A);
        EXPECT_EQ(r.fm_seg, f.fm_seg);
        EXPECT_EQ(r.fm_init, f.fm_init);
        EXPECT_EQ(music_state_find(f.prog)->player_seg, f.seg);
        const struct {
            // A reference, so the list below points into the static tables and copies no row.
            const PortRow &row;
            uint16_t off;
        } ports[] = {{*row_of(kAllResetCopies, f.prog), 0x1642}, {kCommandCopies[i], 0x1682}, {kOutCopies[i], 0x16FE}};
        for (const auto &p : ports) {
            EXPECT_STREQ(p.row.prog, f.prog);
            EXPECT_EQ(p.row.seg, f.seg);
            EXPECT_EQ(p.row.off, p.off);
            EXPECT_EQ(p.row.a, f.crt_seg);
            EXPECT_EQ(p.row.b, f.inp);
            // Only inp is in the row; outp is expected 0Eh bytes after it, as in 22A6h and 22B4h.
            EXPECT_EQ(f.outp, f.inp + 0x0E);
            EXPECT_STREQ(shim_at(f.prog, f.inp), "inp");
            EXPECT_STREQ(shim_at(f.prog, f.outp), "outp");
            expect_registered(f.prog, f.seg, p.off);
        }
        EXPECT_EQ(kSbCopies[i].off, 0x1760);
        EXPECT_EQ(kSbCopies[i].a, f.drv_seg);
        EXPECT_EQ(kSbCopies[i].b, f.drv_call);
        expect_registered(f.prog, f.seg, 0x14F0);
        expect_registered(f.prog, f.seg, 0x1760);
    }
}

// ---- the wiring ----------------------------------------------------------------------

enum { C_MPU, C_SB, C_VOICE, C_SPEAKER, C_FM, C_TIMER, CALLEES };

// The figures of the program under test. The fakes are plain functions and lambdas without
// captures, so they get their program from here; it must be set before a machine is started with
// them.
const SetupFigures *g_f;
bool g_no_card;

// Plays the card search's part in the wiring. With no card it clears the voice mode byte in the
// far data, and the set-up has to act on the changed byte: mode 2 then makes no voice init or
// speaker call, and mode 1 goes back to MPU_OUT.
void sb_search(CpuContext *) {
    if (g_no_card) mem_wr8(music_far_seg(music_state_find(g_f->prog)), music_state_find(g_f->prog)->voice_mode, 0);
}

// The four stored pointers (byte output, channel, meta, system-exclusive),
// offset word and segment word, as the FM driver's start and the timer hook
// find them at their call: the tick and the FM driver may use them from then
// on.
enum { P_OUT, P_CHANNEL, P_META, P_SYSEX, POINTERS };
struct Pointers {
    uint16_t off[POINTERS], seg[POINTERS];
};
Pointers g_at_fm, g_at_timer;

// Gives the far offset of a pointer's offset word; its segment word lies 2 bytes further on. The
// list must keep the order of the P_ constants.
uint16_t pointer_var(const MusicState *ms, int p) {
    const uint16_t vars[POINTERS] = {ms->midi_out, ms->handlers.channel, ms->handlers.meta, ms->handlers.sysex};
    return vars[p];
}
// Runs inside a fake, so it catches the pointers as they are in the middle of the set-up, before
// later stores can hide a wrong order.
void note_pointers(Pointers *to) {
    const MusicState *ms = music_state_find(g_f->prog);
    for (int p = 0; p < POINTERS; ++p) {
        to->off[p] = far_word(ms, pointer_var(ms, p));
        to->seg[p] = far_word(ms, (uint16_t)(pointer_var(ms, p) + 2));
    }
}

// The fakes are made in the order of the C_ constants. A logged call carries its fake's number,
// and the test uses that number both as a C_ value and as an index into kSetupReturns, so a new
// fake must be added in the same place in all three.
void setup_fakes(const char *) {
    const SetupFigures &f = *g_f;
    gh_fake(f.seg, MPU_RESET, "MPU-401 reset", GH_RET_FAR, 1);
    gh_fake(f.seg, SB_SETUP, "Sound Blaster set-up", GH_RET_FAR, 0, -1, sb_search);
    gh_fake(f.voice_seg, f.voice_init, "voice init", GH_RET_FAR);
    gh_fake(f.voice_seg, f.speaker, "speaker", GH_RET_FAR);
    gh_fake(f.fm_seg, f.fm_init, "FM init", GH_RET_FAR, 0, -1, [](CpuContext *) { note_pointers(&g_at_fm); });
    gh_fake(f.seg, TIMER_HOOK, "timer hook", GH_RET_FAR, 0, -1, [](CpuContext *) { note_pointers(&g_at_timer); });
}

// One case: the two arguments, the card's absence, and what must come of them. The four handlers
// are offsets only, since their segment is the player's own in every case.
struct Wiring {
    uint16_t device, voice;
    bool no_card;
    std::vector<int> calls;  // in order
    uint16_t out, channel, meta, sysex;
};
// Device 2 selects the FM handlers and 1 the speaker's; 3, 4 and 0 all give the MIDI ones. Voice
// mode acts separately: 1 changes the byte output to SB_OUT, 2 adds voice init and the speaker
// call. The last row shows mode 1 without a card.
const Wiring kWirings[] = {
    {2, 0, false, {C_MPU, C_FM, C_TIMER}, MPU_OUT, FM_CHANNEL, INTERNAL_META, SKIP_DATA},
    {1, 0, false, {C_MPU, C_TIMER}, MPU_OUT, SPEAKER_CHANNEL, INTERNAL_META, SKIP_DATA},
    {3, 0, false, {C_MPU, C_TIMER}, MPU_OUT, MIDI_CHANNEL, MIDI_META, MIDI_DATA},
    {4, 0, false, {C_MPU, C_TIMER}, MPU_OUT, MIDI_CHANNEL, MIDI_META, MIDI_DATA},
    {0, 0, false, {C_MPU, C_TIMER}, MPU_OUT, MIDI_CHANNEL, MIDI_META, MIDI_DATA},
    {0x0102, 0, false, {C_MPU, C_FM, C_TIMER}, MPU_OUT, FM_CHANNEL, INTERNAL_META, SKIP_DATA},  // low byte only
    {2, 2, false, {C_MPU, C_SB, C_VOICE, C_SPEAKER, C_FM, C_TIMER}, MPU_OUT, FM_CHANNEL, INTERNAL_META, SKIP_DATA},
    {2, 2, true, {C_MPU, C_SB, C_FM, C_TIMER}, MPU_OUT, FM_CHANNEL, INTERNAL_META, SKIP_DATA},
    {3, 1, false, {C_MPU, C_SB, C_TIMER}, SB_OUT, MIDI_CHANNEL, MIDI_META, MIDI_DATA},
    {1, 1, false, {C_MPU, C_SB, C_TIMER}, SB_OUT, SPEAKER_CHANNEL, INTERNAL_META, SKIP_DATA},
    {3, 1, true, {C_MPU, C_SB, C_TIMER}, MPU_OUT, MIDI_CHANNEL, MIDI_META, MIDI_DATA},
};

TEST(MusicBonusSetup, DeviceAndVoiceModeWireOutputsHandlersAndCalls) {
    for (const SetupFigures &f : kFigures)
        for (const Wiring &w : kWirings) {
            SCOPED_TRACE(::testing::Message() << f.prog << " device " << w.device << " voice " << w.voice
                                              << (w.no_card ? " no card" : ""));
            g_f = &f;
            g_no_card = w.no_card;
            CpuContext c;
            const MusicState *ms = bonus_start(&c, f.prog, std::vector<uint16_t>(f.w, f.w + WORDS), setup_fakes);
            const uint16_t para = music_far_seg(ms);
            for (int p = 0; p < POINTERS; ++p) {
                // A filler that no expected pointer equals, so a pointer the set-up fails to store
                // shows up as a mismatch.
                mem_wr16(para, pointer_var(ms, p), 0xAAAA);
                mem_wr16(para, (uint16_t)(pointer_var(ms, p) + 2), 0xAAAA);
            }
            // Cleared for each case; otherwise a set-up that never reached a fake could pass on
            // the pointers noted in the case before.
            g_at_fm = g_at_timer = Pointers{};
            gh_far_call_c(&c, f.seg, 0x14F0, {w.device, w.voice});
            // Just the low byte of the argument is kept: 0102h is stored as 2 and wires the FM
            // chip.
            EXPECT_EQ(far_byte(ms, ms->device), (uint8_t)w.device);
            EXPECT_EQ(far_byte(ms, ms->voice_mode), w.no_card ? 0 : w.voice);
            const struct {
                uint16_t var, want;
            } stored[] = {{ms->midi_out, w.out}, {ms->handlers.channel, w.channel}, {ms->handlers.meta, w.meta},
                          {ms->handlers.sysex, w.sysex}};
            for (const auto &s : stored) {
                EXPECT_EQ(far_word(ms, s.var), s.want);
                EXPECT_EQ(far_word(ms, (uint16_t)(s.var + 2)), rt_seg(f.seg));
            }
            std::vector<int> seen;
            for (int i = 0; i < g_gh_call_count; ++i) {
                const GhCall &call = g_gh_calls[i];
                seen.push_back(call.fake);
                // A far call pushes the segment and then the offset, so at entry the offset is the
                // lower word. Checking it ties each call to its exact place in the set-up, for
                // example 15C6h after FM init.
                EXPECT_EQ(call.stack[1], rt_seg(f.seg));
                EXPECT_EQ(call.stack[0], kSetupReturns[call.fake]) << call.fake;
                if (call.fake == C_SPEAKER) {
                    EXPECT_EQ(gh_arg(call, 0), 1);
                }
                // The port number is expected in AX as well as on the stack.
                if (call.fake == C_FM) {
                    EXPECT_EQ(gh_arg(call, 0), 0x388);
                    EXPECT_EQ(call.regs.AX, 0x388);
                }
            }
            EXPECT_EQ(seen, w.calls);
            // The FM driver starts with its channel handler in place; the
            // timer is hooked with every pointer in place.
            for (int p = 0; p < POINTERS; ++p) {
                const uint16_t off = far_word(ms, pointer_var(ms, p));
                const uint16_t seg = far_word(ms, (uint16_t)(pointer_var(ms, p) + 2));
                // At the FM start just the channel handler is required, and only device 2 gets
                // there; the other three pointers may still be unset at that moment.
                if ((uint8_t)w.device == 2 && p == P_CHANNEL) {
                    EXPECT_EQ(g_at_fm.off[p], off) << "at the FM start";
                    EXPECT_EQ(g_at_fm.seg[p], seg) << "at the FM start";
                }
                EXPECT_EQ(g_at_timer.off[p], off) << "at the timer hook, pointer " << p;
                EXPECT_EQ(g_at_timer.seg[p], seg) << "at the timer hook, pointer " << p;
            }
        }
}

// The real hook behind the set-up: a second set-up rewires but installs no
// second timer handler.
TEST(MusicBonusSetup, ASecondSetUpInstallsTheTimerOnce) {
    for (const SetupFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        g_f = &f;
        CpuContext c;
        const MusicState *ms = bonus_start(&c, f.prog, std::vector<uint16_t>(f.w, f.w + WORDS), [](const char *) {
            gh_fake(g_f->fm_seg, g_f->fm_init, "FM init", GH_RET_FAR);
        });
        gh_far_call_c(&c, f.seg, 0x14F0, {2, 0});
        EXPECT_EQ(mem_rd8(c.DS, ms->timer_installed), 1);
        // A mark in the log of all calls, so that the checks below look at the second set-up
        // alone.
        const int first = g_call_count;
        // Device 3 makes no FM init call. With device 2 that call would itself lie outside the
        // player and the C library and spoil the count below.
        gh_far_call_c(&c, f.seg, 0x14F0, {3, 0});
        EXPECT_EQ(far_word(ms, ms->handlers.channel), MIDI_CHANNEL);
        EXPECT_GE(call_index(f.seg, TIMER_HOOK, first), 0);
        // The hook ran again but called no installer the second time.
        int after_first = 0;
        for (int i = first; i < g_call_count; ++i)
            after_first += g_calls[i].seg != f.seg && g_calls[i].seg != f.crt_seg;
        EXPECT_EQ(after_first, 0) << "the second set-up called outside the player and the C library";
    }
}

// ---- the MPU-401 with scripted ports -------------------------------------------------

uint16_t run_scripted(const SetupFigures &f, uint16_t off, uint16_t arg) {
    CpuContext c;
    gh_reset(&c);
    // The log starts empty for each run, but the scripted answers are left alone: the caller must
    // set them before this call.
    g_ops.clear();
    // The scripted routines take the addresses of the C library's inp and outp, so the port reads
    // and writes made through them land in g_ops and get their answers from the script.
    far_register(f.crt_seg, f.inp, scripted_inp, "scripted inp");
    far_register(f.crt_seg, f.outp, scripted_outp, "scripted outp");
    gh_register(f.prog);
    return gh_far_call_c(&c, f.seg, off, {arg});
}

// Reads of 331h take their answers from status and reads of 330h from data; when a queue is empty,
// its _after value answers every further read. That is how an endless wait is scripted without
// listing thousands of answers.
struct Script {
    const char *what;
    std::deque<uint8_t> status, data;
    uint8_t status_after, data_after;
    std::vector<PortOp> want;
    uint16_t ax;
};

// Bit 40h of the status must clear before the command is written, bit 80h before data is read. In
// the second script 40h, 40h, 00h lead to the write, 80h, 00h to the data, and 12h and 34h are
// dropped until FEh arrives. In the third each wait gives up after 5001 reads, yet the command is
// still sent: 3 x 5001 + 1 = 15004 operations, and AX holds the last byte read.
TEST(MusicBonusMpuCommand, TheWaitsEndByTheAnswersOrAfter5001Reads) {
    const Script scripts[] = {
        {"ready at once", {}, {}, 0x00, 0xFE,
         std::vector<PortOp>{{'i', 0x331, 0}, {'o', 0x331, 0x3F}, {'i', 0x331, 0}, {'i', 0x330, 0xFE}}, 0xFE},
        {"dropped bytes before the acknowledge", {0x40, 0x40, 0x00, 0x80}, {0x12, 0x34}, 0x00, 0xFE,
         reads(0x331, 2, 0x40) + std::vector<PortOp>{{'i', 0x331, 0}, {'o', 0x331, 0x3F}, {'i', 0x331, 0x80}} +
             std::vector<PortOp>{{'i', 0x331, 0}, {'i', 0x330, 0x12}, {'i', 0x330, 0x34}, {'i', 0x330, 0xFE}},
         0xFE},
        {"never ready, never acknowledging", {}, {}, 0xC0, 0x00,
         reads(0x331, 5001, 0xC0) + std::vector<PortOp>{{'o', 0x331, 0x3F}} + reads(0x331, 5001, 0xC0) +
             reads(0x330, 5001, 0x00),
         0x00},
    };
    for (const SetupFigures &f : kFigures)
        for (const Script &s : scripts) {
            SCOPED_TRACE(::testing::Message() << f.prog << ": " << s.what);
            // Set again for each program, because a run uses the queues up.
            g_status = s.status;
            g_data = s.data;
            g_status_after = s.status_after;
            g_data_after = s.data_after;
            // The high byte of the argument is there to be ignored: 3Fh goes out.
            EXPECT_EQ(run_scripted(f, MPU_COMMAND, 0x013F), s.ax);
            EXPECT_TRUE(g_ops == s.want) << g_ops.size() << " port operations";
        }
}

// No data answers are set, as this routine reads the status port alone. The second run keeps bit
// 40h set throughout: after 5001 reads the byte is written all the same, so a silent device delays
// the player but cannot hang it.
TEST(MusicBonusMpuOut, WaitsForReadyThenWritesTheLowByte) {
    for (const SetupFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        g_status = {0x40, 0x40};
        g_status_after = 0x00;
        run_scripted(f, MPU_OUT, 0x0190);
        EXPECT_TRUE((g_ops == reads(0x331, 2, 0x40) + std::vector<PortOp>{{'i', 0x331, 0}, {'o', 0x330, 0x90}}));
        g_status = {};
        g_status_after = 0x40;
        run_scripted(f, MPU_OUT, 0x0091);
        EXPECT_TRUE((g_ops == reads(0x331, 5001, 0x40) + std::vector<PortOp>{{'o', 0x330, 0x91}}));
        // On the machine's own ports through the real C library: AX the byte written.
        CpuContext c;
        start(&c, f.prog);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, MPU_OUT, {0x1F90}), 0x0090);
        // The machine's port log holds writes, not reads, so the status poll before the byte adds
        // no entry.
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x330);
        EXPECT_EQ(g_gh_ports[0].value, 0x90);
    }
}

// On the machine's own ports (331h always ready, 330h always FEh) with the
// real C library, the reset writes FFh and 3Fh to 331h and returns 1.
TEST(MusicBonusMpuReset, ResetsIntoUartModeOnTheMachinesPorts) {
    for (const SetupFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        start(&c, f.prog);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, MPU_RESET, {}), 1);
        ASSERT_EQ(g_gh_port_count, 2);
        EXPECT_EQ(g_gh_ports[0].port, 0x331);
        EXPECT_EQ(g_gh_ports[0].value, 0xFF);
        EXPECT_EQ(g_gh_ports[1].port, 0x331);
        EXPECT_EQ(g_gh_ports[1].value, 0x3F);
        // inp 330h, then the command output twice, each returning where the
        // reset's calls return.
        const uint16_t rets[] = {0x165C, 0x166B, 0x1677};
        int n = 0;
        // The bound on n keeps the index inside rets; the count after the loop catches a run with
        // fewer calls.
        for (int i = 0; i < g_call_count && n < 3; ++i) {
            // Keeps the calls made from the reset's own body, 1642h up to 1682h. MPU_COMMAND
            // begins at 1682h, so the port calls it makes in turn return above that range and are
            // left out.
            if (g_calls[i].ret_seg == rt_seg(f.seg) && g_calls[i].ret_off >= 0x1642 && g_calls[i].ret_off < 0x1682) {
                EXPECT_EQ(g_calls[i].ret_off, rets[n++]);
            }
        }
        EXPECT_EQ(n, 3);
    }
}

TEST(MusicBonusSbOut, HandsTheDriverItsArgumentAsAOneByteBlock) {
    for (const SetupFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        gh_reset(&c);
        // Static so that the lambda, which captures nothing, can write it. It outlives the loop
        // pass and is therefore cleared before each call.
        static uint8_t seen;
        // At entry SP+0 and SP+2 hold the return address, SP+4 and SP+6 the block's offset and
        // segment, SP+8 its length. The byte is read during the call because the block lies in the
        // caller's stack. AX 5A5Ah is an arbitrary mark that must come back unchanged.
        gh_fake(f.drv_seg, f.drv_call, "MIDI data block", GH_RET_FAR, 0x5A5A, -1, [](CpuContext *x) {
            seen = mem_rd8(mem_rd16(x->SS, (uint16_t)(x->SP + 6)), mem_rd16(x->SS, (uint16_t)(x->SP + 4)));
        });
        gh_register(f.prog);
        seen = 0;
        EXPECT_EQ(gh_far_call_c(&c, f.seg, SB_OUT, {0x0190}), 0x5A5A);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(seen, 0x90);
        // The block is the argument's own place on the stack, hence SS. Words are stored low byte
        // first, so a length of 1 sends 90h out of 0190h.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), c.SS);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], 0x1773);
    }
}

}  // namespace
