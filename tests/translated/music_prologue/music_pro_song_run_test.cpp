// One whole run of the third prologue program's player on the FM chip: the
// sound-system set-up, play of a three-note song, then the real fast timer's
// interrupt handler driven one timer interrupt at a time on the emulated
// clock. Fakes stand at the FM driver and the MPU-401 output only; the
// player's own routines, the fast timer and the C library's long arithmetic
// are real. The fakes see each note at its interrupt count, and the song's
// tempo event and its end reprogram the PIT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/runner.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/support/midi_fixture.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

constexpr uint16_t PLAYER = 0x0180, SETUP = 0x14C1, PLAY = 0x007E;
constexpr uint16_t FM = 0x067E, FM_INIT = 0x000C, FM_OFF = 0x04DD, FM_VOLUME = 0x02FD, FM_ON = 0x03FE;
constexpr uint16_t MPU_SEG = 0x02DD, MPU_OUT = 0x00E3;
constexpr uint16_t DGROUP = 0x10E2;                  // pro3's, with the player's far data just below it
constexpr uint16_t FM_LENGTHS = 0x075E;              // the FM channel handler's data-byte counts
constexpr uint16_t OLD_INT8_SEG = 0x0700, OLD_INT8_OFF = 0x0010;
constexpr uint16_t SONG_SEG = 0x3000, SONG_OFF = 0x0100;
constexpr uint8_t DEVICE_FM = 2;

struct Note {
    int irq;  // timer interrupts counted when it sounded
    uint16_t voice, note;
};
std::vector<Note> g_notes, g_offs;
int g_irq;

void note_on(CpuContext *c) {
    g_notes.push_back({g_irq, mem_rd16(c->SS, (uint16_t)(c->SP + 4)), mem_rd16(c->SS, (uint16_t)(c->SP + 6))});
}
void note_off(CpuContext *c) { g_offs.push_back({g_irq, mem_rd16(c->SS, (uint16_t)(c->SP + 4)), 0}); }

// The divisors the PIT's channel 0 received, in order.
std::vector<uint16_t> pit_divisors(int from) {
    std::vector<uint16_t> out;
    for (int i = from; i + 2 < g_gh_port_count && i + 2 < GH_LOG; ++i)
        if (g_gh_ports[i].port == 0x43 && g_gh_ports[i + 1].port == 0x40 && g_gh_ports[i + 2].port == 0x40)
            out.push_back((uint16_t)(g_gh_ports[i + 1].value | g_gh_ports[i + 2].value << 8));
    return out;
}

// pro3's player with the FM and MPU-401 fakes, its program image (every
// paragraph word, the FM counts, the device) and `song` in the song buffer,
// g_music_repeat as given; the sound system is not set up yet.
struct Pro3 {
    CpuContext c;
    const MusicProState *ms = nullptr;
    uint16_t far = 0;
    int mpu = -1;
};

void pro3_with_song(Pro3 &p, const MidiBytes &song, uint8_t repeat) {
    CpuContext &c = p.c;
    gh_reset(&c);
    g_notes.clear();
    g_offs.clear();
    g_irq = 0;
    gh_fake(FM, FM_INIT, "fm init", GH_RET_FAR);
    gh_fake(FM, FM_OFF, "fm note off", GH_RET_FAR, 0, -1, note_off);
    gh_fake(FM, FM_VOLUME, "fm volume", GH_RET_FAR);
    gh_fake(FM, FM_ON, "fm note on", GH_RET_FAR, 0, -1, note_on);
    p.mpu = gh_fake(MPU_SEG, MPU_OUT, "mpu out", GH_RET_FAR);
    gh_fake(OLD_INT8_SEG, OLD_INT8_OFF, "old int 08h", GH_RET_IRET);
    const ModuleInfo *mod = do2_module_find("pro3");
    ASSERT_NE(mod, nullptr);
    crt_register_shims(mod->shims, mod->crt_seg);
    gh_register("pro3");
    p.ms = music_pro_state_find("pro3");
    const MusicProState *ms = p.ms;
    const uint16_t far = p.far = rt_seg(ms->far_seg);
    c.DS = c.ES = c.SS = rt_seg(DGROUP);
    music_pro_test::pro_vars_clear(ms, c.DS);
    for (int w = 0; w < MPW_COUNT; ++w) mem_wr16(c.DS, ms->word[w], far);
    const uint16_t lengths[7] = {2, 2, 2, 2, 1, 1, 2};
    for (int i = 0; i < 7; ++i) mem_wr16(c.DS, (uint16_t)(FM_LENGTHS + 2 * i), lengths[i]);
    mem_wr8(far, ms->device, DEVICE_FM);
    mem_wr8(far, ms->voice_state, 0);
    mem_wr8(far, ms->repeat, repeat);
    mem_wr16(0, 8 * 4, OLD_INT8_OFF);
    mem_wr16(0, 8 * 4 + 2, rt_seg(OLD_INT8_SEG));
    mem_write_block(SONG_SEG, SONG_OFF, song.data(), song.size());
    mem_wr32(far, ms->song, (uint32_t)SONG_SEG << 16 | SONG_OFF);
}

TEST(MusicProSongRun, AThreeNoteSongOnTheFmChipInTimerInterrupts) {
    const MidiBytes song = midi_file(
        0, 96,
        {midi_track({midi_tempo(0, 500000), midi_note_on(0, 0, 60, 0x40), midi_note_off(96, 0, 60),
                     midi_note_on(0, 0, 62, 0x40), midi_tempo(96, 250000), midi_note_off(0, 0, 62),
                     midi_note_on(0, 0, 64, 0x40), midi_note_off(96, 0, 64), midi_end_of_track()})});
    Pro3 p;
    pro3_with_song(p, song, 0);
    ASSERT_NE(p.ms, nullptr);
    CpuContext &c = p.c;
    const MusicProState *ms = p.ms;
    const uint16_t far = p.far;
    const int mpu = p.mpu;

    gh_far_call_c(&c, PLAYER, SETUP, {});
    // The set-up's fixed message went out through the MPU-401 output.
    int sent = 0;
    for (int i = 0; i < g_gh_call_count; ++i) sent += g_gh_calls[i].fake == mpu;
    EXPECT_EQ(sent, 11);
    const int ports_before_play = g_gh_port_count;
    EXPECT_EQ(gh_far_call_c(&c, PLAYER, PLAY, {}), 1);
    EXPECT_EQ(mem_rd8(far, ms->playing), 1);
    // The first note sounds at once, from play's own tick.
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].irq, 0);
    EXPECT_EQ(g_notes[0].note, 60);
    const int ports_before_irqs = g_gh_port_count;
    // 500000 microseconds per quarter note at 96 ticks: divisor 6218, one interrupt per tick.
    ASSERT_FALSE(pit_divisors(ports_before_play).empty());
    EXPECT_EQ(pit_divisors(ports_before_play).back(), 6218);

    for (g_irq = 1; g_irq <= 400 && mem_rd8(far, ms->playing); ++g_irq) ASSERT_TRUE(gh_irq(&c, 0x08));
    ASSERT_EQ(g_notes.size(), 3u);
    EXPECT_EQ(g_notes[1].irq, 96);
    EXPECT_EQ(g_notes[1].note, 62);
    EXPECT_EQ(g_notes[2].irq, 192);
    EXPECT_EQ(g_notes[2].note, 64);
    for (const Note &n : g_notes) EXPECT_EQ(n.voice, 0);
    // Play's stop released the eleven voices before the song; then the note
    // offs at 96 and 192, and the end's stop releases all eleven again at 288.
    std::vector<int> offs;
    for (const Note &n : g_offs) offs.push_back(n.irq);
    std::vector<int> want(11, 0);
    want.push_back(96);
    want.push_back(192);
    want.push_back(288);  // the last note's own off, then the stop's eleven
    want.insert(want.end(), 11, 288);
    EXPECT_EQ(offs, want);
    // The song ended at 288 without repeat: the tempo event's divisor 3109 at
    // 192, then the stop's standard rate.
    EXPECT_EQ(g_irq - 1, 288);
    EXPECT_EQ(mem_rd8(far, ms->song_ended), 1);
    EXPECT_EQ(pit_divisors(ports_before_irqs), (std::vector<uint16_t>{3109, 0}));
}

// The tick waits the low word of the advance's wait, one timer interrupt a
// tick (at 500000 microseconds a quarter note and 96 ticks, 192 a second):
// a wait of 200008h ticks sounds after 8. A first wait of more than a
// minute (202EE0h: 12000 ticks, 62 seconds) ends the song at once, named
// once; it does not play on after the wait, and, repeating, it is started
// again once inside the end and then no more, with no second line.
TEST(MusicProSongRun, LongWaitsPlayAsTheTickWaitsThem) {
    struct Sounded {
        int irq;
        uint16_t note;
    };
    const struct {
        const char *what;
        uint32_t wait;
        uint8_t repeat;
        bool plays;  // the playing flag after play
        std::vector<Sounded> notes;
        uint8_t repeat_after;
        const char *err;
    } cases[] = {
        {"a wait of 200008h ticks plays as 8", 0x200008, 0, true, {{0, 60}, {8, 62}}, 0, ""},
        {"a first wait past the minute ends the song", 0x202EE0, 0, false, {{0, 60}},
         0, "do2: a song holds an event more than a minute away; the song ends there\n"},
        {"a repeating song whose first wait is past the minute is not started again", 0x202EE0, 1, false,
         {{0, 60}, {0, 60}}, 0, "do2: a song holds an event more than a minute away; the song ends there\n"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        const MidiBytes song = midi_file(
            0, 96,
            {midi_track({midi_tempo(0, 500000), midi_note_on(0, 0, 60, 0x40), midi_note_off(t.wait, 0, 60),
                         midi_note_on(0, 0, 62, 0x40), midi_note_off(96, 0, 62), midi_end_of_track()})});
        Pro3 p;
        pro3_with_song(p, song, t.repeat);
        ASSERT_NE(p.ms, nullptr);
        ++g_program_runs;
        gh_far_call_c(&p.c, PLAYER, SETUP, {});
        testing::internal::CaptureStderr();
        EXPECT_EQ(gh_far_call_c(&p.c, PLAYER, PLAY, {}), 1);
        EXPECT_EQ(mem_rd8(p.far, p.ms->playing), t.plays ? 1 : 0);
        bool irqs_ran = true;
        for (g_irq = 1; g_irq <= 40000 && mem_rd8(p.far, p.ms->playing) && irqs_ran; ++g_irq)
            irqs_ran = gh_irq(&p.c, 0x08);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(irqs_ran);
        EXPECT_EQ(err, t.err);
        ASSERT_EQ(g_notes.size(), t.notes.size());
        for (size_t i = 0; i < g_notes.size(); ++i) {
            EXPECT_EQ(g_notes[i].irq, t.notes[i].irq) << i;
            EXPECT_EQ(g_notes[i].note, t.notes[i].note) << i;
        }
        EXPECT_EQ(mem_rd8(p.far, p.ms->playing), 0);
        EXPECT_EQ(mem_rd8(p.far, p.ms->song_ended), 1);
        EXPECT_EQ(mem_rd8(p.far, p.ms->repeat), t.repeat_after);
    }
}

}  // namespace
