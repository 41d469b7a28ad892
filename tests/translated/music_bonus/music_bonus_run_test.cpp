// A run of the bonus build's player on the machine: the set-up for the FM
// chip, then play of a three-note song with the real fast timer delivering
// the interrupts; the FM driver is a set of recording fakes, which see each
// note at the interrupt its delta time puts it on.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/midi_fixture.h"
#include "tests/translated/music_bonus/music_bonus_fixture.h"

namespace {

using namespace bonus;

struct RunProgram {
    const char *prog;
    uint16_t seg;
    uint16_t fm_seg, fm_init, note_on, volume, key_off, bend;
    uint16_t data_counts, pressure;  // DGROUP: the FM handler's data-byte counts and pressure switch
};
const RunProgram kRunPrograms[] = {
    {"vis1", 0x0D3B, 0x063A, 0x000A, 0x03FC, 0x02FB, 0x04DB, 0x039F, 0x06E8, 0x06CA},
    {"jex2b", 0x0E61, 0x0532, 0x000E, 0x0400, 0x02FF, 0x04DF, 0x03A3, 0x063C, 0x061E},
};

constexpr uint16_t OLD_SEG = 0x0030, OLD_OFF = 0x0040;  // the int 08h handler before the player's

struct FmCall {
    char what;  // 'n' note on, 'v' volume, 'k' key release
    uint16_t voice, value;
    int irq;  // the interrupts delivered before it
};
std::vector<FmCall> g_fm;
int g_irqs;

template <char What>
void fm_seen(CpuContext *c) {
    g_fm.push_back({What, mem_rd16(c->SS, (uint16_t)(c->SP + 4)), mem_rd16(c->SS, (uint16_t)(c->SP + 6)), g_irqs});
}

const RunProgram *g_p;
void run_fakes(const char *) {
    const RunProgram &p = *g_p;
    gh_fake(OLD_SEG, OLD_OFF, "old int 08h", GH_RET_IRET);
    gh_fake(p.fm_seg, p.fm_init, "FM init", GH_RET_FAR);
    gh_fake(p.fm_seg, p.note_on, "FM note on", GH_RET_FAR, 0, -1, fm_seen<'n'>);
    gh_fake(p.fm_seg, p.volume, "FM volume", GH_RET_FAR, 0, -1, fm_seen<'v'>);
    gh_fake(p.fm_seg, p.key_off, "FM key release", GH_RET_FAR, 0, -1, fm_seen<'k'>);
    gh_fake(p.fm_seg, p.bend, "FM bend", GH_RET_FAR);
}

MidiBytes three_notes() {
    return midi_file(0, 96,
                     {midi_track({midi_tempo(0, 500000), midi_note_on(0, 0, 60, 100), midi_note_off(48, 0, 60),
                                  midi_note_on(0, 0, 64, 100), midi_note_off(48, 0, 64), midi_note_on(0, 0, 67, 100),
                                  midi_note_off(48, 0, 67), midi_end_of_track(0)})});
}

// The PIT channel 0 divisors written, in order (low byte, then high byte to 40h).
std::vector<uint16_t> pit_divisors() {
    std::vector<uint16_t> v;
    for (int i = 0; i + 1 < g_gh_port_count && i + 1 < GH_LOG; ++i)
        if (g_gh_ports[i].port == 0x40 && g_gh_ports[i + 1].port == 0x40) {
            v.push_back((uint16_t)(g_gh_ports[i].value | g_gh_ports[i + 1].value << 8));
            ++i;
        }
    return v;
}

TEST(MusicBonusRun, ThreeNotesOnTheFmChipAtTheInterruptsTheirTimesGive) {
    for (const RunProgram &p : kRunPrograms) {
        SCOPED_TRACE(p.prog);
        g_p = &p;
        g_fm.clear();
        g_irqs = 0;
        CpuContext c;
        const MusicState *ms = start(&c, p.prog, run_fakes);
        const uint16_t para = music_far_seg(ms);
        // What the program image gives: every player DGROUP word the far data
        // paragraph, the FM handler's data-byte counts, the pressure switch off.
        for (const WordRange &r : kWordRanges)
            if (std::strcmp(r.prog, p.prog) == 0)
                for (uint16_t w = r.first; w <= r.last; w += 2) mem_wr16(c.DS, w, para);
        const uint16_t counts[7] = {2, 2, 2, 2, 1, 1, 2};
        for (int i = 0; i < 7; ++i) mem_wr16(c.DS, (uint16_t)(p.data_counts + 2 * i), counts[i]);
        mem_wr16(c.DS, p.pressure, 0);
        mem_wr16(0, 0x20, OLD_OFF);
        mem_wr16(0, 0x22, rt_seg(OLD_SEG));

        gh_far_call_c(&c, p.seg, 0x14F0, {2, 0});
        ASSERT_EQ(mem_rd8(c.DS, ms->timer_installed), 1);
        ASSERT_EQ(far_word(ms, ms->handlers.channel), FM_CHANNEL);

        put_bytes(SONG_SEG, 0x0100, three_notes());
        g_gh_port_count = 0;
        ASSERT_EQ(gh_far_call_c(&c, p.seg, PLAY, {0x0100, SONG_SEG}), 1);
        EXPECT_EQ(far_byte(ms, ms->playing), 1);

        // The program's main line waits; the timer interrupts come.
        while (far_byte(ms, ms->playing) && g_irqs < 1000) {
            ++g_irqs;
            ASSERT_TRUE(gh_irq(&c, 0x08));
        }
        EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
        EXPECT_EQ(g_irqs, 144);  // three gaps of 48 ticks

        const std::vector<char> kinds = {'v', 'n', 'k', 'n', 'k', 'n', 'k'};
        ASSERT_EQ(g_fm.size(), kinds.size());
        const uint16_t values[] = {100, 60, 0, 64, 0, 67, 0};
        const int irqs[] = {0, 0, 48, 48, 96, 96, 144};
        for (size_t i = 0; i < g_fm.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_fm[i].what, kinds[i]);
            EXPECT_EQ(g_fm[i].voice, 0);
            if (kinds[i] != 'k') {
                EXPECT_EQ(g_fm[i].value, values[i]);
            }
            EXPECT_EQ(g_fm[i].irq, irqs[i]);
        }
        // The standard rate at the start, the song's tempo (500000 us at 96
        // ticks per quarter: 6218), the standard rate again at its end.
        EXPECT_EQ(pit_divisors(), (std::vector<uint16_t>{0, 6218, 0}));
    }
}

}  // namespace
