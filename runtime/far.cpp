/*
 * Stores and finds guest-callable functions by linear address in one fixed hash table. The
 * register functions turn their address into a key and share far_insert, while the lookups go
 * through far_find_key, which probes in the same order. Entries are not removed singly, so an
 * empty slot proves that a key is absent.
 */
#include "runtime/far.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/insn.h"
#include "runtime/memory.h"

FarEntry g_far[FAR_SLOTS];
uint8_t g_far_init;

// Static storage starts with key 0, a valid address, so the slots must be marked FAR_EMPTY before
// use. The other fields may stay stale, since the key alone decides whether a slot is taken.
void far_reset() {
    for (int i = 0; i < FAR_SLOTS; ++i) g_far[i].key = FAR_EMPTY;
    g_far_init = 1;
}

static void far_insert(uint32_t key, FarFn fn, const char *name, uint32_t flags) {
    if (!(g_far_init & 1)) far_reset();
    uint32_t slot = far_slot_of(key);
    for (int n = 0; n < FAR_SLOTS; ++n) {
        FarEntry &e = g_far[slot];
        if (e.key == key) return;  // first registration wins
        if (e.key == FAR_EMPTY) {
            e.key = key;
            e.fn = fn;
            e.name = name;
            e.flags = flags;
            return;
        }
        slot = (slot + 1) & (FAR_SLOTS - 1);
    }
    std::fputs("do2: far_register: table full\n", stderr);
    std::exit(1);
}

void far_register(uint16_t rel_seg, uint16_t off, FarFn fn, const char *name) {
    // Different segment and offset pairs can name one entry: 0010:0005 and 0000:0105 both give key
    // 105h.
    far_insert((uint32_t)rel_seg * 16u + off, fn, name, 0);
}

void far_register_flags(uint16_t rel_seg, uint16_t off, FarFn fn, const char *name, uint32_t flags) {
    far_insert((uint32_t)rel_seg * 16u + off, fn, name, flags);
}

void far_register_abs(uint16_t abs_seg, uint16_t off, FarFn fn, const char *name, uint32_t flags) {
    far_insert(rt_image_linear(abs_seg, off), fn, name, flags);
}

// Visits the slots from `slot` on, the home slot having been visited already:
// 4095 more at most.
const FarEntry *far_probe_from(uint32_t key, uint32_t slot) {
    for (int n = 1; n < FAR_SLOTS; ++n) {
        const FarEntry &e = g_far[slot];
        if (e.key == key) return &e;
        if (e.key == FAR_EMPTY) return nullptr;
        slot = (slot + 1) & (FAR_SLOTS - 1);
    }
    return nullptr;
}

FarFn far_lookup(uint16_t abs_seg, uint16_t off) {
    const FarEntry *e = far_find_key(rt_image_linear(abs_seg, off));
    return e ? e->fn : nullptr;
}

FarFn far_lookup_ex(uint16_t abs_seg, uint16_t off, uint32_t *flags_out, const char **name_out) {
    const FarEntry *e = far_find_key(rt_image_linear(abs_seg, off));
    if (!e) return nullptr;
    if (flags_out) *flags_out = e->flags;
    if (name_out) *name_out = e->name;
    return e->fn;
}

void far_call(CpuContext *c, uint16_t abs_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off) {
    FarFn fn = far_lookup(abs_seg, off);
    if (!fn) {
        std::fprintf(stderr, "do2: far_call: no function at %04X:%04X (image %04X:%04X)\n", abs_seg, off,
                     (uint16_t)(abs_seg - g_load_seg), off);
        std::abort();
    }
    // Segment first, then offset, leaves the offset on top of the stack, where RETF expects it.
    // The callee removes both words; CS is kept in a host variable and put back here.
    push16(c, ret_seg);
    push16(c, ret_off);
    uint16_t saved_cs = c->CS;
    c->CS = abs_seg;
    fn(c);
    c->CS = saved_cs;
}
