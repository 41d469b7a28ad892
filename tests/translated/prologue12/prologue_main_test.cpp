// The main of the first two prologue programs with recording fakes at every
// routine it calls: the device and speech choices from the game-state record
// and the argument count, the order of the steps, the voice byte as the
// sound system sees it, and the second program's 60000-byte buffer.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace {

// Runs main against fakes of its callees and reads its choices back from the call log and from
// guest memory. start() installs one program's fakes and memory, run_main() pushes the arguments
// and makes the far call, and calls() turns the log into a string to compare. The current row, the
// fake numbers and the hooks' settings are globals that start() rewrites, so it must run before
// main does, and g_exit_leaves can only be set after it.
struct Callee {
    uint16_t seg, off;
};

// A w_ field is the offset in the data segment of a word holding a segment, and the _off field
// beside it is the variable's offset inside that segment. fmalloc is an offset in the crt segment.
// Zero in fmalloc, w_buffer or a scene means the program has none.
struct MainRow {
    const char *prog;
    uint16_t off, w_record, record_off, w_device, device_off, w_voice, voice_off, w_buffer, buffer_off, crt, fmalloc;
    Callee record_load, mpu, fm, setup, sound, voice, clear, addressing, exit;
    uint16_t scenes[3];
};

const MainRow kRows[] = {
    {"pro1", 0x04D4, 0x0EC6, 0x0256, 0x0EC4, 0x0345, 0x0EC8, 0x03A0, 0, 0, 0x08E2, 0, {0x0000, 0x0AD1}, {0x0412, 0x000E},
     {0x07EB, 0x0000}, {0x00B4, 0x0002}, {0x02B5, 0x14C7}, {0x046C, 0x0000}, {0x00B4, 0x122F}, {0x00B4, 0x0074},
     {0x00B4, 0x020B}, {0x011C, 0x0438, 0x0635}},
    {"pro2", 0x0869, 0x0BB4, 0x01CC, 0x0BB2, 0x029D, 0x0BB6, 0x02EC, 0x0BB8, 0x01F4, 0x087B, 0x1857, {0x0000, 0x09FE},
     {0x03F9, 0x0004}, {0x0794, 0x000C}, {0x00A6, 0x000E}, {0x029B, 0x14CD}, {0x040F, 0x000E}, {0x00A6, 0x1181},
     {0x00A6, 0x007B}, {0x00A6, 0x0212}, {0x0225, 0, 0}},
};

// All the w_ words of a row are pointed at this one segment, so a row's variables must not overlap
// at their offsets.
constexpr uint16_t FAR_SEG = 0x3000;  // absolute
// Neither this nor PROGRAM_DEVICE is a value main stores in the cases below, so finding one
// afterwards shows that main left the variable alone.
constexpr uint8_t PROGRAM_VOICE = 0x55;
constexpr uint16_t PROGRAM_DEVICE = 0x0009;
constexpr int LEFT = 77;

// The order must match kNames and the at[] table in start(). The scenes stay last because start()
// tests i >= SCENE1 to find them.
enum { RECORD, MPU, FM, SETUP, SOUND, VOICE, FMALLOC, CLEAR, ADDRESSING, EXIT, SCENE1, SCENE2, SCENE3, FAKES };
const char *const kNames[FAKES] = {"rec", "mpu", "fm", "setup", "sound", "voice", "alloc", "clear", "addr", "exit",
                                   "scene1", "scene2", "scene3"};
// Holds -1 for a callee the program lacks, which matches no logged call.
int g_fake[FAKES];
const MainRow *g_row;
// Stays -1 when the sound set-up was not called, a value no byte read can give.
int g_voice_at_sound;
uint16_t g_buffer_dx;
bool g_exit_leaves;

void note_sound(CpuContext *) { g_voice_at_sound = mem_rd8(FAR_SEG, g_row->voice_off); }
// A far pointer comes back in DX:AX. The fake's return value fills AX, so the hook supplies only
// the segment half.
void give_dx(CpuContext *c) { c->DX = g_buffer_dx; }
// By default the exit fake returns and main runs to its own end. With the flag set it jumps out
// through rt_trap, so nothing after the exit call runs.
void leave(CpuContext *) {
    if (g_exit_leaves) std::longjmp(*rt_trap, LEFT);
}

void start(CpuContext *c, const MainRow &r, uint8_t device, uint8_t speech, uint16_t buffer_ax = 0x0004,
           uint16_t buffer_dx = 0x5000) {
    gh_reset(c);
    g_row = &r;
    g_buffer_dx = buffer_dx;
    g_exit_leaves = false;
    g_voice_at_sound = -1;
    const Callee at[] = {r.record_load, r.mpu, r.fm, r.setup, r.sound, r.voice, {r.crt, r.fmalloc}, r.clear,
                         r.addressing, r.exit, {0, r.scenes[0]}, {0, r.scenes[1]}, {0, r.scenes[2]}};
    for (int i = 0; i < FAKES; ++i) {
        g_fake[i] = -1;
        // A fake at offset 0 of the segment would stand for no real callee, so absent routines are
        // skipped.
        if ((i == FMALLOC && !r.fmalloc) || (i >= SCENE1 && !at[i].off)) continue;
        g_fake[i] = gh_fake(at[i].seg, at[i].off, kNames[i], GH_RET_FAR, i == MPU ? 1 : i == FMALLOC ? buffer_ax : 0x7777,
                            -1, i == SOUND ? note_sound : i == FMALLOC ? give_dx : i == EXIT ? leave : nullptr);
    }
    gh_register(r.prog);
    for (uint16_t w : {r.w_record, r.w_device, r.w_voice, r.w_buffer})
        if (w) mem_wr16(c->DS, w, FAR_SEG);
    mem_wr8(FAR_SEG, r.record_off, device);
    mem_wr8(FAR_SEG, (uint16_t)(r.record_off + 1), speech);
    mem_wr16(FAR_SEG, r.device_off, PROGRAM_DEVICE);
    mem_wr8(FAR_SEG, r.voice_off, PROGRAM_VOICE);
}

// Joins the logged names with commas and adds the first argument for four of the callees, as in
// "fm(904),sound,voice(25)".
std::string calls() {
    std::string s;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const int f = g_gh_calls[i].fake;
        if (f == g_fake[SCENE1] || f == g_fake[SCENE2] || f == g_fake[SCENE3] || f == g_fake[SETUP] ||
            f == g_fake[RECORD] || f == g_fake[CLEAR])
            continue;  // always made; checked apart
        if (!s.empty()) s += ",";
        s += g_gh_fakes[f].name;
        if (f == g_fake[FM] || f == g_fake[VOICE] || f == g_fake[ADDRESSING] || f == g_fake[FMALLOC])
            s += "(" + std::to_string(gh_arg(g_gh_calls[i], 0)) + ")";
    }
    return s;
}

// The three argument words are not popped here, which is why SP is still 6 bytes below the top
// afterwards.
void run_main(CpuContext &c, const MainRow &r, uint16_t argc) {
    gh_push_args(&c, {argc, 0x0100, c.DS});
    gh_far_call(&c, 0x0000, r.off);
}

// The voice byte is already 0 at the sound set-up only when speech is nonzero and argc is at least
// 3; it ends as 0 in all cases. With argc 1 the record's device 2 is passed over and 4 is taken,
// while codes 0 and 5 keep the program's own device.
TEST(PrologueMain, DeviceAndSpeechFromTheRecordAndTheArgumentCount) {
    const struct {
        uint16_t argc;
        uint8_t device, speech;
        const char *calls;  // after the record load, without the set-up, the page clear and the scenes
        uint16_t device_after;
        int voice_at_sound;
        uint8_t voice_after;
    } cases[] = {
        {4, 2, 2, "fm(904),sound,voice(25),addr(1),exit", 2, 0, 0},
        {4, 3, 0, "mpu,sound,addr(1),exit", 3, PROGRAM_VOICE, 0},
        {4, 4, 1, "mpu,sound,voice(25),addr(1),exit", 4, 0, 0},
        {4, 1, 0, "sound,addr(1),exit", 1, PROGRAM_VOICE, 0},
        {4, 0, 0, "sound,addr(1),exit", PROGRAM_DEVICE, PROGRAM_VOICE, 0},
        {4, 5, 1, "sound,voice(25),addr(1),exit", PROGRAM_DEVICE, 0, 0},
        {1, 2, 1, "mpu,sound,voice(25),addr(1),exit", 4, PROGRAM_VOICE, 0},
        {2, 1, 2, "sound,voice(25),addr(1),exit", 1, PROGRAM_VOICE, 0},
        {3, 1, 2, "sound,voice(25),addr(1),exit", 1, 0, 0},
    };
    for (const MainRow &r : kRows)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << " argc " << k.argc << ", record " << (int)k.device << " "
                                            << (int)k.speech);
            CpuContext c;
            start(&c, r, k.device, k.speech);
            run_main(c, r, k.argc);
            std::string want = k.calls;
            // The second program allocates just before the addressing call, so
            // "sound,addr(1),exit" becomes "sound,alloc(60000),addr(1),exit".
            if (r.fmalloc) want.insert(want.find("addr"), "alloc(60000),");
            EXPECT_EQ(calls(), want);
            EXPECT_EQ(mem_rd16(FAR_SEG, r.device_off), k.device_after);
            EXPECT_EQ(g_voice_at_sound, k.voice_at_sound);
            EXPECT_EQ(mem_rd8(FAR_SEG, r.voice_off), k.voice_after);
        }
}

TEST(PrologueMain, StepsInOrderWithTheirReturnPoints) {
    for (const MainRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r, 2, 1);
        run_main(c, r, 4);
        std::vector<int> want = {RECORD, FM, SETUP, SOUND, VOICE};
        if (r.fmalloc) want.push_back(FMALLOC);
        want.insert(want.end(), {CLEAR, ADDRESSING});
        for (int s = 0; s < 3; ++s)
            if (r.scenes[s]) want.push_back(SCENE1 + s);
        want.push_back(EXIT);
        ASSERT_EQ(g_gh_call_count, (int)want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, g_fake[want[i]]) << i;
            // stack[1] is the return segment and stack[0] the return offset, so this pair shows
            // the call came from main's own segment at a point after its entry.
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(0x0000));
            EXPECT_GT(g_gh_calls[i].stack[0], r.off);
            if (i) {
                EXPECT_GT(g_gh_calls[i].stack[0], g_gh_calls[i - 1].stack[0]) << "return points in code order";
            }
        }
        EXPECT_EQ(c.SP, GH_STACK_TOP - 6) << "only the arguments are left";
        if (r.fmalloc) {
            EXPECT_EQ(mem_rd16(FAR_SEG, r.buffer_off), 0x0004);
            EXPECT_EQ(mem_rd16(FAR_SEG, (uint16_t)(r.buffer_off + 2)), 0x5000);
        }
    }
}

// Only a pointer with both halves zero counts as refused: 5000:0000 and 0000:0010 still reach the
// scene.
TEST(PrologueMain, AMissingBufferSendsTheSecondProgramOnAtOnce) {
    const MainRow &r = kRows[1];
    const struct {
        uint16_t ax, dx;
        bool refused;
    } cases[] = {{0, 0, true}, {0, 0x5000, false}, {0x0010, 0, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.dx << ":" << k.ax);
        CpuContext c;
        start(&c, r, 1, 0, k.ax, k.dx);
        // Must follow start(), which clears the flag. Were exit to return, main would carry on
        // after a refusal and the last two log entries would no longer tell the cases apart.
        g_exit_leaves = true;
        gh_push_args(&c, {4, 0x0100, c.DS});
        EXPECT_EQ(gh_trap([&] { gh_far_call(&c, 0x0000, r.off); }), LEFT);
        const int last = g_gh_calls[g_gh_call_count - 1].fake;
        EXPECT_EQ(last, g_fake[EXIT]);
        // This program has a single scene, so the call before exit is the scene when the buffer
        // was accepted and the allocator when it was refused.
        EXPECT_EQ(g_gh_calls[g_gh_call_count - 2].fake, k.refused ? g_fake[FMALLOC] : g_fake[SCENE1]);
        EXPECT_EQ(mem_rd16(FAR_SEG, (uint16_t)(r.buffer_off + 2)), k.dx);
    }
}

TEST(PrologueMain, RegisteredWhereTheRunnerStartsIt) {
    for (const MainRow &r : kRows) {
        CpuContext c;
        gh_reset(&c);
        gh_register(r.prog);
        gh_expect_registered(r.prog, 0x0000, r.off);
    }
}

}  // namespace
