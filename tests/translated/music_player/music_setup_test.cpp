// The sound-system set-up: every copy registered under its name, its row
// agreeing with its figures, and one run of each copy with recording fakes at
// its six callees checking the DGROUP words, far offsets, callees, return
// offsets and stored routine addresses it uses; then, on one program, the
// table of device codes and voice modes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_player/music_fixture.h"
#include "tests/translated/music_player/music_setup_figures.h"

namespace {

using namespace mus;

struct SetupRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0, voice_seg, voice_init, fm_seg, fm_init;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SetupRow kSetupCopies[] = {
#include "translated/music_player/music_setup.inc"
};
#undef RECOMP_COPY

// The variables in figure order.
enum { V_DEVICE, V_VOICE, V_MIDI_OUT, V_MIDI_SEND, V_CHANNEL, V_META, V_SYSEX, VARS };
// The callees in figure order, and where each call returns, from the entry.
enum { C_MPU, C_SB, C_VOICE, C_SPEAKER, C_FM, C_TIMER, CALLEES };
constexpr uint16_t kReturns[CALLEES] = {0x24, 0x36, 0x4B, 0x54, 0x100, 0x179};

// The routines whose addresses the set-up stores, as they lie in the common
// layout (st1: each 2 higher).
enum : uint16_t {
    FM_CHANNEL = 0x08BE, SPEAKER_CHANNEL = 0x0A86, INTERNAL_META = 0x0BF4, INTERNAL_SYSEX = 0x0DEE,
    MIDI_CHANNEL = 0x10B0, MIDI_META = 0x1216, MIDI_SYSEX = 0x13E4,
    MPU_OUT = 0x16DC, MPU_SEND = 0x172E, SB_OUT = 0x17A6, SB_SEND = 0x17C8,
};

constexpr uint16_t NOWHERE = 0x9000, MARK = 0xAAAA;

const MusicState *g_ms;
bool g_no_card;

// The Sound Blaster set-up's fake: "no card" lowers the voice mode to 0.
void sb_action(CpuContext *) {
    if (g_no_card) mem_wr8(music_far_seg(g_ms), g_ms->voice_mode, 0);
}

// The five stored pointers (offset word, segment word) as the FM driver's
// start and the timer's install find them at their call: the tick and the
// FM driver may use them from then on.
struct Pointers {
    uint16_t off[VARS], seg[VARS];
};
Pointers g_at_fm, g_at_timer;
const uint16_t *g_far;  // the copy's far offsets, in figure order

void note_pointers(Pointers *p) {
    const uint16_t para = music_far_seg(g_ms);
    for (int v = V_MIDI_OUT; v < VARS; ++v) {
        p->off[v] = mem_rd16(para, g_far[v]);
        p->seg[v] = mem_rd16(para, (uint16_t)(g_far[v] + 2));
    }
}
void fm_action(CpuContext *) { note_pointers(&g_at_fm); }
void timer_action(CpuContext *) { note_pointers(&g_at_timer); }

struct SetupRun {
    CpuContext c;
    const SetupFigures *f;
    const MusicState *ms;
    int fake[CALLEES];
    std::vector<int> order;  // callee roles, in call order
    Pointers at_fm, at_timer;
};

const SetupFigures *figures_of(const char *prog) {
    for (const SetupFigures &f : kSetupFigures)
        if (std::strcmp(f.prog, prog) == 0) return &f;
    return nullptr;
}

// One call with the argument words `device` and `voice`; every DGROUP word
// between the ones the copy names holds a paragraph where nothing lies.
void run(SetupRun &r, const char *prog, uint16_t device, uint16_t voice, bool no_card = false) {
    r.f = figures_of(prog);
    ASSERT_NE(r.f, nullptr);
    r.ms = music_state_find(prog);
    ASSERT_NE(r.ms, nullptr);
    g_ms = r.ms;
    g_far = r.f->far;
    g_no_card = no_card;
    gh_reset(&r.c);
    static const char *names[CALLEES] = {"MPU-401 reset", "Sound Blaster set-up", "voice init", "speaker",
                                         "FM init", "timer install"};
    static void (*const actions[CALLEES])(CpuContext *) = {nullptr, sb_action, nullptr, nullptr, fm_action,
                                                           timer_action};
    for (int i = 0; i < CALLEES; ++i)
        r.fake[i] = gh_fake(r.f->callee[i].seg, r.f->callee[i].off, names[i], GH_RET_FAR, 0x4444, -1, actions[i]);
    gh_register(prog);
    const uint16_t para = music_far_seg(r.ms);
    for (uint16_t w = r.f->w[V_MIDI_OUT]; w <= r.f->w[V_SYSEX]; w += 2) mem_wr16(r.c.DS, w, NOWHERE);
    for (uint16_t w : r.f->w) mem_wr16(r.c.DS, w, para);
    for (int v = V_MIDI_OUT; v < VARS; ++v) {
        mem_wr16(para, r.f->far[v], MARK);
        mem_wr16(para, (uint16_t)(r.f->far[v] + 2), MARK);
    }
    g_at_fm = g_at_timer = Pointers{};
    gh_far_call_c(&r.c, r.f->seg, r.f->off, {device, voice});
    r.at_fm = g_at_fm;
    r.at_timer = g_at_timer;
    r.order.clear();
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        const GhCall &call = g_gh_calls[i];
        for (int role = 0; role < CALLEES; ++role)
            if (call.fake == r.fake[role]) {
                r.order.push_back(role);
                EXPECT_EQ(call.stack[1], rt_seg(r.f->seg)) << role;
                EXPECT_EQ(call.stack[0], (uint16_t)(r.f->off + kReturns[role])) << role;
                if (role == C_SPEAKER) {
                    EXPECT_EQ(gh_arg(call, 0), 1);
                }
                if (role == C_FM) {
                    EXPECT_EQ(gh_arg(call, 0), 0x388);
                }
            }
    }
}

uint8_t var_byte(const SetupRun &r, int v) { return mem_rd8(music_far_seg(r.ms), r.f->far[v]); }

// The routine a stored pointer leads to, as an offset of the common layout;
// the segment word must be the player's.
uint16_t stored(const SetupRun &r, int v) {
    const uint16_t para = music_far_seg(r.ms);
    EXPECT_EQ(mem_rd16(para, (uint16_t)(r.f->far[v] + 2)), rt_seg(r.f->seg)) << v;
    return (uint16_t)(mem_rd16(para, r.f->far[v]) - (r.f->off - 0x1476));
}

// The rows of the bonus build (jex2b, vis1), whose layout is its own, are
// checked against their figures in tests/translated/music_bonus.
TEST(MusicSetupCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    std::vector<const SetupRow *> rows;
    for (const SetupRow &r : kSetupCopies)
        if (music_state_find(r.prog)->build != MUSIC_B) rows.push_back(&r);
    ASSERT_EQ(rows.size(), std::size(kSetupFigures));
    for (size_t i = 0; i < rows.size(); ++i) {
        const SetupRow &r = *rows[i];
        const SetupFigures &f = kSetupFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.off, std::strcmp(f.prog, "st1") == 0 ? 0x1478 : 0x1476);
        expect_registered(f.prog, f.seg, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        const uint16_t far[VARS] = {ms->device, ms->voice_mode, ms->midi_out, ms->midi_send,
                                    ms->handlers.channel, ms->handlers.meta, ms->handlers.sysex};
        for (int v = 0; v < VARS; ++v) EXPECT_EQ(f.far[v], far[v]) << v;
        EXPECT_EQ(f.w[V_MIDI_OUT], r.w0);
        const uint16_t after[VARS] = {0x0C, 0x0E, 0, 0x10, 0x12, 0x14, 0x16};
        for (int v = 0; v < VARS; ++v) EXPECT_EQ(f.w[v], r.w0 + after[v]) << v;
        EXPECT_EQ(f.callee[C_VOICE].seg, r.voice_seg);
        EXPECT_EQ(f.callee[C_VOICE].off, r.voice_init);
        EXPECT_EQ(f.callee[C_SPEAKER].seg, r.voice_seg);
        EXPECT_EQ(f.callee[C_SPEAKER].off, r.voice_init + 0x3A);
        EXPECT_EQ(f.callee[C_FM].seg, r.fm_seg);
        EXPECT_EQ(f.callee[C_FM].off, r.fm_init);
        for (int c : {C_MPU, C_SB, C_TIMER}) EXPECT_EQ(f.callee[c].seg, f.seg) << c;
        EXPECT_EQ(f.callee[C_MPU].off, f.off + 0x180);
        EXPECT_EQ(f.callee[C_SB].off, f.off + 0x30C);
        EXPECT_EQ(f.callee[C_TIMER].off, f.off - 0x146E);
    }
}

// Each copy twice: FM with voice clips (every callee), then external MIDI on
// the Sound Blaster's MIDI port (the other stores).
TEST(MusicSetupCopies, EveryCopyUsesItsWordsOffsetsCalleesAndReturns) {
    for (const SetupFigures &f : kSetupFigures) {
        SCOPED_TRACE(f.prog);
        SetupRun r;
        run(r, f.prog, 2, 2);
        EXPECT_EQ(r.order, (std::vector<int>{C_MPU, C_SB, C_VOICE, C_SPEAKER, C_FM, C_TIMER}));
        EXPECT_EQ(var_byte(r, V_DEVICE), 2);
        EXPECT_EQ(var_byte(r, V_VOICE), 2);
        EXPECT_EQ(stored(r, V_MIDI_OUT), MPU_OUT);
        EXPECT_EQ(stored(r, V_MIDI_SEND), MPU_SEND);
        EXPECT_EQ(stored(r, V_CHANNEL), FM_CHANNEL);
        EXPECT_EQ(stored(r, V_META), INTERNAL_META);
        EXPECT_EQ(stored(r, V_SYSEX), INTERNAL_SYSEX);
        SetupRun m;
        run(m, f.prog, 3, 1);
        EXPECT_EQ(m.order, (std::vector<int>{C_MPU, C_SB, C_TIMER}));
        EXPECT_EQ(stored(m, V_MIDI_OUT), SB_OUT);
        EXPECT_EQ(stored(m, V_MIDI_SEND), SB_SEND);
        EXPECT_EQ(stored(m, V_CHANNEL), MIDI_CHANNEL);
        EXPECT_EQ(stored(m, V_META), MIDI_META);
        EXPECT_EQ(stored(m, V_SYSEX), MIDI_SYSEX);
    }
}

struct Handlers {
    uint16_t channel, meta, sysex;
};

Handlers handlers_for(uint8_t device) {
    if (device == 2) return {FM_CHANNEL, INTERNAL_META, INTERNAL_SYSEX};
    if (device == 1) return {SPEAKER_CHANNEL, INTERNAL_META, INTERNAL_SYSEX};
    return {MIDI_CHANNEL, MIDI_META, MIDI_SYSEX};
}

TEST(MusicSetup, DeviceCodesAndVoiceModesChooseCallsOutputsAndHandlers) {
    for (const char *prog : {"st2", "tit"})
        for (uint16_t device : {0, 1, 2, 3, 4, 5})
            for (uint16_t voice : {0, 1, 2, 5})
                for (bool no_card : {false, true}) {
                    if (voice == 0 && no_card) continue;
                    SCOPED_TRACE(testing::Message() << prog << " device " << device << " voice " << voice
                                                    << (no_card ? " no card" : ""));
                    SetupRun r;
                    run(r, prog, device, voice, no_card);
                    const uint8_t mode = no_card ? 0 : (uint8_t)voice;
                    std::vector<int> expect{C_MPU};
                    if (voice != 0) expect.push_back(C_SB);
                    if (mode == 2) {
                        expect.push_back(C_VOICE);
                        expect.push_back(C_SPEAKER);
                    }
                    if (device == 2) expect.push_back(C_FM);
                    expect.push_back(C_TIMER);
                    EXPECT_EQ(r.order, expect);
                    EXPECT_EQ(var_byte(r, V_DEVICE), device);
                    EXPECT_EQ(var_byte(r, V_VOICE), mode);
                    EXPECT_EQ(stored(r, V_MIDI_OUT), mode == 1 ? SB_OUT : MPU_OUT);
                    EXPECT_EQ(stored(r, V_MIDI_SEND), mode == 1 ? SB_SEND : MPU_SEND);
                    const Handlers h = handlers_for((uint8_t)device);
                    EXPECT_EQ(stored(r, V_CHANNEL), h.channel);
                    EXPECT_EQ(stored(r, V_META), h.meta);
                    EXPECT_EQ(stored(r, V_SYSEX), h.sysex);
                    // The FM driver starts with its channel handler in place;
                    // the timer is installed with every pointer in place.
                    const uint16_t para = music_far_seg(r.ms);
                    for (int v = V_MIDI_OUT; v < VARS; ++v) {
                        const uint16_t off = mem_rd16(para, r.f->far[v]);
                        const uint16_t seg = mem_rd16(para, (uint16_t)(r.f->far[v] + 2));
                        if (device == 2 && v == V_CHANNEL) {
                            EXPECT_EQ(r.at_fm.off[v], off) << "at the FM start";
                            EXPECT_EQ(r.at_fm.seg[v], seg) << "at the FM start";
                        }
                        EXPECT_EQ(r.at_timer.off[v], off) << "at the timer install, variable " << v;
                        EXPECT_EQ(r.at_timer.seg[v], seg) << "at the timer install, variable " << v;
                    }
                }
}

TEST(MusicSetup, OnlyTheLowBytesOfTheArgumentsCount) {
    SetupRun r;
    run(r, "st2", 0x0102, 0x0301);
    EXPECT_EQ(r.order, (std::vector<int>{C_MPU, C_SB, C_FM, C_TIMER}));
    EXPECT_EQ(var_byte(r, V_DEVICE), 2);
    EXPECT_EQ(var_byte(r, V_VOICE), 1);
    EXPECT_EQ(stored(r, V_MIDI_OUT), SB_OUT);
    EXPECT_EQ(stored(r, V_CHANNEL), FM_CHANNEL);
}

// st1's player lies 2 bytes later: its entry, callees and stored routines.
TEST(MusicSetup, FirstStageStoresEveryRoutineTwoHigher) {
    SetupRun r;
    run(r, "st1", 1, 1);
    const uint16_t para = music_far_seg(r.ms);
    EXPECT_EQ(mem_rd16(para, r.f->far[V_CHANNEL]), SPEAKER_CHANNEL + 2);
    EXPECT_EQ(mem_rd16(para, r.f->far[V_META]), INTERNAL_META + 2);
    EXPECT_EQ(mem_rd16(para, r.f->far[V_SYSEX]), INTERNAL_SYSEX + 2);
    EXPECT_EQ(mem_rd16(para, r.f->far[V_MIDI_OUT]), SB_OUT + 2);
    EXPECT_EQ(mem_rd16(para, r.f->far[V_MIDI_SEND]), SB_SEND + 2);
}

}  // namespace
