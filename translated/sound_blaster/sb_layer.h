// The Sound Blaster layer's variables, SbLayerData, in each program's DGROUP.
//
// They lie side by side around g_sb_port; only g_sb_pic_mask and the voice
// status word have places of their own in some programs (the first stage keeps
// the mask 2 below g_sb_port and the status word elsewhere), so the copy list
// gives those two and g_sb_port, and everything else is a fixed distance from
// g_sb_port.
#pragma once

#include <cstdint>

enum : uint16_t {
    SB_IRQ_FROM_PORT = 2,          // g_sb_irq: the line the probe found, 0, 2, 3, 5 or 7
    SB_DELAY_INDEX_FROM_PORT = 4,  // g_sb_delay_index: FM write wait after the register number
    SB_DELAY_DATA_FROM_PORT = 6,   // g_sb_delay_data: FM write wait after the value
};

// The DGROUP offsets of one program's block.
struct SbLayerData {
    uint16_t g_sb_pic_mask;   // byte: the interrupt controller mask as the probe found it
    uint16_t g_voice_status;  // word: the voice driver's status word
    uint16_t g_sb_port;       // word: the card's base port
};

inline uint16_t sb_irq_at(SbLayerData d) { return (uint16_t)(d.g_sb_port + SB_IRQ_FROM_PORT); }
inline uint16_t sb_delay_index_at(SbLayerData d) { return (uint16_t)(d.g_sb_port + SB_DELAY_INDEX_FROM_PORT); }
inline uint16_t sb_delay_data_at(SbLayerData d) { return (uint16_t)(d.g_sb_port + SB_DELAY_DATA_FROM_PORT); }
