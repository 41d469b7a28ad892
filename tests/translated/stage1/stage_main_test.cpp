// The first stage's main: the start-up and per-frame call orders by their
// return offsets, the enemy requests from the wave table, the MIDI set-up
// block and sound effects, both stage ends, the pacing wait and DI 0
// throughout. Every callee is a recording fake.
#include <gtest/gtest.h>

#include <csetjmp>
#include <map>
#include <vector>

#include "tests/translated/stage1/st1_world.h"

namespace {

struct Seen {
    uint16_t seg, off, ret, di, arg0;
    int16_t frame;
};

CpuContext g_c;
std::vector<Seen> g_seen;
std::vector<uint8_t> g_midi;

// The knobs of one run.
struct MainRun {
    uint8_t device = 1, voice = 0;
    bool song = true;
    int block_bytes = 199;            // what fread delivers of the MIDI set-up block
    int16_t end_at = 0;               // sequence y reaches 2000 in the frame with this counter
    int16_t state200_at = -1;         // the craft control writes 200 in this frame
    int16_t jump_to = -1;             // after frame 0 the counter jumps to this value
    uint8_t requests[3] = {0, 0, 0};  // sound request bytes A6h, A7h, A8h set by the shot update
    int pacing_polls = 2;             // polls before the fake tick clears the pacing byte
    uint8_t above_pacing = 0;         // the far byte above the pacing byte
};
MainRun g_run;

constexpr uint16_t SONG_SEG = 0x6000, CLIPS_SEG = 0x6100, MIDI_SEG = 0x6200, MIDI_OFF = 0x0100;
constexpr uint16_t MAIN_WORDS[] = {0x0DFE, 0x0E0E, 0x0E10, 0x0E1E, 0x0E20, 0x0E22, 0x0E34,
                                   0x0E36, 0x0E38, 0x0E3A, 0x0E3C, 0x0E3E, 0x0E42, 0x0E44};

int16_t frame_now() { return (int16_t)st1_rd16(ST1_FRAME); }

bool at(const ShadowFrame &f, uint16_t seg, uint16_t off) { return f.segment == seg && f.offset == off; }

void recorder(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    g_seen.push_back(
        {f.segment, f.offset, mem_rd16(c->SS, c->SP), c->DI, mem_rd16(c->SS, (uint16_t)(c->SP + 4)), frame_now()});
    const uint16_t fs = st1_fs();
    if (at(f, ST1_CRT, 0x0404)) {  // fopen
        c->AX = 0x0010;
        c->DX = 0x4321;
    } else if (at(f, ST1_CRT, 0x0420)) {  // fread: the block
        const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
        for (int i = 0; i < g_run.block_bytes; ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)(i ^ 0x5A));
        c->AX = g_run.block_bytes >= 199 ? 1 : 0;
    } else if (at(f, 0x07C4, 0x000A)) {  // song loader
        mem_wr16(fs, ST1_SONG, 0);
        mem_wr16(fs, ST1_SONG + 2, rt_seg(SONG_SEG));
        const char *head = g_run.song ? "MThd" : "MTxd";
        for (int i = 0; i < 4; ++i) mem_wr8(rt_seg(SONG_SEG), (uint16_t)i, (uint8_t)head[i]);
    } else if (at(f, 0x07C4, 0x08E0)) {  // record load
        mem_wr8(fs, ST1_DEVICE, g_run.device);
        mem_wr8(fs, ST1_VOICE, g_run.voice);
    } else if (at(f, 0x12D0, 0x1478)) {  // sound set-up
        mem_wr16(fs, ST1_MIDI_OUT, MIDI_OFF);
        mem_wr16(fs, ST1_MIDI_OUT + 2, rt_seg(MIDI_SEG));
    } else if (at(f, MIDI_SEG, MIDI_OFF)) {
        g_midi.push_back((uint8_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4)));
    } else if (at(f, 0x00A9, 0x09A6)) {  // clip bank: clip 0 is 2222:1111
        mem_wr16(fs, ST1_CLIPS, 0x0040);
        mem_wr16(fs, ST1_CLIPS + 2, rt_seg(CLIPS_SEG));
        mem_wr16(rt_seg(CLIPS_SEG), 0x0040, 0x1111);
        mem_wr16(rt_seg(CLIPS_SEG), 0x0042, 0x2222);
    } else if (at(f, 0x0163, 0x03ED)) {  // shot update: the sound requests of the frame
        for (int i = 0; i < 3; ++i) mem_wr8(c->DS, (uint16_t)(ST1_SOUND_SHOT + i), g_run.requests[i]);
    } else if (at(f, 0x02D5, 0x02B4)) {  // craft control
        if (frame_now() == g_run.state200_at) mem_wr8(fs, ST1_STAGE_STATE, 200);
    } else if (at(f, 0x0675, 0x03AA)) {  // shot hit test, the last call of a frame
        if (frame_now() == g_run.end_at) st1_wr32(ST1_SEQ_Y, 2000);
        if (frame_now() == 0 && g_run.jump_to >= 0) mem_wr16(fs, ST1_FRAME, (uint16_t)(g_run.jump_to - 1));
    } else if (at(f, 0x07C4, 0x0A08) || at(f, 0x0000, 0x013A)) {  // the exits do not come back
        longjmp(*rt_trap, f.offset == 0x013A ? 0xA : 0xB);
    }
    c->SP = (uint16_t)(c->SP + 4);
}

int g_pacing_countdown;
void fake_tick(CpuContext *) {
    if (g_pacing_countdown-- <= 0) {
        mem_wr8(st1_fs(), ST1_PACING, 0);
        g_pacing_countdown = g_run.pacing_polls;
    }
}

const uint16_t kCallees[][2] = {
    {ST1_CRT, 0x0404}, {ST1_CRT, 0x0420}, {ST1_CRT, 0x030A}, {0x0000, 0x0000}, {0x07C4, 0x000A}, {0x07C4, 0x08E0},
    {0x12D0, 0x1478},  {0x12D0, 0x0020},  {0x00A9, 0x09A6},  {0x0000, 0x039E}, {0x0000, 0x008A}, {0x0891, 0x0008},
    {0x0891, 0x01AE},  {0x0163, 0x005E},  {0x02D5, 0x0233},  {0x036C, 0x0002}, {0x0A55, 0x000E}, {0x0CD7, 0x0002},
    {0x0958, 0x000E},  {0x12D0, 0x18BE},  {0x0000, 0x02D1},  {0x0000, 0x0202}, {0x036C, 0x0036}, {0x0891, 0x020B},
    {0x0163, 0x03ED},  {0x02D5, 0x02B4},  {0x036C, 0x093C},  {0x0A55, 0x0215}, {0x0CD7, 0x01BE}, {0x0958, 0x0272},
    {0x0675, 0x0B67},  {0x0675, 0x14EA},  {0x0891, 0x05DE},  {0x036C, 0x2831}, {0x0A55, 0x274A}, {0x0958, 0x0B53},
    {0x0CD7, 0x0D8D},  {0x0675, 0x0E94},  {0x0675, 0x11BC},  {0x0163, 0x0E47}, {0x02D5, 0x0702}, {0x02D5, 0x00D4},
    {0x05FC, 0x06EA},  {0x0675, 0x03AA},  {0x07C4, 0x0A72},  {0x07C4, 0x0A08}, {0x0000, 0x013A}, {MIDI_SEG, MIDI_OFF},
};

// Runs main until an exit; returns 0xA for exit A, 0xB for exit B.
int run_main(const MainRun &r) {
    g_run = r;
    g_seen.clear();
    g_midi.clear();
    gh_reset(&g_c);
    for (const auto &a : kCallees) far_register(a[0], a[1], recorder, "callee");
    std::vector<uint16_t> words(std::begin(MAIN_WORDS), std::end(MAIN_WORDS));
    st1_register(&g_c, {});
    for (uint16_t w : words) mem_wr16(g_c.DS, w, st1_fs());
    mem_wr8(st1_fs(), ST1_PACING, 1);
    mem_wr8(st1_fs(), (uint16_t)(ST1_PACING + 1), r.above_pacing);
    mem_wr8(st1_fs(), ST1_STAGE_STATE, 7);
    g_pacing_countdown = r.pacing_polls;
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = fake_tick;
    g_c.SP = GH_STACK_TOP;
    g_c.DI = 0x7777;
    return gh_trap_far_call(&g_c, 0x07C4, 0x00C1);
}

std::vector<uint16_t> returns_of(int16_t frame_from, int16_t frame_to) {
    std::vector<uint16_t> v;
    for (const Seen &s : g_seen)
        if (s.frame >= frame_from && s.frame <= frame_to && s.seg != MIDI_SEG) v.push_back(s.ret);
    return v;
}

const std::vector<uint16_t> kStartup = {0x00DD, 0x00F2, 0x0125, 0x013B, 0x0143, 0x0148, 0x0165,
                                        0x01D5, 0x01ED, 0x01FD, 0x021B, 0x0223, 0x0228, 0x022D,
                                        0x0232, 0x0237, 0x023C, 0x0241, 0x0246, 0x02BD, 0x02C5};
const std::vector<uint16_t> kFrame = {0x02CA, 0x02D3, 0x03D4, 0x03D9, 0x03DE, 0x03E3, 0x03E8, 0x03ED,
                                      0x0407, 0x040C, 0x0415, 0x0421, 0x042D, 0x0439, 0x0445, 0x0498,
                                      0x04A4, 0x04B0, 0x04B8, 0x04C1, 0x04C9, 0x04CE, 0x04D3};

std::vector<uint16_t> concat(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(St1Main, StartUpAndFrameOrderThenExitA) {
    MainRun r;
    r.voice = 2;
    EXPECT_EQ(run_main(r), 0xA);
    // One frame (counter 0), the sequence at 2000 after it: fade and exit A.
    EXPECT_EQ(returns_of(-32768, 32767), concat({kStartup, kFrame, {0x0685, 0x068E}}));
    EXPECT_EQ(g_seen.back().arg0, 1);
    for (const Seen &s : g_seen) EXPECT_EQ(s.di, 0) << std::hex << s.ret;
    // Arguments: the page colour, the passes, the opening clip, the DAC range, the set-up bytes.
    std::map<uint16_t, uint16_t> arg;
    for (const Seen &s : g_seen) arg[s.ret] = s.arg0;
    EXPECT_EQ(arg[0x02D3], 223);
    EXPECT_EQ(arg[0x0415], 0);
    EXPECT_EQ(arg[0x0439], 1);
    EXPECT_EQ(arg[0x0498], 0);
    EXPECT_EQ(arg[0x04C1], 1);
    EXPECT_EQ(arg[0x02BD], 0x1111);
    EXPECT_EQ(arg[0x0165], 1);
    EXPECT_EQ(arg[0x01ED], 0x0E24);
    EXPECT_EQ(arg[0x01FD], 0x0E29);
    EXPECT_EQ(st1_rd8(ST1_SONG_REPEAT), 1);
    // The status values.
    EXPECT_EQ(st1_rd8(ST1_ICONS), 135);
    EXPECT_EQ(st1_rd8(ST1_ICONS + 1), 139);
    EXPECT_EQ(st1_rd8(ST1_ICONS + 2), 143);
    EXPECT_EQ(st1_rd8(ST1_CORNER), 1);
    EXPECT_EQ(st1_rd16(ST1_MARKS), 4);
    EXPECT_EQ(st1_rd16(ST1_FRAME), 1);
}

TEST(St1Main, AfterFrame900TheSequenceJoins) {
    MainRun r;
    r.jump_to = 900;
    r.end_at = 901;
    EXPECT_EQ(run_main(r), 0xA);
    const std::vector<uint16_t> want = {0x02CA, 0x02D3, 0x03D4, 0x03D9, 0x03DE, 0x03E3, 0x03E8, 0x03ED,
                                        0x0402, 0x0407, 0x040C, 0x0415, 0x0421, 0x042D, 0x0439, 0x0445,
                                        0x0461, 0x046D, 0x0485, 0x048A, 0x048F, 0x0498, 0x04A4, 0x04B0,
                                        0x04B8, 0x04C1, 0x04C9, 0x04CE, 0x04D3, 0x0685, 0x068E};
    EXPECT_EQ(returns_of(901, 902), want);
    // 900 itself is not past 900; it requests an enemy (a multiple of 5).
    std::vector<uint16_t> frame900 = kFrame;
    frame900.insert(frame900.begin() + 2, (uint16_t)(0x0317 + 0x0F * (st1_rand_values(1)[0] % 10)));
    EXPECT_EQ(returns_of(900, 900), frame900);
}

TEST(St1Main, NoSongAndNoClipWithoutThem) {
    MainRun r;
    r.song = false;
    r.voice = 1;
    EXPECT_EQ(run_main(r), 0xA);
    std::vector<uint16_t> startup = kStartup;
    startup.erase(std::find(startup.begin(), startup.end(), 0x01D5));
    startup.erase(std::find(startup.begin(), startup.end(), 0x02BD));
    EXPECT_EQ(returns_of(-32768, 32767), concat({startup, kFrame, {0x0685, 0x068E}}));
    EXPECT_EQ(st1_rd8(ST1_SONG_REPEAT), 0);
}

TEST(St1Main, EnemyRequestsFromFrame55WithWaveKinds) {
    MainRun r;
    r.end_at = 70;
    EXPECT_EQ(run_main(r), 0xA);
    const uint16_t kinds[10] = {64, 72, 75, 80, 60, 62, 52, 57, 88, 87};
    const std::vector<uint16_t> rands = st1_rand_values(4);
    std::vector<int16_t> frames;
    int n = 0;
    for (const Seen &s : g_seen)
        if (s.seg == 0x036C && s.off == 0x0036) {
            frames.push_back(s.frame);
            EXPECT_EQ(s.arg0, kinds[rands[n] % 10]);
            EXPECT_EQ(s.ret, 0x0317 + 0x0F * (rands[n] % 10));
            ++n;
        }
    EXPECT_EQ(frames, (std::vector<int16_t>{55, 60, 65, 70}));
    const std::vector<const GhCall *> rc = st1_calls_of(g_st1_shims.rand);
    ASSERT_EQ(rc.size(), 4u);
    EXPECT_EQ(rc[0]->stack[0], 0x0300);
}

struct MidiCase {
    uint8_t device;
    int block_bytes;
};

TEST(St1Main, MidiBlockAndEffectsForExternalDevicesOnly) {
    for (const MidiCase &t :
         {MidiCase{1, 199}, MidiCase{2, 199}, MidiCase{3, 199}, MidiCase{4, 199}, MidiCase{3, 150}}) {
        SCOPED_TRACE(testing::Message() << "device " << (int)t.device << " block " << t.block_bytes);
        MainRun r;
        r.device = t.device;
        r.block_bytes = t.block_bytes;
        r.end_at = 9;  // ten frames: the counter reaches 10 after the last
        r.requests[0] = 1;
        r.requests[1] = 1;
        r.requests[2] = 1;
        EXPECT_EQ(run_main(r), 0xA);
        std::vector<uint8_t> want;
        const bool external = t.device == 3 || t.device == 4;
        if (external) {
            if (t.block_bytes >= 199)
                for (int i = 0; i < 199; ++i) want.push_back((uint8_t)(i ^ 0x5A));
            for (int f = 1; f <= 10; ++f) {
                if (f % 10 == 0) want.insert(want.end(), {0xBE, 0x78, 0x00});
                want.insert(want.end(), {0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F, 0x9E, 0x4B, 0x7F});
            }
        }
        EXPECT_EQ(g_midi, want);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(ST1_SOUND_SHOT + i)), 0);
        if (external) {
            std::vector<uint16_t> rets;
            for (const Seen &s : g_seen)
                if (s.seg == MIDI_SEG && s.frame == 10) rets.push_back(s.ret);
            EXPECT_EQ(rets, (std::vector<uint16_t>{0x0556, 0x0566, 0x0576, 0x0594, 0x05A4, 0x05B4, 0x05D2, 0x05E2,
                                                   0x05F2, 0x0610, 0x0620, 0x0630}));
        }
    }
}

TEST(St1Main, StateTwoHundredDrawsTheFrameThenFadesToExitB) {
    MainRun r;
    r.state200_at = 3;
    r.end_at = 3;  // both: exit B wins
    EXPECT_EQ(run_main(r), 0xB);
    EXPECT_EQ(returns_of(3, 4), concat({kFrame, {0x04F5, 0x04FA}}));
}

TEST(St1Main, PacingWaitsForTheTick) {
    // The pacing byte is a byte: a set byte above it changes no wait.
    for (uint8_t above : {0x00, 0xFF}) {
        SCOPED_TRACE((int)above);
        MainRun r;
        r.end_at = 2;
        r.pacing_polls = 3;
        r.above_pacing = above;
        EXPECT_EQ(run_main(r), 0xA);
        int waits = 0;
        for (int i = 0; i < g_gh_poll_count; ++i) waits += g_gh_polls[i].addr == 0x7C40u + 0x066C;
        EXPECT_GE(waits, 3 * 3);
        EXPECT_EQ(st1_rd8(ST1_PACING), 1);  // set again at the end of the last frame
        for (int i = 0; i < g_gh_poll_count; ++i) EXPECT_EQ(g_gh_polls[i].regs.DI, 0);
    }
}

}  // namespace
