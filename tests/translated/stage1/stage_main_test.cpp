// The first stage's main: the start-up and per-frame call orders by their
// return offsets, the enemy requests from the wave table, the MIDI set-up
// block and sound effects, both stage ends, the pacing wait and DI 0
// throughout. Every callee is a recording fake at its figure address.
//
// Each DGROUP word the main reads holds a paragraph of its own: every
// variable sits on the paragraph of the word the main reaches it through,
// and the same offset of every other paragraph (the far data's own among
// them) holds a decoy that changes what the main does (a frame counter near
// a wave, an external device for an internal one, another stream, song,
// palette, clip table and MIDI output, a stage state of 200, a pacing byte
// already clear, a sequence at its end), so a read through the wrong word
// shows. Variables that the main reads through two words (the device code,
// the voice mode, the frame counter) hold each word's own value.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/sound_requests.h"
#include "tests/translated/stage1/st1_world.h"
#include "tests/translated/stage1/stage1_figures.h"

namespace {

using st1fig::kMain;
using st1fig::kMainCallees;

const st1fig::Main &M = kMain[0];
const St1MainCallees &K = kMainCallees;

// The words of the copy by the variables the main reaches through each (the
// copy's own choice among the words of the group, each of which holds the
// far data's paragraph in the program; Stage1Rows checks they are of it).
enum Role {
    W_FRAME0,      // the frame counter, cleared at start-up
    W_FILE,        // the stream variable
    W_REF,         // the record copy's device code and voice mode, for the sound set-up and the block
    W_MIDI,        // the MIDI output pointer
    W_SONG,        // the song pointer and repeat flag
    W_CLIPS,       // the clip table pointer's paragraph, handed to the clip bank load
    W_PALETTE,     // the palette pointer
    W_STATUS,      // the status values
    W_VOICE,       // the voice mode and clip table of the opening clip
    W_LOOP_FRAME,  // the frame counter in the frame loop
    W_STATE,       // the stage state
    W_DEVICE,      // the device code in the frame loop
    W_PACING,      // the pacing byte
    W_SEQUENCE,    // the sequence's position
    WORDS
};
constexpr uint16_t kWord[WORDS] = {0x0DFE, 0x0E0E, 0x0E10, 0x0E1E, 0x0E20, 0x0E22, 0x0E34,
                                   0x0E36, 0x0E38, 0x0E3A, 0x0E3C, 0x0E3E, 0x0E42, 0x0E44};

// Word w's paragraph: far enough apart that no two paragraphs share a byte
// of the far data's extent.
uint16_t para(int w) { return (uint16_t)(0x3900 + 0x0520 * w); }

struct Seen {
    uint16_t seg, off, ret, di;
    uint16_t arg[6];
    int16_t frame;
};

CpuContext g_c;
std::vector<Seen> g_seen;
std::vector<uint8_t> g_midi, g_midi_decoy;

// The knobs of one run.
struct MainRun {
    uint8_t device = 1, voice = 0;
    int loop_device = -1, clip_voice = -1;  // the device and voice read through the loop's words (-1: the same)
    bool song = true;
    int block_bytes = 199;            // what fread delivers of the MIDI set-up block
    int16_t end_at = 0;               // sequence y reaches 2000 in the frame with this counter
    int16_t state200_at = -1;         // the craft control writes 200 in this frame
    int16_t jump_to = -1;             // after frame 0 the counter jumps to this value
    uint8_t requests[3] = {0, 0, 0};  // sound request bytes A6h, A7h, A8h set by the shot update
    uint8_t after_requests = 0;       // and the byte after them, A9h
    int pacing_polls = 2;             // polls before the fake tick clears the pacing byte
    uint8_t above_pacing = 0;         // the far byte above the pacing byte
};
MainRun g_run;

constexpr uint16_t SONG_SEG = 0x8000, CLIPS_SEG = 0x8100, MIDI_SEG = 0x8200, MIDI_OFF = 0x0100, MIDI_DECOY = 0x0200;
constexpr uint16_t DECOY_SONG = 0x0100, CLIPS_OFF = 0x0040, DECOY_CLIPS = 0x0080;
constexpr uint16_t STREAM_OFF = 0x0010, STREAM_SEG = 0x4321, PAL_OFF = 0x2468, PAL_SEG = 0x1357;
constexpr int16_t DECOY_FRAME = 895;  // past 50 and a multiple of 5: a wave; 900 five frames on

// Every paragraph but word w's own, the far data's among them.
std::vector<uint16_t> others(int w) {
    std::vector<uint16_t> v = {st1_fs()};
    for (int o = 0; o < WORDS; ++o)
        if (o != w) v.push_back(para(o));
    return v;
}

uint8_t rd8(int w, uint16_t off) { return mem_rd8(para(w), off); }
uint16_t rd16(int w, uint16_t off) { return mem_rd16(para(w), off); }

int16_t frame_now() { return (int16_t)rd16(W_LOOP_FRAME, ST1_FRAME); }

bool at(const ShadowFrame &f, uint16_t seg, uint16_t off) { return f.segment == seg && f.offset == off; }
bool at(const ShadowFrame &f, St1MainAddr a) { return at(f, a.seg, a.off); }

uint8_t other_device(uint8_t d) { return d == 3 || d == 4 ? 1 : 3; }
uint8_t other_voice(uint8_t v) { return v == 2 ? 0 : 2; }

void recorder(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Seen s{f.segment, f.offset, mem_rd16(c->SS, c->SP), c->DI, {}, frame_now()};
    for (int i = 0; i < 6; ++i) s.arg[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_seen.push_back(s);
    if (at(f, M.crt, M.fopen)) {
        c->AX = STREAM_OFF;
        c->DX = STREAM_SEG;
    } else if (at(f, M.crt, M.fread)) {  // the block
        const uint16_t off = s.arg[0], seg = s.arg[1];
        for (int i = 0; i < g_run.block_bytes; ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)(i ^ 0x5A));
        c->AX = g_run.block_bytes >= 199 ? 1 : 0;
    } else if (at(f, K.song)) {  // the song where the song word says, a decoy with the other head elsewhere
        for (uint16_t p : others(W_SONG)) {
            mem_wr16(p, ST1_SONG, DECOY_SONG);
            mem_wr16(p, ST1_SONG + 2, rt_seg(SONG_SEG));
        }
        mem_wr16(para(W_SONG), ST1_SONG, 0);
        mem_wr16(para(W_SONG), ST1_SONG + 2, rt_seg(SONG_SEG));
        const char *head = g_run.song ? "MThd" : "MTxd", *decoy = g_run.song ? "MTxd" : "MThd";
        for (int i = 0; i < 4; ++i) {
            mem_wr8(rt_seg(SONG_SEG), (uint16_t)i, (uint8_t)head[i]);
            mem_wr8(rt_seg(SONG_SEG), (uint16_t)(DECOY_SONG + i), (uint8_t)decoy[i]);
        }
    } else if (at(f, K.ref_load)) {  // the record copy, as each of its words shows it
        const uint8_t loop_device = (uint8_t)(g_run.loop_device < 0 ? g_run.device : g_run.loop_device);
        const uint8_t clip_voice = (uint8_t)(g_run.clip_voice < 0 ? g_run.voice : g_run.clip_voice);
        for (uint16_t p : others(W_REF)) {
            mem_wr8(p, ST1_DEVICE, other_device(g_run.device));
            mem_wr8(p, ST1_VOICE, other_voice(g_run.voice));
        }
        mem_wr8(para(W_REF), ST1_DEVICE, g_run.device);
        mem_wr8(para(W_REF), ST1_VOICE, g_run.voice);
        mem_wr8(para(W_DEVICE), ST1_DEVICE, loop_device);
        mem_wr8(para(W_VOICE), ST1_VOICE, clip_voice);
    } else if (at(f, K.sound_setup)) {  // the output where the MIDI word says, a decoy output elsewhere
        for (uint16_t p : others(W_MIDI)) {
            mem_wr16(p, ST1_MIDI_OUT, MIDI_DECOY);
            mem_wr16(p, ST1_MIDI_OUT + 2, rt_seg(MIDI_SEG));
        }
        mem_wr16(para(W_MIDI), ST1_MIDI_OUT, MIDI_OFF);
        mem_wr16(para(W_MIDI), ST1_MIDI_OUT + 2, rt_seg(MIDI_SEG));
    } else if (at(f, MIDI_SEG, MIDI_OFF)) {
        g_midi.push_back((uint8_t)s.arg[0]);
    } else if (at(f, MIDI_SEG, MIDI_DECOY)) {
        g_midi_decoy.push_back((uint8_t)s.arg[0]);
    } else if (at(f, K.shot_update)) {  // the sound requests of the frame
        for (int i = 0; i < 3; ++i) mem_wr8(c->DS, (uint16_t)(ST1_SOUND_SHOT + i), g_run.requests[i]);
        mem_wr8(c->DS, (uint16_t)(ST1_SOUND_SHOT + 3), g_run.after_requests);
    } else if (at(f, K.craft_control)) {
        if (frame_now() == g_run.state200_at) mem_wr8(para(W_STATE), ST1_STAGE_STATE, 200);
    } else if (at(f, K.shot_hit)) {  // the last call of a frame
        if (frame_now() == g_run.end_at) mem_wr32(para(W_SEQUENCE), ST1_SEQ_Y, 2000);
        if (frame_now() == 0 && g_run.jump_to >= 0)
            mem_wr16(para(W_LOOP_FRAME), ST1_FRAME, (uint16_t)(g_run.jump_to - 1));
    } else if (at(f, K.exit_b) || at(f, K.exit_a)) {  // the exits do not come back
        longjmp(*rt_trap, at(f, K.exit_a) ? 0xA : 0xB);
    }
    c->SP = (uint16_t)(c->SP + 4);
}

int g_pacing_countdown;
void fake_tick(CpuContext *) {
    if (g_pacing_countdown-- <= 0) {
        mem_wr8(para(W_PACING), ST1_PACING, 0);
        g_pacing_countdown = g_run.pacing_polls;
    }
}

// Puts every variable on its word's paragraph and a decoy on every other.
void spread(const MainRun &r) {
    for (int w = 0; w < WORDS; ++w) mem_wr16(g_c.DS, kWord[w], para(w));
    auto put8 = [](int w, uint16_t off, uint8_t v, uint8_t decoy) {
        for (uint16_t p : others(w)) mem_wr8(p, off, decoy);
        mem_wr8(para(w), off, v);
    };
    auto put16 = [](int w, uint16_t off, uint16_t v, uint16_t decoy) {
        for (uint16_t p : others(w)) mem_wr16(p, off, decoy);
        mem_wr16(para(w), off, v);
    };
    // The frame counter: the loop's from 0, the start-up's word a decoy that the main clears.
    put16(W_LOOP_FRAME, ST1_FRAME, 0, (uint16_t)DECOY_FRAME);
    put16(W_FILE, ST1_FILE, 0xBEEF, 0xBEEF);
    put16(W_FILE, ST1_FILE + 2, 0xDEAD, 0xDEAD);
    put16(W_PALETTE, ST1_PALETTE, PAL_OFF, 0x0BAD);
    put16(W_PALETTE, ST1_PALETTE + 2, PAL_SEG, 0x0BAD);
    put8(W_SONG, ST1_SONG_REPEAT, 0x77, 0x77);
    for (uint16_t off : {(uint16_t)ST1_ICONS, (uint16_t)(ST1_ICONS + 1), (uint16_t)(ST1_ICONS + 2), (uint16_t)ST1_CORNER})
        put8(W_STATUS, off, 0x77, 0x77);
    put16(W_STATUS, ST1_MARKS, 0x7777, 0x7777);
    // The opening clip's table: clip 0 is 2222:1111; the decoy table's 4444:3333.
    put16(W_VOICE, ST1_CLIPS, CLIPS_OFF, DECOY_CLIPS);
    put16(W_VOICE, ST1_CLIPS + 2, rt_seg(CLIPS_SEG), rt_seg(CLIPS_SEG));
    mem_wr16(rt_seg(CLIPS_SEG), CLIPS_OFF, 0x1111);
    mem_wr16(rt_seg(CLIPS_SEG), CLIPS_OFF + 2, 0x2222);
    mem_wr16(rt_seg(CLIPS_SEG), DECOY_CLIPS, 0x3333);
    mem_wr16(rt_seg(CLIPS_SEG), DECOY_CLIPS + 2, 0x4444);
    put8(W_STATE, ST1_STAGE_STATE, 7, 200);
    put8(W_PACING, ST1_PACING, 1, 0);
    put8(W_PACING, (uint16_t)(ST1_PACING + 1), r.above_pacing, r.above_pacing);
    for (uint16_t p : others(W_SEQUENCE)) mem_wr32(p, ST1_SEQ_Y, 2000);
    mem_wr32(para(W_SEQUENCE), ST1_SEQ_Y, 0);
}

std::vector<St1MainAddr> callees() {
    std::vector<St1MainAddr> v = {{M.crt, M.fopen}, {M.crt, M.fread}, {M.crt, M.fclose}};
    const St1MainAddr *k = &K.setup;
    v.insert(v.end(), k, k + sizeof(St1MainCallees) / sizeof(St1MainAddr));
    v.push_back({MIDI_SEG, MIDI_OFF});
    v.push_back({MIDI_SEG, MIDI_DECOY});
    return v;
}

// Runs main until an exit; returns 0xA for exit A, 0xB for exit B. rand is
// the C library's own unless `rands` is given.
int run_main(const MainRun &r, std::vector<uint16_t> rands = {}) {
    g_st1_rand_script = std::move(rands);
    g_run = r;
    g_seen.clear();
    g_midi.clear();
    g_midi_decoy.clear();
    gh_reset(&g_c);
    for (const St1MainAddr &a : callees()) far_register(a.seg, a.off, recorder, "callee");
    st1_register(&g_c, {});
    spread(r);
    g_pacing_countdown = r.pacing_polls;
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = fake_tick;
    g_c.SP = GH_STACK_TOP;
    g_c.DI = 0x7777;
    return gh_trap_far_call(&g_c, M.seg, M.off);
}

std::vector<uint16_t> returns_of(int16_t frame_from, int16_t frame_to) {
    std::vector<uint16_t> v;
    for (const Seen &s : g_seen)
        if (s.frame >= frame_from && s.frame <= frame_to && s.seg != MIDI_SEG) v.push_back(s.ret);
    return v;
}

const Seen *seen_at(uint16_t ret) {
    for (const Seen &s : g_seen)
        if (s.ret == ret && s.seg != MIDI_SEG) return &s;
    return nullptr;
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
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().arg[0], 1);
    for (const Seen &s : g_seen) EXPECT_EQ(s.di, 0) << std::hex << s.ret;
    // Arguments: the page colour, the passes, the opening clip, the DAC range, the set-up bytes.
    std::map<uint16_t, uint16_t> arg;
    for (const Seen &s : g_seen) arg[s.ret] = s.arg[0];
    EXPECT_EQ(arg[0x02D3], 223);
    EXPECT_EQ(arg[0x0415], 0);
    EXPECT_EQ(arg[0x0439], 1);
    EXPECT_EQ(arg[0x0498], 0);
    EXPECT_EQ(arg[0x04C1], 1);
    EXPECT_EQ(arg[0x02BD], 0x1111);
    EXPECT_EQ(arg[0x0165], 1);
    EXPECT_EQ(arg[0x01ED], M.clip_bank_name);
    EXPECT_EQ(arg[0x01FD], M.palette_name);
    const Seen *dac = seen_at(0x021B);
    ASSERT_NE(dac, nullptr);
    EXPECT_EQ(dac->arg[2], 0);  // the whole palette: colours 0 to 255
    EXPECT_EQ(dac->arg[3], 255);
    EXPECT_EQ(rd8(W_SONG, ST1_SONG_REPEAT), 1);
    // The status values.
    EXPECT_EQ(rd8(W_STATUS, ST1_ICONS), 135);
    EXPECT_EQ(rd8(W_STATUS, ST1_ICONS + 1), 139);
    EXPECT_EQ(rd8(W_STATUS, ST1_ICONS + 2), 143);
    EXPECT_EQ(rd8(W_STATUS, ST1_CORNER), 1);
    EXPECT_EQ(rd16(W_STATUS, ST1_MARKS), 4);
    EXPECT_EQ(rd16(W_FRAME0, ST1_FRAME), 0);
    EXPECT_EQ(frame_now(), 1);
}

// Each variable was reached through its own word: the decoys behind the
// other words are as they were, and every pointer the main handed on is the
// one its word's paragraph holds.
TEST(St1Main, EveryVariableThroughItsOwnWord) {
    MainRun r;
    r.voice = 2;
    r.device = 3;
    EXPECT_EQ(run_main(r), 0xA);
    const Seen *fopen = seen_at(0x00F2), *fread = seen_at(0x0125), *fclose = seen_at(0x013B);
    const Seen *play = seen_at(0x01D5), *bank = seen_at(0x01ED), *dac = seen_at(0x021B), *clip = seen_at(0x02BD);
    ASSERT_TRUE(fopen && fread && fclose && play && bank && dac && clip);
    EXPECT_EQ(fopen->arg[0], (uint16_t)(M.midi_mode + 3));
    EXPECT_EQ(fopen->arg[2], M.midi_mode);
    // The stream the main stored through its word, read back through it.
    EXPECT_EQ(rd16(W_FILE, ST1_FILE), STREAM_OFF);
    EXPECT_EQ(rd16(W_FILE, ST1_FILE + 2), STREAM_SEG);
    EXPECT_EQ(fread->arg[4], STREAM_OFF);
    EXPECT_EQ(fread->arg[5], STREAM_SEG);
    EXPECT_EQ(fclose->arg[0], STREAM_OFF);
    EXPECT_EQ(fclose->arg[1], STREAM_SEG);
    EXPECT_EQ(play->arg[0], 0);
    EXPECT_EQ(play->arg[1], rt_seg(SONG_SEG));
    // The clip bank load fills the clip table pointer through the paragraph its word holds.
    EXPECT_EQ(bank->arg[2], ST1_CLIPS);
    EXPECT_EQ(bank->arg[3], para(W_CLIPS));
    EXPECT_EQ(dac->arg[0], PAL_OFF);
    EXPECT_EQ(dac->arg[1], PAL_SEG);
    EXPECT_EQ(clip->arg[0], 0x1111);
    EXPECT_EQ(clip->arg[1], 0x2222);
    EXPECT_TRUE(g_midi_decoy.empty());
    EXPECT_EQ(g_midi.size(), 199u);
    for (uint16_t p : others(W_FRAME0)) {
        if (p == para(W_LOOP_FRAME)) continue;
        EXPECT_EQ((int16_t)mem_rd16(p, ST1_FRAME), DECOY_FRAME) << std::hex << p;
    }
    for (uint16_t p : others(W_SONG)) EXPECT_EQ(mem_rd8(p, ST1_SONG_REPEAT), 0x77) << std::hex << p;
    for (uint16_t p : others(W_STATUS)) {
        EXPECT_EQ(mem_rd8(p, ST1_ICONS), 0x77) << std::hex << p;
        EXPECT_EQ(mem_rd8(p, ST1_CORNER), 0x77) << std::hex << p;
        EXPECT_EQ(mem_rd16(p, ST1_MARKS), 0x7777) << std::hex << p;
    }
    for (uint16_t p : others(W_FILE)) EXPECT_EQ(mem_rd16(p, ST1_FILE), 0xBEEF) << std::hex << p;
    for (uint16_t p : others(W_PACING)) EXPECT_EQ(mem_rd8(p, ST1_PACING), 0) << std::hex << p;
    EXPECT_EQ(rd8(W_PACING, ST1_PACING), 1);
}

// The device code and the voice mode as the start-up's word shows them and
// as the frame loop's and the opening clip's words show them, apart.
TEST(St1Main, StartUpAndLoopReadTheRecordThroughTheirOwnWords) {
    const struct {
        uint8_t device;
        int loop_device;
        uint8_t voice;
        int clip_voice;
        size_t block, effects;
        bool clip;
    } kCases[] = {
        {3, 1, 2, 0, 199, 0, false},  // the block and the sound set-up's voice from the record's word
        {1, 4, 0, 2, 0, 9, true},     // the effects and the clip from the loop's words
        {4, 3, 1, 1, 199, 9, false},
    };
    for (const auto &t : kCases) {
        SCOPED_TRACE(testing::Message() << "device " << (int)t.device << "/" << t.loop_device << " voice "
                                        << (int)t.voice << "/" << t.clip_voice);
        MainRun r;
        r.device = t.device;
        r.loop_device = t.loop_device;
        r.voice = t.voice;
        r.clip_voice = t.clip_voice;
        r.requests[0] = r.requests[1] = r.requests[2] = 1;
        EXPECT_EQ(run_main(r), 0xA);
        EXPECT_EQ(g_midi.size(), t.block + t.effects);
        const Seen *sound = seen_at(0x0165);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->arg[0], t.device);
        EXPECT_EQ(sound->arg[1], t.voice);
        EXPECT_EQ(seen_at(0x02BD) != nullptr, t.clip);
    }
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
    EXPECT_EQ(rd8(W_SONG, ST1_SONG_REPEAT), 0x77);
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
        if (s.seg == K.enemy_spawn.seg && s.off == K.enemy_spawn.off) {
            frames.push_back(s.frame);
            EXPECT_EQ(s.arg[0], kinds[rands[n] % 10]);
            EXPECT_EQ(s.ret, 0x0317 + 0x0F * (rands[n] % 10));
            ++n;
        }
    EXPECT_EQ(frames, (std::vector<int16_t>{55, 60, 65, 70}));
    const std::vector<const GhCall *> rc = st1_calls_of(g_st1_shims.rand);
    ASSERT_EQ(rc.size(), 4u);
    EXPECT_EQ(rc[0]->stack[0], 0x0300);
}

// The wave's draw answered at, below and above the divisor 10 and its
// double, at 0 and at the top of rand.
TEST(St1Main, WaveKindDrawsAtAndAroundTheDivisor) {
    const uint16_t kinds[10] = {64, 72, 75, 80, 60, 62, 52, 57, 88, 87};
    for (uint16_t v : {0, 1, 9, 10, 11, 19, 20, 21, 32766, 32767}) {
        SCOPED_TRACE(v);
        MainRun r;
        r.end_at = 55;
        EXPECT_EQ(run_main(r, {v}), 0xA);
        std::vector<const Seen *> spawns;
        for (const Seen &s : g_seen)
            if (s.seg == K.enemy_spawn.seg && s.off == K.enemy_spawn.off) spawns.push_back(&s);
        ASSERT_EQ(spawns.size(), 1u);
        EXPECT_EQ(spawns[0]->arg[0], kinds[v % 10]);
        EXPECT_EQ(spawns[0]->ret, 0x0317 + 0x0F * (v % 10));
        EXPECT_EQ(g_st1_rand_taken, 1u);
    }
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
        EXPECT_TRUE(g_midi_decoy.empty());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(ST1_SOUND_SHOT + i)), 0);
        if (external) {
            std::vector<uint16_t> rets;
            for (const Seen &s : g_seen)
                if (s.seg == MIDI_SEG && s.frame == 10) rets.push_back(s.ret);
            EXPECT_EQ(rets, (std::vector<uint16_t>{0x0556, 0x0566, 0x0576, 0x0594, 0x05A4, 0x05B4, 0x05D2, 0x05E2,
                                                   0x05F2, 0x0610, 0x0620, 0x0630}));
        }
    }
    // One request byte at a time, its neighbours 0: each note follows its own
    // byte only, and the clearing stops at the third.
    for (const SoundRequestRow &row : kSoundRequestRows) {
        SCOPED_TRACE(row.what);
        MainRun r;
        r.device = 3;
        for (int i = 0; i < 3; ++i) r.requests[i] = row.bytes[i];
        r.after_requests = row.bytes[3];
        EXPECT_EQ(run_main(r), 0xA);
        ASSERT_GE(g_midi.size(), 199u);
        EXPECT_EQ(std::vector<uint8_t>(g_midi.begin() + 199, g_midi.end()), row.notes);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(ST1_SOUND_SHOT + i)), 0) << i;
        EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(ST1_SOUND_SHOT + 3)), row.bytes[3]);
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
        for (int i = 0; i < g_gh_poll_count; ++i) waits += g_gh_polls[i].addr == M.seg * 16u + 0x066C;
        EXPECT_GE(waits, 3 * 3);
        EXPECT_EQ(rd8(W_PACING, ST1_PACING), 1);  // set again at the end of the last frame
        for (int i = 0; i < g_gh_poll_count; ++i) EXPECT_EQ(g_gh_polls[i].regs.DI, 0);
    }
}

}  // namespace
