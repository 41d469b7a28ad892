// The music stop on every kind of device, with the fast timer's, the FM
// driver's and the speaker's real routines, a byte output that records its
// bytes, an output pointer that leads nowhere, and a music tick at every poll;
// and the sound shutdown's calls by the timer record and the voice mode.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"
#include "tests/translated/music_player/music_control_fixture.h"

namespace {

using namespace mus;

// A nonzero mark for the FM voice levels. It survives a stop that leaves the FM voices alone and
// turns to 0 when their volume is set to 0, so expect_levels() can tell the two apart.
constexpr uint16_t LEVEL_MARK = 0x1234;

// What one stop needs: prepare() fills ms and row, while midi is set only by the tests that
// register a byte output and look at its calls.
struct Stopped {
    CpuContext c;
    const MusicState *ms;
    const StopFigures *row;
    int midi;  // the recording byte output
};

// The player as a song leaves it: playing, fading out, repeating, the level
// words marked; `device` is the music device.
void prepare(Stopped &s, const char *prog, uint8_t device) {
    s.ms = music_state_find(prog);
    s.row = row_of(kStopFigures, prog);
    ASSERT_NE(s.row, nullptr);
    far_wr8(s.ms, s.ms->playing, 1);
    far_wr8(s.ms, s.row->far[4], 2);
    far_wr8(s.ms, s.ms->repeat, 1);
    far_wr8(s.ms, s.ms->device, device);
    far_wr8(s.ms, (uint16_t)(s.ms->device + 1), 0xA5);  // above the device code, no part of it
    for (int v = 0; v < 11; ++v) far_wr16(s.ms, (uint16_t)(s.ms->fm_voice_level + 2 * v), LEVEL_MARK);
    // The output pointer leads to MIDI_OUT_OFF in the player's segment. A test that wants to catch
    // the bytes has to register its fake at that same address before the stop runs.
    set_midi_out(s.ms, s.ms->player_seg, MIDI_OUT_OFF);
}

// Runs the stop and checks what holds for every device: the registers kept, the stack balanced,
// the three flags cleared and the timer reset before anything else. An ASSERT in here ends only
// this helper, and the calling test goes on.
void run_stop(Stopped &s) {
    // A recognisable value, so that a stop which uses SI without restoring it is seen.
    s.c.SI = 0x5151;
    const CpuContext before = s.c;
    gh_far_call(&s.c, s.row->seg, s.row->off);
    EXPECT_EQ(s.c.SI, 0x5151);
    EXPECT_EQ(s.c.BP, before.BP);
    EXPECT_EQ(s.c.DI, before.DI);
    EXPECT_EQ(s.c.DS, before.DS);
    EXPECT_EQ(s.c.SP, GH_STACK_TOP);
    EXPECT_EQ(far_byte(s.ms, s.ms->playing), 0);
    EXPECT_EQ(far_byte(s.ms, s.row->far[4]), 0);
    EXPECT_EQ(far_byte(s.ms, s.ms->repeat), 0);
    // The timer first, on divisor 0.
    ASSERT_GE(g_call_count, 2);
    // Entry 0 of the call record is the stop itself, so entry 1 is the first call it makes.
    EXPECT_EQ(g_calls[1].seg, s.row->rate.seg);
    EXPECT_EQ(g_calls[1].off, s.row->rate.off);
    EXPECT_EQ(g_calls[1].args[0], 0);
    ASSERT_GE(g_gh_port_count, 3);
    EXPECT_EQ(g_gh_ports[0].port, 0x43);
    // The command byte goes to port 43h and the count follows in two bytes; their OR is 0 only if
    // both are. The PIT takes a count of 0 as 65536, its slowest rate of about 18.2 Hz.
    EXPECT_EQ(g_gh_ports[1].value | g_gh_ports[2].value, 0);
}

void expect_levels(const Stopped &s, uint16_t value) {
    for (int v = 0; v < 11; ++v) EXPECT_EQ(far_word(s.ms, (uint16_t)(s.ms->fm_voice_level + 2 * v)), value) << v;
}

TEST(MusicStop, EveryOtherDeviceCodeGetsAllSoundOffOnEachChannel) {
    // Codes 1 (speaker) and 2 (FM) are left out because they have branches of their own. FFh shows
    // that even a code far outside the range lands in the MIDI branch.
    for (uint8_t device : {0, 3, 4, 5, 0xFF}) {
        SCOPED_TRACE((int)device);
        Stopped s;
        begin(&s.c);
        s.midi = gh_fake(0x14EF, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
        finish(&s.c, "st2");
        prepare(s, "st2", device);
        run_stop(s);
        // The recorded bytes must equal the whole expected sequence, so a missing, extra or
        // reordered message fails. The zero counts and the untouched marks below show that neither
        // other branch ran as well.
        EXPECT_EQ(fake_args(s.midi), channel_messages(0x78));
        EXPECT_EQ(calls_to(s.row->volume.seg, s.row->volume.off), 0);
        EXPECT_EQ(calls_to(s.row->speaker.seg, s.row->speaker.off), 0);
        expect_levels(s, LEVEL_MARK);
    }
}

TEST(MusicStop, SpeakerGetsOneToneZero) {
    Stopped s;
    begin(&s.c);
    s.midi = gh_fake(0x0DE2, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
    finish(&s.c, "so");
    prepare(s, "so", 1);
    run_stop(s);
    const FarCall *tone = nullptr;
    // calls_to() also hands back the call it found, and the ASSERT keeps the null pointer from
    // being read when there was none.
    ASSERT_EQ(calls_to(s.row->speaker.seg, s.row->speaker.off, &tone), 1);
    EXPECT_EQ(tone->args[0], 0);
    // The return offset pins the call to its place in the stop, not just to its target.
    EXPECT_EQ(tone->ret_off, s.row->off + 0x70);
    EXPECT_EQ(g_gh_ports[g_gh_port_count - 1].port, 0x61);
    // 4Ch has bits 0 and 1 clear, which are the timer gate and the speaker data bit, so the
    // speaker is silent after the last write.
    EXPECT_EQ(g_gh_ports[g_gh_port_count - 1].value, 0x4C);
    EXPECT_EQ(fake_calls(s.midi), 0);
    EXPECT_EQ(calls_to(s.row->volume.seg, s.row->volume.off), 0);
    expect_levels(s, LEVEL_MARK);
}

// The FM driver of st2 with its tables, the player set up around it.
void prepare_fm(Stopped &s, bool rhythm) {
    const fmt::Figures &F = fmt::fig("st2");
    const fmt::VoiceFigures &V = fmt::vfig("st2");
    fmt::start_driver(&s.c, F);
    finish(&s.c, "st2");
    prepare(s, "st2", 2);
    // The rhythm flag and the voice count have to agree: 11 voices with the drums, 9 without.
    fmt::ds_wr8(F.rhythm, rhythm ? 1 : 0);
    mem_wr16(fmt::ds(), F.voice_count, rhythm ? 11 : 9);
    for (int v = 0; v < 9; ++v) {
        // Every melodic voice is held down: 20h is the key-on bit, and the B0h shadow 31h is that
        // bit with 11h of block and frequency. A key-off must therefore write 11h.
        fmt::ds_wr8((uint16_t)(V.keyon + v), 0x20);
        fmt::ds_wr8((uint16_t)(V.b0 + v), 0x31);
    }
    // All five drum bits are on, so each drum's note off has a bit to clear.
    fmt::ds_wr8(V.drum_bits, 0x1F);
    // Reset after the set-up, because the tests compare the key writes for equality and may count
    // only those of the stop.
    audio_opl_reset();
}

// The voices 0 to 10 in order, each with its volume call and then its note off.
void expect_fm_calls(const Stopped &s) {
    // Both kinds of call go into one list so that their interleaving is checked as well: a volume
    // call adds v and a note off 100h + v, giving 0, 100h, 1, 101h and so on to 10, 10Ah.
    std::vector<uint16_t> got, want;
    for (int i = 0; i < g_call_count; ++i) {
        const FarCall &k = g_calls[i];
        if (k.seg == s.row->volume.seg && k.off == s.row->volume.off) {
            EXPECT_EQ(k.args[1], 0);
            EXPECT_EQ(k.ret_off, s.row->off + 0x42);
            got.push_back(k.args[0]);
        }
        if (k.seg == s.row->note_off.seg && k.off == s.row->note_off.off) {
            EXPECT_EQ(k.ret_off, s.row->off + 0x4B);
            got.push_back((uint16_t)(0x100 | k.args[0]));
        }
    }
    // Eleven voices are expected in melodic mode too, where the driver has only nine. The stop
    // does not look at the mode, and the calls for voices 9 and 10 lead to no key write.
    for (uint16_t v = 0; v < 11; ++v) {
        want.push_back(v);
        want.push_back((uint16_t)(0x100 | v));
    }
    EXPECT_EQ(got, want);
}

TEST(MusicStop, FmMelodicKeysOffVoicesZeroToEight) {
    Stopped s;
    prepare_fm(s, false);
    run_stop(s);
    expect_fm_calls(s);
    expect_levels(s, 0);
    std::vector<fmt::Write> keys;
    for (const fmt::Write &w : fmt::chip_writes()) {
        // This range takes in the key-on registers B0h-B8h and the rhythm register BDh, so a stray
        // drum write in melodic mode would fail the comparison.
        if (w.reg >= 0xB0 && w.reg <= 0xBD) keys.push_back(w);
        // Volume 0 is total level 63 on every carrier.
        if (w.reg >= 0x40 && w.reg < 0x56) {
            // Only the low six bits are the total level; the upper two are key scaling and may
            // hold anything.
            EXPECT_EQ(w.value & 0x3F, 0x3F) << w;
        }
    }
    std::vector<fmt::Write> want;
    for (int v = 0; v < 9; ++v) want.push_back({(uint16_t)(0xB0 + v), 0x11});
    EXPECT_EQ(keys, want);
}

TEST(MusicStop, FmRhythmClearsTheDrumBits) {
    Stopped s;
    prepare_fm(s, true);
    run_stop(s);
    expect_fm_calls(s);
    expect_levels(s, 0);
    const fmt::VoiceFigures &V = fmt::vfig("st2");
    EXPECT_EQ(fmt::ds_rd8(V.drum_bits), 0);
    std::vector<fmt::Write> keys;
    for (const fmt::Write &w : fmt::chip_writes())
        if (w.reg >= 0xB0 && w.reg <= 0xBD) keys.push_back(w);
    std::vector<fmt::Write> want;
    // With rhythm on, only voices 0-5 are keyed off through B0h-B5h. Voices 6-10 are the drums,
    // and each clears one bit of BDh: 1Fh becomes 0Fh, 07h, 03h, 01h and 00h, while the rhythm
    // mode bit 20h stays set.
    for (int v = 0; v < 6; ++v) want.push_back({(uint16_t)(0xB0 + v), 0x11});
    for (uint8_t left : {0x0F, 0x07, 0x03, 0x01, 0x00}) want.push_back({0xBD, (uint8_t)(0x20 | left)});
    EXPECT_EQ(keys, want);
}

TEST(MusicStop, AnOutputPointerToNothingDropsTheBytes) {
    for (uint32_t target : {0x00000000u, 0x12345678u}) {
        SCOPED_TRACE(target);
        Stopped s;
        begin(&s.c);
        finish(&s.c, "epil");
        prepare(s, "epil", 0);
        // Replaces the pointer prepare() has just set, so it has to come after it. The low word is
        // the offset and the high word the segment: 12345678h gives 1234h:5678h.
        far_wr16(s.ms, s.ms->midi_out, (uint16_t)target);
        far_wr16(s.ms, (uint16_t)(s.ms->midi_out + 2), (uint16_t)(target >> 16));
        EXPECT_EQ(gh_trap([&] { run_stop(s); }), 0);
        int from_stop = 0;
        // Counts only calls that return into the stop's own segment, starting at 1 to pass over
        // the call of the stop itself.
        for (int i = 1; i < g_call_count; ++i) from_stop += g_calls[i].ret_seg == rt_seg(s.row->seg);
        EXPECT_EQ(from_stop, 1);  // the timer's only
    }
}

// A music tick at every poll: what it sees of the playing and repeat flags.
const MusicState *g_tick_ms;
int g_ticks, g_restarts;

// Playing off with repeat still on is the state in which a tick would start the song again.
// prepare() sets both flags, so g_restarts stays 0 only if no poll falls between clearing playing
// and a later clearing of repeat.
void tick(CpuContext *) {
    ++g_ticks;
    if (far_byte(g_tick_ms, g_tick_ms->playing) == 0 && far_byte(g_tick_ms, g_tick_ms->repeat) != 0) ++g_restarts;
}

TEST(MusicStop, NoTickInsideItSeesASongToRestart) {
    for (uint8_t device : {2, 3}) {
        SCOPED_TRACE((int)device);
        Stopped s;
        begin(&s.c);
        gh_fake(0x0D98, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
        const StopFigures &r = *row_of(kStopFigures, "score");
        // With the two FM routines faked, the ticks counted for device 2 do not include polls from
        // inside the driver.
        gh_fake(r.volume.seg, r.volume.off, "FM volume", GH_RET_FAR);
        gh_fake(r.note_off.seg, r.note_off.off, "FM note off", GH_RET_FAR);
        finish(&s.c, "score");
        prepare(s, "score", device);
        // Must be set before the tick is installed, since tick() reads through it at every poll.
        g_tick_ms = s.ms;
        g_ticks = g_restarts = 0;
        g_gh_poll_action = tick;
        poll_everywhere();
        run_stop(s);
        // The exact counts show that ticks really happened inside the stop; without them, zero
        // restarts would prove nothing.
        EXPECT_EQ(g_ticks, device == 2 ? 10 : 16);
        EXPECT_EQ(g_restarts, 0);
    }
}

// ---- the sound shutdown ----------------------------------------------------------------

TEST(MusicShutdown, CallsByTheTimerRecordAndTheVoiceMode) {
    // Short names for the case table. The values also serve as indexes into the fakes and into
    // kShutdownReturns.
    enum { STOP = SD_STOP, REMOVE = SD_REMOVE, MPU = SD_MPU, SPEAKER = SD_SPEAKER, END = SD_END };
    // The stop and the MPU-401 reset come in every case. The timer is removed only if installed,
    // and the speaker and end calls need voice mode 2 exactly: 82h gets neither, so the whole byte
    // counts and not just its low bits.
    const struct {
        uint8_t installed, voice_mode;
        std::vector<int> calls;
    } cases[] = {
        {1, 2, {STOP, REMOVE, MPU, SPEAKER, END}}, {0, 2, {STOP, MPU, SPEAKER, END}},
        {1, 1, {STOP, REMOVE, MPU}},               {0, 0, {STOP, MPU}},
        {1, 3, {STOP, REMOVE, MPU}},               {1, 0x82, {STOP, REMOVE, MPU}},
    };
    for (const char *prog : {"st22", "jex2b"}) {
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << prog << " " << (int)t.installed << " " << (int)t.voice_mode);
            const ShutdownFigures &r = *row_of(kShutdownFigures, prog);
            CpuContext c;
            begin(&c);
            const ShutdownFakes f = shutdown_fakes(r);
            const MusicState *ms = finish(&c, prog);
            mem_wr8(c.DS, ms->timer_installed, t.installed);
            mem_wr8(c.DS, music_fade_step(ms), 0x5A);  // the byte above the flag, no part of it
            far_wr8(ms, ms->voice_mode, t.voice_mode);
            far_wr8(ms, (uint16_t)(ms->voice_mode + 1), 0xA5);  // above the voice mode, no part of it
            gh_far_call(&c, r.seg, r.off);
            // Fatal, because the loop below indexes t.calls by the recorded count.
            ASSERT_EQ(g_gh_call_count, (int)t.calls.size());
            for (int i = 0; i < g_gh_call_count; ++i) {
                EXPECT_EQ(g_gh_calls[i].fake, f.f[t.calls[i]]) << i;
                EXPECT_EQ(pushed_off(g_gh_calls[i]), r.off + kShutdownReturns[t.calls[i]]) << i;
                EXPECT_EQ(pushed_seg(g_gh_calls[i]), rt_seg(r.seg)) << i;
                if (t.calls[i] == SPEAKER) {
                    EXPECT_EQ(gh_arg(g_gh_calls[i], 0), 0);
                }
            }
            // The flag must read 0 afterwards whether or not there was a timer to remove.
            EXPECT_EQ(mem_rd8(c.DS, ms->timer_installed), 0);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
    }
}

// The first shutdown clears timer_installed, so the second skips the removal but repeats the rest:
// one remove against two of the MPU-401 reset, the end call and the stop.
TEST(MusicShutdown, ASecondShutdownRemovesNothing) {
    const ShutdownFigures &r = *row_of(kShutdownFigures, "ove");
    CpuContext c;
    begin(&c);
    const int remove = gh_fake(r.remove.seg, r.remove.off, "remove", GH_RET_FAR);
    const int mpu = gh_fake(r.mpu.seg, r.mpu.off, "MPU-401 reset", GH_RET_FAR, 1);
    const int end = gh_fake(r.end.seg, r.end.off, "function 9", GH_RET_FAR);
    gh_fake(r.speaker.seg, r.speaker.off, "speaker", GH_RET_FAR);
    const MusicState *ms = finish(&c, "ove");
    far_wr8(ms, ms->device, 1);  // the real stop silences the speaker
    far_wr8(ms, ms->voice_mode, 2);
    mem_wr8(c.DS, ms->timer_installed, 1);
    // Set so that its clearing shows the real stop ran; the stop is not faked here, which is why
    // it is counted with calls_to() and not fake_calls().
    far_wr8(ms, ms->repeat, 1);
    gh_far_call(&c, r.seg, r.off);
    gh_far_call(&c, r.seg, r.off);
    EXPECT_EQ(fake_calls(remove), 1);
    EXPECT_EQ(fake_calls(mpu), 2);
    EXPECT_EQ(fake_calls(end), 2);
    EXPECT_EQ(calls_to(r.stop.seg, r.stop.off), 2);
    EXPECT_EQ(far_byte(ms, ms->repeat), 0);
    EXPECT_EQ(mem_rd8(c.DS, ms->timer_installed), 0);
}

}  // namespace
