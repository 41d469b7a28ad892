// Port dispatch, PIT, PIC mask, keyboard latch, speaker gate, Sound Blaster DSP.
#include "machine/ports.h"

#include "machine/opl_path.h"
#include "machine/vga.h"

// Decodes x86 port accesses and keeps the state they touch in g_io and g_dsp. Writes enter through
// port_out8 and reads through port_in8; both hand 3B0h-3DFh to the VGA functions, switch on the
// other ports and report to the trace hook if one is set. Word accesses split into two byte
// accesses, except that a VGA word write is passed on whole. DSP commands and resets queue answers
// in a small ring that later reads empty.
PortState g_io;
DspState g_dsp;

static inline bool is_vga_port(uint16_t port) { return port >= 0x3B0 && port <= 0x3DF; }

// ---- Sound Blaster DSP ------------------------------------------------------

static void dsp_queue(uint8_t b) {
    // One slot stays free so that equal positions can mean empty. With read_pos 0 and write_pos 7,
    // next is 0 and the byte is dropped.
    const int32_t next = (g_dsp.write_pos + 1) % 8;
    if (next == g_dsp.read_pos) return;  // full: the byte is lost
    g_dsp.queue[g_dsp.write_pos] = b;
    g_dsp.write_pos = next;
}

// The reset acts when bit 0 falls after being high; a 0 with no 1 before it changes nothing.
// Emptying the queue first makes AAh the next byte read.
static void dsp_reset_port(uint8_t value) {
    if (value & 1) {
        g_dsp.reset_latch = 1;
    } else if (g_dsp.reset_latch) {
        g_dsp.args_pending = 0;
        g_dsp.read_pos = 0;
        g_dsp.write_pos = 0;
        g_dsp.reset_latch = 0;
        dsp_queue(0xAA);
    }
}

static void dsp_command(uint8_t value) {
    // Awaited arguments are taken before the switch, or a data byte would run as a command. After
    // E0h, the argument C6h answers 39h.
    if (g_dsp.args_pending) {
        --g_dsp.args_pending;
        if (g_dsp.last_command == 0xE0) dsp_queue((uint8_t)~value);
        return;
    }
    g_dsp.last_command = value;
    switch (value) {
    case 0x14:  // single-cycle 8-bit output: the transfer completes at once
    case 0x24:  // single-cycle 8-bit input
        g_dsp.args_pending = 2;
        g_dsp.irq_pending = 1;
        break;
    case 0x40:  // time constant
    case 0xE0:  // identification: answers the inverted argument
        g_dsp.args_pending = 1;
        break;
    case 0x48:  // block size
        g_dsp.args_pending = 2;
        break;
    case 0xD8:  // speaker status: on
        dsp_queue(0xFF);
        break;
    case 0xE1:  // version 3.02
        dsp_queue(0x03);
        dsp_queue(0x02);
        break;
    case 0xF2:  // interrupt request
        g_dsp.irq_pending = 1;
        break;
    default:
        break;
    }
}

static uint8_t dsp_read_data() {
    if (g_dsp.read_pos == g_dsp.write_pos) return 0xAA;
    const uint8_t b = g_dsp.queue[g_dsp.read_pos];
    g_dsp.read_pos = (g_dsp.read_pos + 1) % 8;
    return b;
}

int32_t io_sb_irq_pending() { return g_dsp.irq_pending; }
void io_sb_irq_ack() { g_dsp.irq_pending = 0; }

// ---- Timer ------------------------------------------------------------------

static void pit_data(unsigned ch, uint8_t value) {
    const uint16_t reload = g_io.pit_reload[ch].load(std::memory_order_relaxed);
    // Each write replaces one byte and keeps the other: from 1234h, writing 78h then 56h gives
    // 1278h and then 5678h.
    if (g_io.pit_toggle[ch] == 0) {
        g_io.pit_reload[ch].store((uint16_t)((reload & 0xFF00) | value), std::memory_order_relaxed);
        g_io.pit_toggle[ch] = 1;
    } else {
        g_io.pit_reload[ch].store((uint16_t)((reload & 0x00FF) | value << 8), std::memory_order_relaxed);
        g_io.pit_toggle[ch] = 0;
    }
}

static void pit_control(uint8_t value) {
    const unsigned ch = value >> 6;
    if (ch == 3) return;  // read-back command
    g_io.pit_control[ch] = value;
    // The next data byte is the low one again, even after a half-written pair.
    g_io.pit_toggle[ch] = 0;
}

double pit_ch0_hz() {
    const uint16_t reload = g_io.pit_reload[0].load(std::memory_order_relaxed);
    // A reload of 0 counts as 65536, and 1193181.667 / 65536 is this rate; dividing by 0 would
    // give infinity.
    if (reload == 0) return 18.206507369995116;
    return 1193181.667 / reload;
}

// ---- Dispatch ---------------------------------------------------------------

void port_out8(uint16_t port, uint8_t value) {
    if (g_io.trace) g_io.trace(1, port, value);
    if (is_vga_port(port)) {
        vga_port_out8(&g_vga, port, value);
        return;
    }
    switch (port) {
    case 0x20: break;  // end of interrupt
    case 0x21: g_io.pic_mask = value; break;
    case 0x40: case 0x41: case 0x42: pit_data(port - 0x40u, value); break;
    case 0x43: pit_control(value); break;
    case 0x61: g_io.port61.store(value, std::memory_order_relaxed); break;
    case 0x226: dsp_reset_port(value); break;
    case 0x228: case 0x388: g_io.opl_index = value; break;
    // Bit 8 of the latched index carries the bank to the shared data ports: 05h here sends the
    // next data write to register 105h.
    case 0x38A: g_io.opl_index = (uint16_t)(value | 0x100); break;
    case 0x229: case 0x389: case 0x38B: audio_opl_write(g_io.opl_index, value); break;
    case 0x22C: dsp_command(value); break;
    default: break;
    }
}

static uint8_t port_read(uint16_t port) {
    if (is_vga_port(port)) return vga_port_in8(&g_vga, port);
    switch (port) {
    case 0x21: return g_io.pic_mask;
    case 0x60: return g_io.kbd_data;
    case 0x61: return g_io.port61.load(std::memory_order_relaxed);
    case 0x64: return 0x14;  // keyboard controller: no data waiting
    case 0x228: case 0x388: return audio_opl_status();
    case 0x22A: return dsp_read_data();
    case 0x22C: return 0x00;  // ready for a command
    case 0x22E: return g_dsp.read_pos != g_dsp.write_pos ? 0xFF : 0x7F;
    case 0x330: return 0xFE;
    case 0x331: return 0x00;
    default: return 0xFF;  // 226h, 20h, the timer counters and everything unmapped
    }
}

uint8_t port_in8(uint16_t port) {
    // A read can change device state, such as taking a DSP byte, so the hook gets this result
    // instead of reading again.
    const uint8_t r = port_read(port);
    if (g_io.trace) g_io.trace(0, port, r);
    return r;
}

void port_out16(uint16_t port, uint16_t value) {
    const uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
    if (is_vga_port(port)) {
        if (g_io.trace) {
            g_io.trace(1, port, lo);
            g_io.trace(1, (uint16_t)(port + 1), hi);
        }
        vga_port_out16(&g_vga, port, value);
        return;
    }
    // Low first suits index and data pairs: 0120h to 388h latches index 20h, then writes 01h
    // through 389h.
    port_out8(port, lo);
    port_out8((uint16_t)(port + 1), hi);
}

uint16_t port_in16(uint16_t port) {
    const uint8_t lo = port_in8(port);
    return (uint16_t)(lo | port_in8((uint16_t)(port + 1)) << 8);
}
