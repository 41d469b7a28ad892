// The OPL register path, judged by the Nuked OPL3 chip it feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "machine/opl_path.h"

namespace {

constexpr uint32_t kRate = 49716;

// Operator offset of the first slot of channel 0-8 in a register bank; the
// second slot is 3 further on.
const uint8_t kOpOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

typedef void (*RegSink)(uint16_t reg, uint8_t value);

opl3_chip *g_direct;
void direct_write(uint16_t reg, uint8_t value) { OPL3_WriteReg(g_direct, reg, value); }

// Operator settings of a test voice: 20h, 60h and 80h of both slots, and the
// B0h byte that keys it on.
struct Voice {
    uint8_t r20, r60, r80, rB0;
};

// A sustained sine, fastest attack, no decay, fastest release, block 4.
const Voice kSine = {0x21, 0xF0, 0x0F, 0x31};

// Sets up one channel (0-17) with a voice and keys it on.
void note_on(RegSink wr, int channel, const Voice &v = kSine) {
    const uint16_t bank = channel >= 9 ? 0x100 : 0;
    const int ch = channel % 9;
    const uint16_t mod = (uint16_t)(bank + kOpOffset[ch]), car = (uint16_t)(mod + 3);
    const struct { uint16_t reg; uint8_t mod, car; } ops[] = {
        {0x20, v.r20, v.r20},
        {0x40, 0x3F, 0x00},  // modulator silent, carrier full
        {0x60, v.r60, v.r60},
        {0x80, v.r80, v.r80},
        {0xE0, 0x00, 0x00},
    };
    for (const auto &o : ops) {
        wr((uint16_t)(o.reg + mod), o.mod);
        wr((uint16_t)(o.reg + car), o.car);
    }
    wr((uint16_t)(bank + 0xC0 + ch), 0x31);
    wr((uint16_t)(bank + 0xA0 + ch), 0x98);
    wr((uint16_t)(bank + 0xB0 + ch), v.rB0);
}

// Largest absolute sample over n frames.
int run_peak(opl3_chip *chip, int frames) {
    int peak = 0;
    for (int i = 0; i < frames; ++i) {
        Bit16s buf[2];
        OPL3_GenerateResampled(chip, buf);
        peak = std::max(peak, std::max(std::abs((int)buf[0]), std::abs((int)buf[1])));
    }
    return peak;
}

bool released(const opl3_chip *chip, int channel, int slot) {
    return chip->channel[channel].slots[slot]->eg_gen == OPL_EG_RELEASE;
}

// ---- Calibration of the release phase ------------------------------------------

constexpr int kSilent = 16;  // peak sample level of a fully released note

TEST(OplChip, ReleaseConstantIsTheChipsKeyOffPhase) {
    static opl3_chip chip;
    OPL3_Reset(&chip, kRate);
    g_direct = &chip;
    note_on(direct_write, 0);
    EXPECT_GT(run_peak(&chip, 200), 1000);
    for (int s = 0; s < 2; ++s) ASSERT_FALSE(released(&chip, 0, s)) << "a held note is not in release";
    OPL3_WriteReg(&chip, 0xB0, 0x11);  // key off through the chip itself
    for (int s = 0; s < 2; ++s) EXPECT_EQ(chip.channel[0].slots[s]->eg_gen, OPL_EG_RELEASE) << s;
    run_peak(&chip, 1000);
    EXPECT_LT(run_peak(&chip, 1000), kSilent) << "the fastest release falls silent";
}

// A forced release must sound exactly like the chip's own key-off, from
// whatever phase the envelope is in.
struct ReleaseCase {
    const char *name;
    Voice voice;
    int frames_before;
};

const ReleaseCase kReleases[] = {
    {"sustained note", kSine, 300},
    {"still in a slow attack", {0x21, 0x2F, 0x05, 0x31}, 100},
    {"in decay", {0x21, 0xF3, 0x46, 0x31}, 40},
    {"key scale rate, block 7", {0x31, 0xF2, 0x83, 0x3D}, 20},
    {"sustain level 15, percussive envelope", {0x01, 0xF1, 0xF7, 0x2A}, 30},
    {"no release rate", {0x21, 0xF0, 0x00, 0x31}, 10},
};

TEST(OplChip, ForcedReleaseSoundsLikeTheChipsKeyOff) {
    for (const ReleaseCase &rc : kReleases) {
        for (int channel : {2, 13}) {
            SCOPED_TRACE(rc.name);
            SCOPED_TRACE(channel);
            static opl3_chip keyed_off, forced;
            OPL3_Reset(&keyed_off, kRate);
            OPL3_Reset(&forced, kRate);
            g_direct = &keyed_off;
            note_on(direct_write, channel, rc.voice);
            g_direct = &forced;
            note_on(direct_write, channel, rc.voice);
            run_peak(&keyed_off, rc.frames_before);
            run_peak(&forced, rc.frames_before);
            const uint16_t b0 = (uint16_t)((channel >= 9 ? 0x1B0 : 0xB0) + channel % 9);
            OPL3_WriteReg(&keyed_off, b0, (uint8_t)(rc.voice.rB0 & ~0x20));
            for (int s = 0; s < 2; ++s) opl_slot_release(forced.channel[channel].slots[s]);
            for (int s = 0; s < 2; ++s) {
                const opl3_slot *a = keyed_off.channel[channel].slots[s], *b = forced.channel[channel].slots[s];
                EXPECT_EQ(b->eg_gen, a->eg_gen) << "slot " << s;
                EXPECT_EQ(b->eg_rate, a->eg_rate) << "slot " << s;
                EXPECT_EQ(b->reg_sl, a->reg_sl) << "the rewrite keeps the registers";
                EXPECT_EQ(b->reg_rr, a->reg_rr);
            }
            for (int i = 0; i < 4000; ++i) {
                Bit16s x[2], y[2];
                OPL3_GenerateResampled(&keyed_off, x);
                OPL3_GenerateResampled(&forced, y);
                ASSERT_EQ(x[0], y[0]) << "frame " << i;
                ASSERT_EQ(x[1], y[1]) << "frame " << i;
            }
        }
    }
}

// ---- Status byte -----------------------------------------------------------------

struct StatusStep {
    uint16_t reg;
    uint8_t value, status;
};

struct StatusCase {
    const char *name;
    StatusStep steps[8];
};

const StatusCase kStatus[] = {
    {"the FM driver's chip test",
     {{0x04, 0x60, 0x00}, {0x04, 0x80, 0x00}, {0x02, 0xFF, 0x00}, {0x04, 0x21, 0xC0}, {0x04, 0x60, 0xC0},
      {0x04, 0x80, 0x00}}},
    {"both timers", {{0x04, 0x03, 0xE0}, {0x04, 0x00, 0xE0}, {0x04, 0x80, 0x00}}},
    {"flags accumulate until an IRQ reset",
     {{0x04, 0x02, 0xA0}, {0x04, 0x01, 0xE0}, {0x03, 0xFF, 0xE0}, {0x02, 0x00, 0xE0}, {0x04, 0xE3, 0x00}}},
    {"timer masks are not looked at", {{0x04, 0x61, 0xC0}, {0x04, 0x42, 0xE0}}},
    {"second bank leaves the status alone",
     {{0x104, 0x01, 0x00}, {0x04, 0x01, 0xC0}, {0x104, 0x80, 0xC0}, {0x1B0, 0x00, 0xC0}}},
};

TEST(OplStatus, TimerFlagsFollowRegister04) {
    for (const StatusCase &sc : kStatus) {
        SCOPED_TRACE(sc.name);
        audio_opl_reset();
        EXPECT_EQ(audio_opl_status(), 0);
        uint32_t n = 0;
        for (const StatusStep &st : sc.steps) {
            if (st.reg == 0 && st.value == 0) break;
            audio_opl_write(st.reg, st.value);
            ++n;
            EXPECT_EQ(audio_opl_status(), st.status) << std::hex << st.reg << "=" << (int)st.value;
        }
        EXPECT_EQ(g_opl_writes, n) << "timer writes reach the chip as well";
    }
}

// ---- Ring ------------------------------------------------------------------------

TEST(OplRing, FullRingDropsAndCounts) {
    const uint32_t starts[] = {0, 0x7FFFF000u, 0xFFFFF800u};  // plain, across INT32_MAX, across zero
    for (uint32_t start : starts) {
        SCOPED_TRACE(start);
        static opl3_chip chip;
        OPL3_Reset(&chip, kRate);
        audio_opl_reset();
        g_ring.write_index.store((int32_t)start);
        g_ring.read_index.store((int32_t)start);
        for (uint32_t i = 0; i < OPL_RING_SIZE; ++i) audio_opl_write((uint16_t)(0x20 + i % 0x16), (uint8_t)i);
        EXPECT_EQ(g_opl_writes, OPL_RING_SIZE);
        EXPECT_EQ(g_opl_writes_dropped, 0u);
        audio_opl_write(0x40, 0x99);
        EXPECT_EQ(g_opl_writes, OPL_RING_SIZE);
        EXPECT_EQ(g_opl_writes_dropped, 1u);
        EXPECT_EQ(g_ring.entries[start & OPL_RING_MASK], 0x2000u) << "the oldest entry survives";
        EXPECT_EQ((uint32_t)g_ring.write_index.load(), start + OPL_RING_SIZE);
        audio_opl_drain(&chip);
        EXPECT_EQ(g_ring.read_index.load(), g_ring.write_index.load());
        audio_opl_write(0x40, 0x3F);
        EXPECT_EQ(g_opl_writes, OPL_RING_SIZE + 1);
        EXPECT_EQ(g_opl_writes_dropped, 1u);
        EXPECT_EQ(g_ring.entries[start & OPL_RING_MASK], 0x0403Fu);
    }
}

TEST(OplRing, ResetEmptiesRingAndCounters) {
    audio_opl_write(0x04, 0x01);
    g_opl_writes_dropped = 5;
    audio_opl_reset();
    EXPECT_EQ(g_ring.write_index.load(), 0);
    EXPECT_EQ(g_ring.read_index.load(), 0);
    EXPECT_EQ(audio_opl_status(), 0);
    EXPECT_EQ(g_opl_writes | g_opl_writes_dropped, 0u);
}

// Writes through the ring and drained in batches sound exactly like the same
// writes made straight to a chip, both register banks included.
TEST(OplRing, DrainedWritesSoundLikeDirectWrites) {
    static opl3_chip via_ring, direct;
    OPL3_Reset(&via_ring, kRate);
    OPL3_Reset(&direct, kRate);
    audio_opl_reset();
    g_direct = &direct;
    const RegSink sinks[2] = {audio_opl_write, direct_write};
    int frames_compared = 0;
    for (int batch = 0; batch < 4; ++batch) {
        for (RegSink wr : sinks) {
            if (batch == 0) wr(0x105, 0x01);  // OPL3 mode: the second bank sounds
            note_on(wr, batch * 4);
            note_on(wr, 10 + batch);
            wr((uint16_t)(0xA0 + batch), (uint8_t)(0x40 + batch * 0x30));  // retune a held note
        }
        audio_opl_drain(&via_ring);
        for (int i = 0; i < 500; ++i, ++frames_compared) {
            Bit16s a[2], b[2];
            OPL3_GenerateResampled(&via_ring, a);
            OPL3_GenerateResampled(&direct, b);
            ASSERT_EQ(a[0], b[0]) << "frame " << frames_compared;
            ASSERT_EQ(a[1], b[1]) << "frame " << frames_compared;
        }
    }
    EXPECT_GT(run_peak(&direct, 100), 1000);
}

// One producer and one consumer at once, as the main and audio threads run:
// the producer waits instead of overrunning the ring, so every write must
// reach the chip in order and the chip ends with the last value of each
// register.
TEST(OplRing, ProducerAndConsumerThreads) {
    static opl3_chip chip;
    OPL3_Reset(&chip, kRate);
    audio_opl_reset();
    constexpr uint32_t kWrites = 200000;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load()) audio_opl_drain(&chip);
        audio_opl_drain(&chip);
    });
    for (uint32_t i = 0; i < kWrites; ++i) {
        while ((uint32_t)g_ring.write_index.load() - (uint32_t)g_ring.read_index.load() >= OPL_RING_SIZE)
            std::this_thread::yield();
        // Register 40h-55h of bank 0: level and key scaling of slot i % 22.
        audio_opl_write((uint16_t)(0x40 + i % 22), (uint8_t)(i / 22));
    }
    done.store(true);
    consumer.join();
    EXPECT_EQ(g_opl_writes, kWrites);
    EXPECT_EQ(g_opl_writes_dropped, 0u);
    EXPECT_EQ(g_ring.read_index.load(), g_ring.write_index.load());
    // The last round wrote (kWrites - 1) / 22 to the registers it reached.
    for (uint32_t r = 0; r < 22; ++r) {
        if ((r & 7) >= 6) continue;  // 46h, 47h, 4Eh, 4Fh address no slot
        const uint32_t last = (kWrites - 1 - r) / 22 * 22 + r;
        const uint8_t value = (uint8_t)(last / 22);
        const unsigned slot = (r / 8) * 6 + r % 8;
        EXPECT_EQ(chip.slot[slot].reg_tl, value & 0x3F) << "register " << std::hex << 0x40 + r;
        EXPECT_EQ(chip.slot[slot].reg_ksl, value >> 6) << "register " << std::hex << 0x40 + r;
    }
}

// ---- Key-off forcing, measured on the chip ------------------------------------------

struct Write {
    uint16_t reg;
    uint8_t value;
};

struct KeyOffCase {
    const char *name;
    Write batch[4];
    uint8_t release[18];  // per channel: bit 0 first slot, bit 1 second slot
};

const KeyOffCase kKeyOff[] = {
    {"key on then off in one batch", {{0xB3, 0x20}, {0xB3, 0x00}}, {0, 0, 0, 3}},
    {"off then on again in one batch: the note restarts", {{0xB3, 0x00}, {0xB3, 0x31}}, {}},
    {"key-on write changes nothing", {{0xB4, 0x31}}, {}},
    {"second bank channel", {{0x1B2, 0x11}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
    {"B9h is no channel", {{0xB9, 0x00}, {0x1B9, 0x00}}, {}},
    {"BDh C0h with rhythm off cuts channels 6-8", {{0xBD, 0xC0}}, {0, 0, 0, 0, 0, 0, 3, 3, 3}},
    {"BDh with every instrument on", {{0xBD, 0x3F}}, {}},
    {"BDh bass drum only", {{0xBD, 0x30}}, {0, 0, 0, 0, 0, 0, 0, 3, 3}},
    {"BDh snare only", {{0xBD, 0x28}}, {0, 0, 0, 0, 0, 0, 3, 1, 3}},
    {"BDh tom-tom and hi-hat", {{0xBD, 0x25}}, {0, 0, 0, 0, 0, 0, 3, 2, 2}},
    {"BDh top cymbal, rhythm off", {{0xBD, 0x02}}, {0, 0, 0, 0, 0, 0, 3, 3, 1}},
    {"second bank BDh is no rhythm register", {{0x1BD, 0x00}}, {}},
};

TEST(OplKeyOff, SlotsOfKeyedOffChannelsGoIntoRelease) {
    const int held[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const KeyOffCase &kc : kKeyOff) {
        SCOPED_TRACE(kc.name);
        static opl3_chip chip;
        OPL3_Reset(&chip, kRate);
        audio_opl_reset();
        for (int ch : held) note_on(audio_opl_write, ch);
        audio_opl_drain(&chip);
        run_peak(&chip, 100);
        for (const Write &w : kc.batch) {
            if (w.reg == 0) break;
            audio_opl_write(w.reg, w.value);
        }
        audio_opl_drain(&chip);
        for (int ch = 0; ch < 18; ++ch)
            for (int s = 0; s < 2; ++s) {
                EXPECT_EQ(released(&chip, ch, s), (kc.release[ch] >> s & 1) != 0) << "channel " << ch << " slot " << s;
                if (!(kc.release[ch] >> s & 1) && ch < 12) {
                    EXPECT_NE(chip.channel[ch].slots[s]->key, 0);
                }
            }
    }
}

// A BDh write in melodic mode with the instrument bits clear: a real chip
// holds the notes of channels 6-8, the forced release cuts them.
TEST(OplKeyOff, ForcedDrumReleaseCutsMelodicNotesAChipWouldHold) {
    static opl3_chip via_ring, direct;
    OPL3_Reset(&via_ring, kRate);
    OPL3_Reset(&direct, kRate);
    audio_opl_reset();
    g_direct = &direct;
    note_on(audio_opl_write, 7);
    note_on(direct_write, 7);
    audio_opl_write(0xBD, 0xC0);
    direct_write(0xBD, 0xC0);
    audio_opl_drain(&via_ring);
    run_peak(&via_ring, 1000);
    run_peak(&direct, 1000);
    EXPECT_LT(run_peak(&via_ring, 1000), kSilent);
    EXPECT_GT(run_peak(&direct, 1000), 1000);
}

}  // namespace
