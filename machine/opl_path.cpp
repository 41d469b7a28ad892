// OPL register path: write ring, status emulation, key-off forcing on drain.
#include "machine/opl_path.h"

OplWriteRing g_ring;
uint8_t g_opl_status;
uint32_t g_opl_writes;
uint32_t g_opl_writes_dropped;

void audio_opl_reset() {
    g_ring.write_index.store(0);
    g_ring.read_index.store(0);
    g_opl_status = 0;
    g_opl_writes = 0;
    g_opl_writes_dropped = 0;
}

void audio_opl_write(uint16_t reg, uint8_t value) {
    reg &= 0x1FF;
    // Timer control: starting a timer raises its flag and the IRQ flag at
    // once (no timer ever runs); an IRQ reset clears them all.
    if (reg == 0x004) {
        if (value & 0x80) {
            g_opl_status = 0;
        } else {
            if (value & 0x01) g_opl_status |= 0xC0;
            if (value & 0x02) g_opl_status |= 0xA0;
        }
    }
    const uint32_t w = (uint32_t)g_ring.write_index.load();
    const uint32_t r = (uint32_t)g_ring.read_index.load();
    if (w - r >= OPL_RING_SIZE) {
        ++g_opl_writes_dropped;
        return;
    }
    g_ring.entries[w & OPL_RING_MASK] = (uint32_t)reg << 8 | value;
    g_ring.write_index.store((int32_t)(w + 1));
    ++g_opl_writes;
}

uint8_t audio_opl_status() { return g_opl_status; }

// Rhythm instruments of register BDh: value bit, channel, and which of the
// channel's two slots (bit 0 first, bit 1 second) a cleared bit releases.
struct OplDrumSlots {
    uint8_t bit, channel, slots;
};
static const OplDrumSlots kDrumSlots[] = {
    {4, 6, 3},  // bass drum: both slots of channel 6
    {3, 7, 2},  // snare drum: second slot of channel 7
    {2, 8, 1},  // tom-tom: first slot of channel 8
    {1, 8, 2},  // top cymbal: second slot of channel 8
    {0, 7, 1},  // hi-hat: first slot of channel 7
};

static void release_channel_slots(opl3_chip *chip, unsigned channel, unsigned slots) {
    if (slots & 1) opl_slot_release(chip->channel[channel].slots[0]);
    if (slots & 2) opl_slot_release(chip->channel[channel].slots[1]);
}

static void force_key_off(opl3_chip *chip, uint16_t reg, uint8_t value) {
    if (reg == 0x0BD) {
        // Applied whatever the rhythm bit says.
        for (const OplDrumSlots &d : kDrumSlots)
            if (!(value >> d.bit & 1)) release_channel_slots(chip, d.channel, d.slots);
        return;
    }
    const unsigned low = reg & 0xFFu;
    if (low >= 0xB0 && low <= 0xB8 && !(value & 0x20)) {
        const unsigned channel = (low - 0xB0) + ((reg & 0x100) ? 9u : 0u);
        release_channel_slots(chip, channel, 3);
    }
}

void audio_opl_drain(opl3_chip *chip) {
    const uint32_t r = (uint32_t)g_ring.read_index.load();
    const uint32_t w = (uint32_t)g_ring.write_index.load();
    for (uint32_t i = r; i != w; ++i) {
        const uint32_t e = g_ring.entries[i & OPL_RING_MASK];
        const uint16_t reg = (uint16_t)(e >> 8);
        const uint8_t value = (uint8_t)e;
        OPL3_WriteReg(chip, reg, value);
        force_key_off(chip, reg, value);
    }
    g_ring.read_index.store((int32_t)w);
}

// Register offset of operator slot n (0-17) within its bank: three groups of
// six slots, eight register offsets apart.
static inline unsigned slot_reg_offset(unsigned n) { return (n / 6) * 8 + n % 6; }

void opl_slot_release(opl3_slot *slot) {
    opl3_chip *chip = slot->chip;
    const unsigned index = (unsigned)(slot - chip->slot);
    const unsigned bank = index / 18;
    // The chip stores a sustain level of 15 as 1Fh (full attenuation).
    const uint8_t sl = slot->reg_sl == 0x1F ? 0x0F : slot->reg_sl;
    slot->eg_gen = OPL_EG_RELEASE;
    OPL3_WriteReg(chip, (Bit16u)(bank << 8 | (0x80 + slot_reg_offset(index % 18))),
                  (Bit8u)(sl << 4 | (slot->reg_rr & 0x0F)));
}
