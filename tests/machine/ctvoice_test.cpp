/*
 * Calls the two voice driver entries the way a guest program would and checks registers, guest
 * memory, standard error and rendered samples. A test starts from fresh() or fresh_game_folder(),
 * builds registers with regs(), sends them through call() and moves the sound on with mix() or
 * poll(), as no device runs the mixer here. Both drivers work on one state, g_ctvoice. The status
 * word in guest memory is set by a start and falls at a stop function or at the first pump after
 * the mixer has passed the clip's end, so the order of start, render and pump matters.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/audio.h"
#include "machine/bios.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "machine/platform.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/poll.h"
#include "machine/voice_clip.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "support/guest_harness.h"
#include "support/host_files.h"
#include "support/voc_builder.h"

namespace {

// Where the tests put the driver images (relative segments).
constexpr uint16_t CTVOICE_SEG = 0x0300;
constexpr uint16_t CTVDSK_SEG = 0x0310;

// Picks the segment that call() jumps to; both entries are registered at offset 0.
enum Driver { CTVOICE, CTVDSK };

// The context that gh_reset() sets up. regs() copies it, so the stack and segment registers of a
// call come from here and fresh() has to run first.
CpuContext g_c;

// Fresh machine with both driver entries registered and a quiet headless
// mixer at 8000 Hz: one output frame per sample of an 8000 Hz clip, FM and
// speaker silent.
void fresh() {
    gh_reset(&g_c);
    far_register(CTVOICE_SEG, 0, ctvoice_entry, "ctvoice_entry");
    far_register(CTVDSK_SEG, 0, ctvdsk_entry, "ctvdsk_entry");
    ctvoice_reset();
    audio_init(8000, 0);
    audio_set_music_volume(0);
    g_io.port61.store(0);
    // One stereo frame is two samples. Without this frame the stop request would still be waiting
    // when a test starts its first clip.
    int16_t discard[2];
    audio_render(discard, 1);  // the reset's stop request is taken
}

// Registers before a call: a distinct value in each, CF set so that its
// clearing shows.
CpuContext regs(uint16_t bx, uint16_t ax = 0x1111, uint16_t es = 0x4444, uint16_t di = 0x5555,
                uint16_t dx = 0x2222, uint16_t cx = 0x3333) {
    // Starting from g_c keeps CS, DS, SS and SP valid for the far call. Mind the order of the
    // parameters: ES and DI come before DX and CX, so a test that needs DX has to spell out the
    // default ES and DI.
    CpuContext c = g_c;
    c.AX = ax;
    c.BX = bx;
    c.CX = cx;
    c.DX = dx;
    c.SI = 0x6666;
    c.DI = di;
    c.BP = 0x7777;
    c.ES = es;
    c.CF = 1;
    c.ZF = 1;
    c.DF = 1;
    return c;
}

// A far call to the driver; checks that only AX and DX may change, that CF
// comes back clear and that the return address is gone.
CpuContext call(Driver d, CpuContext in, const char *what = "") {
    // The driver works on the copy, and in stays as it was to compare with.
    CpuContext c = in;
    gh_far_call(&c, d == CTVOICE ? CTVOICE_SEG : CTVDSK_SEG, 0);
    EXPECT_EQ(c.BX, in.BX) << what;
    EXPECT_EQ(c.CX, in.CX) << what;
    EXPECT_EQ(c.SI, in.SI) << what;
    EXPECT_EQ(c.DI, in.DI) << what;
    EXPECT_EQ(c.BP, in.BP) << what;
    EXPECT_EQ(c.SP, in.SP) << what;
    EXPECT_EQ(c.CS, in.CS) << what;
    EXPECT_EQ(c.DS, in.DS) << what;
    EXPECT_EQ(c.ES, in.ES) << what;
    EXPECT_EQ(c.SS, in.SS) << what;
    EXPECT_EQ(c.CF, 0) << what;
    // regs() sets ZF and DF to 1, so a driver that cleared either would fail here.
    EXPECT_EQ(c.ZF, in.ZF) << what;
    EXPECT_EQ(c.DF, in.DF) << what;
    EXPECT_EQ(c.IF, in.IF) << what;
    return c;
}

// Renders n frames and returns the left channel (the voice, with FM and the
// speaker silent).
std::vector<int16_t> mix(int n) {
    // The channel first, and the mix's size from its size: a size that
    // cannot be is refused there, before twice it could wrap to a small one.
    std::vector<int16_t> left(n);
    // The two extra samples keep the buffer from being empty when n is 0, so data() points at real
    // storage.
    std::vector<int16_t> buf(left.size() * 2 + 2);
    audio_render(buf.data(), n);
    for (int i = 0; i < n; ++i) left[i] = buf[(size_t)i * 2];
    return left;
}

const uint16_t kClipSeg = 0x3000;  // absolute
const uint16_t kClipOff = 0x0100;

// An 8000 Hz clip of n samples of value 200 in DOS memory at kClipSeg:kClipOff.
void put_clip(size_t n) {
    // 131 is the rate byte of a VOC sound block: 1000000 / (256 - 131) = 8000 Hz, the rate fresh()
    // gives the mixer. One sample therefore becomes one frame, and the tests can count frames as
    // samples.
    Bytes s;
    voc_sound(s, 131, Bytes(n, 200));
    voc_end(s);
    mem_write_block(kClipSeg, kClipOff, s.data(), s.size());
}

// Function 6 of CTVOICE takes the clip's address in ES:DI. This only builds the registers;
// put_clip() has to have run, and the caller passes the result to call().
CpuContext start_ctvoice_clip() { return regs(6, 0x1111, kClipSeg, kClipOff); }

// ---- Functions without a clip ----------------------------------------------------

struct FnCase {
    // One row is one call. The wanted values are AX and DX after it, and the message is all that
    // the call may print.
    Driver driver;
    uint16_t bx, ax, dx;
    uint16_t want_ax, want_dx;
    const char *message;  // standard error
};

// CTVDSK's error starts at 0; function 7 then sets it to 1, which 14 reports.
const FnCase kFunctions[] = {
    {CTVOICE, 0, 0x1234, 0x2222, 0x0202, 0x2222, ""},
    {CTVOICE, 1, 0x0220, 0x2222, 0, 0x2222, ""},
    {CTVOICE, 2, 0x0007, 0x2222, 0, 0x2222, ""},
    {CTVOICE, 3, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVOICE, 4, 0x1201, 0x2222, 0x1201, 0x2222, ""},
    {CTVOICE, 7, 0x1234, 0x2222, 1, 0x2222, ""},
    {CTVOICE, 9, 0x1234, 0x2222, 0x1234, 0x2222, ""},
    {CTVOICE, 10, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVOICE, 11, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVOICE, 12, 0x1234, 0x2222, 0x1234, 0x2222, ""},
    {CTVOICE, 13, 0x1234, 0x2222, 1, 0x2222, "do2: ctvoice: unknown function 13\n"},
    {CTVOICE, 0xFFFF, 0x1234, 0x2222, 1, 0x2222, "do2: ctvoice: unknown function 65535\n"},
    {CTVDSK, 0, 0x1234, 0x2222, 0x0202, 0x2222, ""},
    {CTVDSK, 1, 0x0220, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 2, 0x0005, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 4, 0x0001, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 14, 0x1234, 0x2222, 0, 0, ""},
    {CTVDSK, 7, 0x1234, 0x2222, 1, 0x2222, ""},
    {CTVDSK, 14, 0x1234, 0x2222, 1, 0, ""},
    {CTVDSK, 8, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 9, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 10, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 11, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 12, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 13, 0x1234, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 16, 0x1234, 0x2222, 1, 0x2222, "do2: ctvdsk: unknown function 16\n"},
    {CTVDSK, 0x8000, 0x1234, 0x2222, 1, 0x2222, "do2: ctvdsk: unknown function 32768\n"},
    {CTVDSK, 3, 0x0000, 0x2222, 0, 0x2222, ""},
    {CTVDSK, 14, 0x1234, 0x2222, 0, 0, ""},
};

TEST(CtVoice, FunctionResultsAndRegisters) {
    // The machine is made once for the whole table, so a row sees what the rows before it left
    // behind. CTVDSK 3 near the end clears the error that function 7 set, and the last row reads 0
    // because of it. Moving rows can change the results.
    fresh();
    for (const FnCase &f : kFunctions) {
        std::string what = std::string(f.driver == CTVOICE ? "ctvoice " : "ctvdsk ") + std::to_string(f.bx);
        // Taken just before the call, so the difference below counts this call alone. A far call
        // pushes CS and IP, two bytes each, which gives the 4.
        const uint32_t writes = g_mem_writes;
        testing::internal::CaptureStderr();
        CpuContext out = call(f.driver, regs(f.bx, f.ax, 0x4444, 0x5555, f.dx), what.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), f.message) << what;
        EXPECT_EQ(out.AX, f.want_ax) << what;
        EXPECT_EQ(out.DX, f.want_dx) << what;
        // Only the return address went onto the guest stack.
        EXPECT_EQ(g_mem_writes - writes, 4u) << what;
    }
    // What the table leaves in the shared state. The interrupt is 5 because CTVDSK 2 came after
    // CTVOICE 2 had stored 7: both drivers write the same field and the last call wins.
    EXPECT_EQ(g_ctvoice.base_port, 0x0220);
    EXPECT_EQ(g_ctvoice.interrupt, 0x0005);
    EXPECT_EQ(g_ctvoice.speaker, 1);
    EXPECT_EQ(g_ctvoice.ready, 1) << "CTVDSK 3 with AX = 0 sets ready to 1";
    EXPECT_EQ(g_ctvoice.status_set, 0);
    EXPECT_EQ(g_ctvoice.playing, 0);
    EXPECT_FALSE(audio_voice_busy());
}

TEST(CtVoice, SettingsWords) {
    // Function 3 stores AX as the ready word but turns 0 into 1, while 15 can store 0 and joins AX
    // and DX: 0x1200 with 0x0034 gives 0x1234. Function 4 looks at the low byte alone, so 0xFF00
    // turns the speaker off and 0x0080 turns it on as 1.
    struct Case {
        Driver driver;
        uint16_t bx, ax, dx;
        uint16_t ready;
        uint8_t speaker;
    } cases[] = {
        {CTVDSK, 3, 0x0000, 0x0000, 1, 0},   {CTVDSK, 3, 0x0042, 0x0000, 0x42, 0},
        {CTVDSK, 15, 0x0000, 0x0000, 0, 0},  {CTVDSK, 15, 0x1200, 0x0034, 0x1234, 0},
        {CTVDSK, 4, 0xFF00, 0x0000, 0, 0},   {CTVDSK, 4, 0x0080, 0x0000, 0, 1},
        {CTVOICE, 4, 0x0100, 0x0000, 0, 0},  {CTVOICE, 4, 0x0002, 0x0000, 0, 1},
    };
    for (const Case &k : cases) {
        // A new machine for every row, so the field the row does not touch is known to be 0.
        fresh();
        call(k.driver, regs(k.bx, k.ax, 0x4444, 0x5555, k.dx));
        EXPECT_EQ(g_ctvoice.ready, k.ready) << k.bx << " " << k.ax;
        EXPECT_EQ(g_ctvoice.speaker, k.speaker) << k.bx << " " << k.ax;
    }
}

TEST(CtVoice, TraceLinesWhenAsked) {
    fresh();
    setenv("DO2_TRACE_VOICE", "", 1);
    testing::internal::CaptureStderr();
    call(CTVOICE, regs(0, 0xBEEF, 0x1234, 0x00AB));
    // CTVDSK's line shows DX and CX where CTVOICE's shows ES:DI.
    call(CTVDSK, regs(13, 0x0102, 0x1234, 0x00AB, 0xCAFE, 0x0F0F));
    // An unknown function is traced before it is refused, so its trace line comes ahead of the
    // error line.
    call(CTVOICE, regs(20, 0x0001));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ctvoice fn 0 ax=BEEF es:di=1234:00AB\n"
              "ctvdsk fn 13 ax=0102 dx=CAFE cx=0F0F\n"
              "ctvoice fn 20 ax=0001 es:di=4444:5555\n"
              "do2: ctvoice: unknown function 20\n");
    unsetenv("DO2_TRACE_VOICE");
    testing::internal::CaptureStderr();
    call(CTVOICE, regs(0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the switch is read at every call";
}

// ---- The status word ------------------------------------------------------------

TEST(CtVoice, StatusWordFollowsTheClip) {
    fresh();
    // A value that is neither 0 nor 0xFFFF, so the zero that function 5 writes to the word can be
    // seen.
    mem_wr16(0x1234, 0x0010, 0xABCD);
    put_clip(100);
    CpuContext out = call(CTVOICE, regs(5, 0x9999, 0x1234, 0x0010));
    EXPECT_EQ(out.AX, 0x9999);
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0x0000);

    out = call(CTVOICE, start_ctvoice_clip());
    EXPECT_EQ(out.AX, 0);
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0xFFFF);
    EXPECT_TRUE(audio_voice_busy());
    EXPECT_EQ(g_ctvoice.playing, 1);
    // Nothing has been rendered since the start, so the clip is still waiting for the mixer to
    // take it.
    ASSERT_NE(g_audio.pending_clip.load(), nullptr);
    EXPECT_EQ(g_audio.pending_clip.load()->length, 100u);
    EXPECT_EQ(g_audio.pending_clip.load()->rate, 8000u);

    // 60 of the 100 samples. The centre of 8-bit sound is 128, so 200 comes out as 72 * 128 =
    // 9216.
    std::vector<int16_t> v = mix(60);
    EXPECT_EQ(v[0], (200 - 128) * 128);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0xFFFF) << "still playing";
    // 40 samples are left and one frame more is asked for: index 39 is the last sample and index
    // 40 is the silence by which the mixer finds the clip ended.
    v = mix(41);
    EXPECT_EQ(v[39], (200 - 128) * 128);
    EXPECT_EQ(v[40], 0);
    EXPECT_FALSE(audio_voice_busy());
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0xFFFF) << "falls only at a pump";
    const uint32_t writes = g_mem_writes;
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0x0000);
    EXPECT_EQ(g_mem_writes - writes, 2u) << "written byte by byte through the memory rule";
    EXPECT_EQ(g_ctvoice.playing, 0);
    ctvoice_pump();
    EXPECT_EQ(g_mem_writes - writes, 2u) << "once";
}

TEST(CtVoice, NextDriverCallSeesTheEnd) {
    fresh();
    put_clip(10);
    call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
    call(CTVOICE, start_ctvoice_clip());
    // Twice the clip's 10 samples, so the mixer is past its end while no pump has run yet.
    mix(20);
    // Written by the test itself, so the zero below can only come from the driver call that
    // follows.
    mem_wr16(0x1234, 0x0010, 0xFFFF);
    call(CTVOICE, regs(0));  // any function pumps first
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0x0000);
}

TEST(CtVoice, PollFollowsTheClipInAHeadlessRun) {
    // The poll pumps before it mixes the time passed: the poll that mixes
    // the clip's end leaves the word set, the next one clears it.
    constexpr uint64_t T0 = 1000000;
    fresh();
    // Replaces the 8000 Hz mixer of fresh(), so the clip is resampled here and its length has to
    // be reckoned in time, not in frames.
    audio_init(44100, 0);
    audio_set_music_volume(0);
    g_platform.opts = PlatformOptions{};
    g_platform.opts.headless = 1;
    platform_test_set_clock(T0);
    platform_install();
    g_io.pic_mask = 0xFF;
    // 1000000 us at 44100 Hz is 44100 frames. Left at a lower count, the first poll would also mix
    // the second before T0 and run the half-second clip to its end too early.
    g_audio_frames = T0 * 44100 / 1000000;  // mixed up to now
    CpuContext c = g_c;

    put_clip(4000);  // half a second at 8000 Hz
    call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
    call(CTVOICE, start_ctvoice_clip());
    // The clip lasts 500000 us. The poll at 400000 leaves it sounding, the one at 600000 pumps
    // while it still counts as playing and then mixes past its end, and the one 100 us later finds
    // it ended and writes 0.
    struct Step {
        uint64_t at;
        uint16_t status;
    } steps[] = {{T0 + 100000, 0xFFFF}, {T0 + 400000, 0xFFFF}, {T0 + 600000, 0xFFFF}, {T0 + 600100, 0}};
    for (const Step &s : steps) {
        platform_test_set_clock(s.at);
        poll(&c, 0x1234);
        EXPECT_EQ(mem_rd16(0x1234, 0x0010), s.status) << s.at - T0;
    }
    EXPECT_FALSE(audio_voice_busy());
}

TEST(CtVoice, StartWithoutStatusAddressWritesNoStatus) {
    fresh();
    put_clip(50);
    // No call to function 5 comes before this, so the driver has no address to write to. The count
    // has to stay at 4 through the start, the render and the pump.
    const uint32_t writes = g_mem_writes;
    CpuContext out = call(CTVOICE, start_ctvoice_clip());
    EXPECT_EQ(out.AX, 0);
    EXPECT_EQ(g_mem_writes - writes, 4u) << "only the return address";
    EXPECT_TRUE(audio_voice_busy());
    EXPECT_EQ(g_ctvoice.playing, 1);
    EXPECT_EQ(mix(1)[0], (200 - 128) * 128);
    // With the frame rendered above this makes 51 frames for 50 samples, one past the end.
    mix(50);
    ctvoice_pump();
    EXPECT_EQ(g_ctvoice.playing, 0);
    EXPECT_EQ(g_mem_writes - writes, 4u);
}

TEST(CtVoice, StopFunctionsZeroTheStatusAtOnce) {
    // These three leave AX alone and zero the word within the call, with no pump needed. The mixer
    // gets only a request, so audio_voice_busy() stays true until the next render.
    for (uint16_t fn : {8, 9, 12}) {
        fresh();
        put_clip(1000);
        call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
        call(CTVOICE, start_ctvoice_clip());
        // Lets the mixer take the clip, so the stop meets a sounding clip and not a waiting one.
        mix(10);
        CpuContext out = call(CTVOICE, regs(fn, 0x5A5A));
        EXPECT_EQ(out.AX, 0x5A5A) << fn;
        EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0x0000) << fn;
        EXPECT_EQ(g_ctvoice.playing, 0) << fn;
        EXPECT_TRUE(audio_voice_busy()) << "the mixer ends it at its next step";
        EXPECT_EQ(mix(1)[0], 0) << fn;
        EXPECT_FALSE(audio_voice_busy()) << fn;
    }
}

TEST(CtVoice, NewClipReplacesTheOneSounding) {
    fresh();
    put_clip(1000);
    call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
    call(CTVOICE, start_ctvoice_clip());
    mix(10);
    // Three samples of 64 give (64 - 128) * 128 = -8192 each. The fourth frame has to be 0: the
    // first clip had 990 samples left, and it must not come back once the new one ends.
    Bytes s;
    voc_sound(s, 131, Bytes(3, 64));
    voc_end(s);
    mem_write_block(0x3800, 0, s.data(), s.size());
    CpuContext out = call(CTVOICE, regs(6, 0x1111, 0x3800, 0));
    EXPECT_EQ(out.AX, 0);
    EXPECT_EQ(mix(4), (std::vector<int16_t>{(64 - 128) * 128, (64 - 128) * 128, (64 - 128) * 128, 0}));
}

TEST(CtVoice, ClipThatDecodesToNothingChangesNothing) {
    // FFFF:0010 is 0xFFFF0 + 0x10 = 0x100000, the first address past 1 MiB. All three rows return
    // AX = 0, so a caller cannot tell from AX that nothing started; only the status word, still 0,
    // shows it.
    struct Case {
        const char *name;
        uint16_t seg, off;
        const char *message;
    } cases[] = {
        {"terminator only", kClipSeg, kClipOff, ""},
        {"compressed data only", 0x3900, 0, ""},
        {"beyond the first MiB", 0xFFFF, 0x0010,
         "do2: voc_decode: invalid addr FFFF:0010 (lin 100000 >= MEM_SIZE)\n"},
    };
    for (const Case &k : cases) {
        fresh();
        // Both images are written for every row, and the row's address picks the one to play.
        Bytes s;
        voc_end(s);
        mem_write_block(kClipSeg, kClipOff, s.data(), s.size());
        Bytes p;
        // The last argument marks the block as compressed, which the decoder passes over.
        voc_sound(p, 131, Bytes(20, 1), 1);
        voc_end(p);
        mem_write_block(0x3900, 0, p.data(), p.size());
        call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
        testing::internal::CaptureStderr();
        CpuContext out = call(CTVOICE, regs(6, 0x1111, k.seg, k.off));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message) << k.name;
        EXPECT_EQ(out.AX, 0) << k.name;
        EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0) << k.name;
        EXPECT_EQ(g_ctvoice.playing, 0) << k.name;
        EXPECT_FALSE(audio_voice_busy()) << k.name;
    }
}

TEST(CtVoice, ClipFromAnotherSourceKeepsPlayingSet) {
    // The driver asks the mixer whether a voice is busy, not whose clip it is. Its own 5 samples
    // would be over after 10 frames, but the 20 samples of the chime keep the word at 0xFFFF until
    // they end too.
    fresh();
    put_clip(5);
    call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
    call(CTVOICE, start_ctvoice_clip());
    uint8_t chime[20];
    for (uint8_t &b : chime) b = 100;
    audio_voice_play(chime, 20, 8000);  // replaces the driver's clip
    mix(10);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0xFFFF);
    // 10 + 11 = 21 frames, one past the chime's 20 samples.
    mix(11);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0x0000);
}

TEST(CtVoice, ResetForgetsTheStatusAddress) {
    fresh();
    put_clip(100);
    call(CTVOICE, regs(5, 0, 0x1234, 0x0010));
    // This call and the next make ready 5 and error 1, so the zeros checked after the reset are
    // the reset's work.
    call(CTVDSK, regs(3, 5));
    call(CTVDSK, regs(7));
    call(CTVOICE, start_ctvoice_clip());
    ASSERT_EQ(mem_rd16(0x1234, 0x0010), 0xFFFF);
    const uint32_t writes = g_mem_writes;
    ctvoice_reset();
    EXPECT_EQ(g_mem_writes, writes) << "the reset writes nothing";
    EXPECT_EQ(g_ctvoice.status_set, 0);
    EXPECT_EQ(g_ctvoice.ready, 0);
    EXPECT_EQ(g_ctvoice.error, 0);
    EXPECT_EQ(g_ctvoice.playing, 0);
    EXPECT_EQ(mix(1)[0], 0) << "the clip is stopped";
    EXPECT_FALSE(audio_voice_busy());

    // The next program's calls never reach the old address.
    call(CTVOICE, start_ctvoice_clip());
    // With a remembered address this stop would write 0 to the word, and so would the pump further
    // down. The word keeps the 0xFFFF of the clip before the reset.
    call(CTVOICE, regs(8));
    call(CTVOICE, start_ctvoice_clip());
    mix(200);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(0x1234, 0x0010), 0xFFFF);
    EXPECT_EQ(g_mem_writes - writes, 3u * 4u) << "only three return addresses";
}

// ---- CTVDSK and DOS files ---------------------------------------------------------

Bytes file_bytes(const std::string &path) {
    std::string s = read_file(path);
    return Bytes(s.begin(), s.end());
}

// Makes an 8000 Hz voice file with sox in the game folder and its raw samples.
Bytes sox_voice_file(const std::string &path, double seconds) {
    std::string cmd = "sox -n -r 8000 -c 1 -b 8 -e unsigned-integer " + path + " synth " +
                      std::to_string(seconds) + " sine 440 sine 1234 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "sox is needed (tools/install-deps.sh)";
    // sox turns its own file into raw samples, so the expected bytes do not pass through the
    // decoder that is being tested.
    std::string raw = path + ".raw";
    cmd = "sox " + path + " -t raw -e unsigned-integer -b 8 " + raw;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    Bytes samples = file_bytes(raw);
    std::remove(raw.c_str());
    return samples;
}

void fresh_game_folder() {
    fresh();
    // ASSERT_TRUE needs a function that returns void, and it leaves this function alone: after a
    // failure here the calling test still runs on.
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
}

TEST(CtVdsk, PlaysTheRestOfAFileMadeBySox) {
    fresh_game_folder();
    // Ten seconds: the file is longer than the first 64 KiB buffer.
    Bytes expect = sox_voice_file("game/speech.voc", 10.0);
    // Ten seconds at 8000 Hz are about 80000 samples against a buffer of 65536 bytes. With a
    // shorter clip the driver would never have to read on past its first buffer.
    ASSERT_GT(expect.size(), (size_t)CTVDSK_FIRST_BUFFER);
    // The clip starts after a few bytes the game has already read.
    Bytes file = {'J', 'U', 'N', 'K', 0, 1, 2};
    Bytes voc = file_bytes("game/speech.voc");
    file.insert(file.end(), voc.begin(), voc.end());
    ASSERT_TRUE(write_file("game/SPEECH2.VOC", std::string(file.begin(), file.end())));

    int h = dos_open("speech2.voc", 0, 0);
    ASSERT_GE(h, DOS_FIRST_HANDLE);
    FILE *f = dos_handle_file(h);
    // The driver reads from where the file stands, so the position has to be at the voice file's
    // first byte, just after the 7 others.
    ASSERT_EQ(std::fseek(f, 7, SEEK_SET), 0);

    mem_wr16(0x2345, 0x0020, 0x1111);
    EXPECT_EQ(call(CTVDSK, regs(3, 0)).AX, 0);
    // CTVDSK takes the status address in DX:AX, here 2345:0020, and not in ES:DI as CTVOICE does.
    EXPECT_EQ(call(CTVDSK, regs(5, 0x0020, 0x4444, 0x5555, 0x2345)).AX, 0);
    EXPECT_EQ(mem_rd16(0x2345, 0x0020), 0x0000);
    // Function 6 of CTVDSK takes a DOS file handle in AX.
    CpuContext out = call(CTVDSK, regs(6, (uint16_t)h));
    EXPECT_EQ(out.AX, 0);
    EXPECT_EQ(mem_rd16(0x2345, 0x0020), 0xFFFF);
    EXPECT_EQ(std::ftell(f), (long)file.size()) << "the file is left at its end";
    VoiceClip *clip = g_audio.pending_clip.load();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->rate, 8000u);
    ASSERT_EQ(clip->length, expect.size());
    EXPECT_EQ(Bytes(clip->data, clip->data + clip->length), expect);

    // Another start while it plays is refused with error 2.
    std::fseek(f, 7, SEEK_SET);
    out = call(CTVDSK, regs(6, (uint16_t)h));
    EXPECT_EQ(out.AX, 1);
    out = call(CTVDSK, regs(14));
    EXPECT_EQ(out.AX, CTVDSK_ERR_PLAYING);
    EXPECT_EQ(out.DX, 0);
    EXPECT_EQ(std::ftell(f), 7) << "a refused start reads nothing";

    // Once mixed to its end, the next call sees it end and may start again.
    mix((int)expect.size() + 1);
    // The mixer is one frame past the end, and the pump at the head of this call clears playing
    // before the check for it. The file still stands at 7, since the refused start read nothing,
    // so the whole clip is read again.
    out = call(CTVDSK, regs(6, (uint16_t)h));
    EXPECT_EQ(out.AX, 0);
    EXPECT_EQ(mem_rd16(0x2345, 0x0020), 0xFFFF);
    EXPECT_EQ(call(CTVDSK, regs(14)).AX, CTVDSK_ERR_PLAYING) << "a start leaves the error as it was";
    dos_close(h);
}

TEST(CtVdsk, Refusals) {
    // Says which calls are made between opening the file and the start under test.
    enum Setup { NOTHING, READY, READY_THEN_CLEARED, READY_CLOSED, READY_BAD_NUMBER, PLAYING_THEN_CLEARED };
    struct Case {
        const char *name;
        Setup setup;
        uint16_t ax, error;
    } cases[] = {
        {"before initialisation", NOTHING, 1, CTVDSK_ERR_NOT_READY},
        {"after 15 with AX = DX = 0", READY_THEN_CLEARED, 1, CTVDSK_ERR_NOT_READY},
        {"closed handle", READY_CLOSED, 1, CTVDSK_ERR_BAD_HANDLE},
        {"handle of a standard device", READY_BAD_NUMBER, 1, CTVDSK_ERR_BAD_HANDLE},
        {"open file", READY, 0, CTVDSK_ERR_NONE},
        // A clip still playing is refused before the ready word is looked at.
        {"a clip playing, then 15 with AX = DX = 0", PLAYING_THEN_CLEARED, 1, CTVDSK_ERR_PLAYING},
    };
    for (const Case &k : cases) {
        fresh_game_folder();
        // These are bare blocks, without what voc_file() puts around them. The "open file" row
        // shows that such a file plays as well.
        Bytes s;
        voc_sound(s, 131, Bytes(30, 150));
        voc_end(s);
        ASSERT_TRUE(write_file("game/A.VOC", std::string(s.begin(), s.end())));
        int h = dos_open("A.VOC", 0, 0);
        ASSERT_GE(h, DOS_FIRST_HANDLE);
        // Made before function 3, so even the row without initialisation has a status word to look
        // at.
        call(CTVDSK, regs(5, 0x0030, 0x4444, 0x5555, 0x2345));
        if (k.setup != NOTHING) call(CTVDSK, regs(3, 2));
        if (k.setup == PLAYING_THEN_CLEARED) {
            ASSERT_EQ(call(CTVDSK, regs(6, (uint16_t)h)).AX, 0);
            ASSERT_NE(audio_voice_busy(), 0);
        }
        if (k.setup == READY_THEN_CLEARED || k.setup == PLAYING_THEN_CLEARED)
            call(CTVDSK, regs(15, 0, 0x4444, 0x5555, 0));
        if (k.setup == READY_CLOSED) dos_close(h);
        // Handle 2 is a standard device in DOS and lies below DOS_FIRST_HANDLE.
        uint16_t handle = k.setup == READY_BAD_NUMBER ? 2 : (uint16_t)h;
        CpuContext out = call(CTVDSK, regs(6, handle), k.name);
        EXPECT_EQ(out.AX, k.ax) << k.name;
        // AX and DX go in with other values, so the error in AX and the 0 in DX are both seen to
        // be written.
        out = call(CTVDSK, regs(14, 0x1234, 0x4444, 0x5555, 0x9999), k.name);
        EXPECT_EQ(out.AX, k.error) << k.name;
        EXPECT_EQ(out.DX, 0) << k.name;
        // A start refused because a clip is playing has to leave that clip sounding and its word
        // at 0xFFFF. After the other refusals the word keeps the 0 from function 5.
        const bool sounding = k.ax == 0 || k.setup == PLAYING_THEN_CLEARED;
        EXPECT_EQ(mem_rd16(0x2345, 0x0030), sounding ? 0xFFFF : 0) << k.name;
        EXPECT_EQ(audio_voice_busy() != 0, sounding) << k.name;
        // The READY_CLOSED row has closed its handle already.
        if (k.setup != READY_CLOSED) dos_close(h);
    }
}

// A read of the clip's file that fails is no end of the clip: the file is
// named with the cause, and the bytes read before it are all that plays.
TEST(CtVdsk, AClipWhoseReadFailsNamesItsFile) {
    fresh_game_folder();
    platform_file_forget_reports();
    Bytes s;
    voc_sound(s, 131, Bytes(30, 150));
    voc_end(s);
    Bytes f = voc_file(s);
    ASSERT_TRUE(write_file("game/A.VOC", std::string(f.begin(), f.end())));
    int h = dos_open("A.VOC", 0, 0);
    ASSERT_GE(h, DOS_FIRST_HANDLE);
    call(CTVDSK, regs(3, 2));
    call(CTVDSK, regs(5, 0x0030, 0x4444, 0x5555, 0x2345));
    // Armed after the file is opened and the driver set up, so the fault hits the driver's own
    // read inside function 6. No byte comes in before it, so nothing plays, yet AX is 0 as for
    // other clips without sound.
    platform_fault_arm(PLATFORM_CALL_READ, 1, 1, EIO);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(CTVDSK, regs(6, (uint16_t)h)).AX, 0);
    platform_fault_clear();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: could not read game/A.VOC: Input/output error\n");
    EXPECT_FALSE(audio_voice_busy());
    dos_close(h);
    dos_forget_unread();
}

// A clip file that gives no sound, whose name holds a byte that does not
// print: its line gives the name's bytes.
TEST(CtVdsk, AClipFileWhoseNameDoesNotPrintIsNamedByItsBytes) {
    // A terminator and nothing else: a well-formed voice file with no sound block, as against the
    // empty file of the first row.
    Bytes header_only;
    voc_end(header_only);
    // The names are written as two literals because A is a hex digit: "\x1BA.VOC" would take it
    // into the escape, while the split gives the bytes 1B 41.
    const struct {
        const char *name;
        Bytes bytes;
        const char *err;
    } cases[] = {
        {"\x1B" "A.VOC", {},
         "do2: a file whose name holds the bytes 1B 41 2E 56 4F 43 is empty; the clip is not played\n"},
        {"\x7F" "A.VOC", voc_file(header_only),
         "do2: a file whose name holds the bytes 7F 41 2E 56 4F 43 holds no sound block a voice driver can play; the "
         "clip is not played\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.err);
        fresh_game_folder();
        platform_file_forget_reports();
        ++g_program_runs;
        ASSERT_TRUE(write_file(std::string("game/") + k.name, std::string(k.bytes.begin(), k.bytes.end())));
        int h = dos_open(k.name, 0, 0);
        ASSERT_GE(h, DOS_FIRST_HANDLE);
        call(CTVDSK, regs(3, 2));
        call(CTVDSK, regs(5, 0x0030, 0x4444, 0x5555, 0x2345));
        testing::internal::CaptureStderr();
        call(CTVDSK, regs(6, (uint16_t)h));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        dos_close(h);
    }
}

TEST(CtVdsk, InitialisationClearsTheError) {
    fresh();
    // The test opens no file for handle 5, yet the error is "not ready": the ready word is checked
    // before the handle.
    call(CTVDSK, regs(6, 5));
    EXPECT_EQ(call(CTVDSK, regs(14)).AX, CTVDSK_ERR_NOT_READY);
    call(CTVDSK, regs(3, 0));
    EXPECT_EQ(call(CTVDSK, regs(14)).AX, CTVDSK_ERR_NONE);
}

TEST(CtVdsk, FileOfOnlyCompressedDataStartsNothing) {
    fresh_game_folder();
    Bytes s;
    // A second kind of compressed block, this time read from a file and not from guest memory.
    voc_sound(s, 131, Bytes(30, 150), 3);
    voc_end(s);
    Bytes f = voc_file(s);
    ASSERT_TRUE(write_file("game/P.VOC", std::string(f.begin(), f.end())));
    int h = dos_open("P.VOC", 0, 0);
    call(CTVDSK, regs(3, 1));
    call(CTVDSK, regs(5, 0x0030, 0x4444, 0x5555, 0x2345));
    EXPECT_EQ(call(CTVDSK, regs(6, (uint16_t)h)).AX, 0);
    // Still the 0 that function 5 wrote; the word is never raised for a clip without playable
    // sound.
    EXPECT_EQ(mem_rd16(0x2345, 0x0030), 0);
    EXPECT_EQ(g_ctvoice.playing, 0);
    EXPECT_FALSE(audio_voice_busy());
    dos_close(h);
}

// ---- Dormant stand-ins ------------------------------------------------------------

TEST(CtVoiceDormant, RegistrationsOfTheOlderLayout) {
    struct Case {
        uint16_t seg, off;
        const char *name;
        uint16_t ax, dx;
    } cases[] = {
        {0x15E5, 0x0000, "ctvoice_entry", 0x0202, 0x2222},
        {0x159E, 0x01F4, "sb_detect", 6, 0x2222},
        {0x159E, 0x00E8, "sb_irq_probe", 7, 0x2222},
        {0x159E, 0x036C, "sb_dsp_reset", 0, 0x2222},
        {0x15A7, 0x0000, "ctvoice_entry_do2", 0x0202, 0x2222},
        {0x154A, 0x0114, "sb_detect_do2", 6, 0x2222},
        {0x154A, 0x0008, "sb_irq_probe_do2", 7, 0x2222},
        {0x154A, 0x0488, "sb_dsp_reset_do2", 0, 0x2222},
        {0x0B3A, 0x00EC, "sb_irq_probe_jex2b", 7, 0x2222},
        {0x0B3A, 0x01F8, "sb_detect_jex2b", 6, 0x2222},
        {0x0B3A, 0x0370, "sb_dsp_reset_jex2b", 0, 0x2222},
        {0x0B86, 0x0000, "ctvoice_entry_jex2b", 0x0202, 0x2222},
        {0x1643, 0x23B4, "mpu401_entry", 0, 0},
    };
    fresh();
    // Adds the fixed addresses below to the two that fresh() registered.
    ctvoice_register();
    for (const Case &k : cases) {
        // Entries are found by linear address, segment * 16 + offset: 159E:01F4 is 0x159E0 + 0x1F4
        // = 0x15BD4.
        const FarEntry *e = far_find_key((uint32_t)k.seg * 16 + k.off);
        ASSERT_NE(e, nullptr) << k.name;
        EXPECT_STREQ(e->name, k.name);
        // BX = 0 makes the ctvoice_entry rows run function 0, which returns 0x0202.
        CpuContext in = regs(0, 0x1234, 0x4444, 0x5555, 0x2222);
        // The prefix test covers the three sb_dsp_reset names. They start with CF set and have to
        // clear it; the others start with it clear and have to leave it so.
        in.CF = std::string(k.name).find("sb_dsp_reset") == 0 ? 1 : 0;
        CpuContext c = in;
        // call() knows only the two test segments, so the far call is made directly here.
        gh_far_call(&c, k.seg, k.off);
        EXPECT_EQ(c.AX, k.ax) << k.name;
        EXPECT_EQ(c.DX, k.dx) << k.name;
        EXPECT_EQ(c.SP, in.SP) << k.name;
        EXPECT_EQ(c.CF, 0) << k.name;
        EXPECT_EQ(c.BX, in.BX) << k.name;
    }
}

TEST(CtVoiceDormant, IrqProbesStoreIrq7AndPort220h) {
    fresh();
    ctvoice_register();
    CpuContext c = regs(0);
    mem_wr8(rt_seg(0x1ADF), 0x10ED, 0xA5);  // the byte after the IRQ byte
    gh_far_call(&c, 0x159E, 0x00E8);
    // The table gives relative segments and memory is addressed by absolute ones, hence rt_seg().
    // One probe leaves the number 7 in three places.
    EXPECT_EQ(mem_rd16(rt_seg(0x1ADF), 0x10F2), 7);
    EXPECT_EQ(mem_rd8(rt_seg(0x1ADF), 0x10EC), 7);
    EXPECT_EQ(mem_rd8(rt_seg(0x1ADF), 0x10ED), 0xA5) << "a byte, not a word";
    EXPECT_EQ(mem_rd16(rt_seg(0x2020), 0x03E8), 7);
    EXPECT_EQ(mem_rd16(rt_seg(0x2020), 0x03E6), 0x220);

    // This probe stores through DS. The word is filled with 0xFFFF first: if only a byte were
    // stored, it would read 0xFF07 and not 7.
    mem_wr16(c.DS, 0x0610, 0xFFFF);
    gh_far_call(&c, 0x0B3A, 0x00EC);
    EXPECT_EQ(mem_rd16(c.DS, 0x0610), 7);
}

}  // namespace
