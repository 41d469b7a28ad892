// Guest memory, the write counter, the load segment and the poll countdown.
#include "runtime/memory.h"

#include <cstring>

uint8_t ram[RAM_SIZE];
uint32_t g_mem_writes;
uint16_t g_load_seg;

int32_t rt_poll_countdown = 1024;
int32_t rt_poll_interval = 1024;
RtPollFn rt_poll_fn;

void mem_reset() {
    // Start-up only, before any guest code: a plain clear is the intent here.
    std::memset(ram, 0, sizeof ram);
    ram[0x463] = 0xD4;  // BIOS data area: CRTC port word 03D4h
    ram[0x464] = 0x03;
}

void mem_read_block(uint16_t seg, uint16_t off, void *dst, size_t n) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = mem_rd8(seg, (uint16_t)(off + i));
}

void mem_write_block(uint16_t seg, uint16_t off, const void *src, size_t n) {
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (size_t i = 0; i < n; ++i) mem_wr8(seg, (uint16_t)(off + i), s[i]);
}

void mem_fill_block(uint16_t seg, uint16_t off, uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) mem_wr8(seg, (uint16_t)(off + i), value);
}

void rt_poll_slow(CpuContext *c, uint32_t image_addr) {
    rt_poll_countdown = rt_poll_interval;
    if (rt_poll_fn) rt_poll_fn(c, image_addr);
}
