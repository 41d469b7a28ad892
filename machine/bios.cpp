// Interrupt table and the native BIOS handlers at F000h.
#include "machine/bios.h"

#include "machine/keyboard.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "runtime/memory.h"

// Each vector is four bytes at 0:v*4, offset word first and segment word second, so vector 9 lies
// at 0024h and 0026h. All 256 get the plain return handler before the two real handlers go in.
void platform_install() {
    for (uint16_t v = 0; v < 256; ++v) {
        mem_wr16(0, (uint16_t)(v * 4), BIOS_IRET_OFF);
        mem_wr16(0, (uint16_t)(v * 4 + 2), BIOS_SEG);
    }
    // Only the offset words change, as the loop has already stored BIOS_SEG in each segment word.
    // Run before the loop, these writes would be lost.
    mem_wr16(0, 8 * 4, BIOS_INT08_OFF);
    mem_wr16(0, 9 * 4, BIOS_INT09_OFF);
    far_register_abs(BIOS_SEG, BIOS_INT08_OFF, bios_int08, "bios_int08", 0);
    far_register_abs(BIOS_SEG, BIOS_INT09_OFF, bios_int09, "bios_int09", 0);
    far_register_abs(BIOS_SEG, BIOS_IRET_OFF, bios_dummy, "bios_iret", 0);
    rt_poll_fn = poll;
    key_ring_clear(&g_scancode_queue);
    g_vga.status_clock = status_read;
    poll_reset_clocks();
}

void bios_interrupt_return(CpuContext *c) {
    // FLAGS is the third word of the interrupt frame, above IP and CS, which are dropped unread.
    const uint16_t flags = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    c->IF = (flags >> 9) & 1;
    c->DF = (flags >> 10) & 1;
    c->SP = (uint16_t)(c->SP + 6);
}

void bios_dummy(CpuContext *c) { bios_interrupt_return(c); }

void bios_int08(CpuContext *c) {
    uint32_t tick = mem_rd32(0, BIOS_TICK_ADDR) + 1;
    // 1800AFh is the last count stored; the next tick writes 0 and sets the midnight byte to 1.
    if (tick == BIOS_TICKS_PER_DAY) {
        tick = 0;
        mem_wr8(0, BIOS_MIDNIGHT_ADDR, 1);
    }
    mem_wr32(0, BIOS_TICK_ADDR, tick);
    bios_interrupt_return(c);
}

// ASCII of the XT make codes 00h-39h; no shift state, letters are lower case.
static const char k_bios_ascii[0x3A] = {
    0,    0x1B, '1', '2',  '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0x08, 0,
    'q',  'w',  'e', 'r',  't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0x0D, 0,   'a', 's',
    'd',  'f',  'g', 'h',  'j', 'k', 'l', ';', '\'', '`', 0,  0,   'z', 'x',  'c', 'v',
    'b',  'n',  'm', ',',  '.', '/', 0,   0,   0,   ' ',
};

void bios_int09(CpuContext *c) {
    const uint8_t code = port_in8(0x60);
    // Bit 7 marks a key release, which queues nothing.
    if (!(code & 0x80)) {
        // Code 1Eh gives 'a'; codes from 3Ah up queue 0.
        const uint8_t ascii = code < sizeof k_bios_ascii ? (uint8_t)k_bios_ascii[code] : 0;
        key_ring_put(&g_bios_keys, ascii);
    }
    bios_interrupt_return(c);
}

// There is no time limit, and a key without ASCII returns 0.
int platform_bios_getkey(CpuContext *c) {
    while (key_ring_empty(&g_bios_keys)) rt_poll_slow(c, 0);
    return key_ring_get(&g_bios_keys);
}
