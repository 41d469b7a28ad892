// The I/O port space: every x86 IN and OUT of translated code lands here and
// is dispatched to the VGA registers, the timer, the interrupt controller's
// mask, the keyboard latch, the speaker gate, the FM chip, a minimal Sound
// Blaster DSP and the MPU-401 status ports. Other ports read FFh and ignore
// writes.
//
// The timer and the interrupt controller keep only what the game uses: the
// reload values (channel 0 paces IRQ 0, channel 2 tunes the speaker) and the
// mask bits. No counter counts and no in-service state exists.
#pragma once

#include <atomic>
#include <cstdint>

// direction: 1 OUT, 0 IN.
typedef void (*PortTraceHook)(int direction, uint16_t port, uint8_t value);

struct PortState {
    // Reload of channels 0-2 as last written through 40h-42h; 0 stands for
    // 65536. Atomic because the mixer reads channel 2 on the audio thread.
    std::atomic<uint16_t> pit_reload[3];
    uint8_t pit_toggle[3];   // 0: the next data write is the low byte, 1: the high byte
    uint8_t pit_control[3];  // the last control word written to 43h for the channel
    uint8_t pic_mask;        // port 21h; bit n masks IRQ n
    uint8_t kbd_data;        // port 60h, latched by the poll before IRQ 1
    std::atomic<uint8_t> port61;  // bit 0 gates channel 2, bit 1 enables the speaker
    uint16_t opl_index;      // latched OPL register, bit 8 = second bank
    PortTraceHook trace;
};

// The minimal Sound Blaster DSP at base 220h.
struct DspState {
    uint8_t queue[8];        // bytes waiting to be read at 22Ah
    int32_t read_pos;        // 0-7
    int32_t write_pos;       // 0-7; empty when equal, full at 7 waiting bytes
    uint8_t reset_latch;     // set while reset bit 0 is held high
    uint8_t last_command;
    uint8_t args_pending;    // data bytes still expected for last_command
    int32_t irq_pending;
};

extern PortState g_io;
extern DspState g_dsp;

void port_out8(uint16_t port, uint8_t value);
uint8_t port_in8(uint16_t port);
void port_out16(uint16_t port, uint16_t value);
uint16_t port_in16(uint16_t port);

// Channel-0 interrupt rate in Hz.
double pit_ch0_hz();

int32_t io_sb_irq_pending();
void io_sb_irq_ack();
