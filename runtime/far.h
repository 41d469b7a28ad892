// The far-call table: every function guest code can reach by address
// (translated functions, hooks, voice-driver entries, C-library shims, BIOS
// handlers), keyed by image-linear address. First registration of a key wins.
// An open-addressed table probed linearly from the key's home slot, wrapping
// at the top; a registration of a new key that finds every slot taken ends
// the process with "far_register: table full" (status 1).
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

typedef void (*FarFn)(CpuContext *c);

enum : uint32_t { FAR_FLAG_ISR = 1u };  // runs under rt_isr_call when far-called

constexpr uint32_t FAR_EMPTY = 0xFFFFFFFFu;
constexpr int FAR_SLOTS = 4096;

struct FarEntry {
    uint32_t key;
    FarFn fn;
    const char *name;
    uint32_t flags;
};

extern FarEntry g_far[FAR_SLOTS];
extern uint8_t g_far_init;

inline uint32_t far_slot_of(uint32_t key) { return (uint32_t)(key * 0x9E3779B1u) >> 20; }

void far_reset();
void far_register(uint16_t rel_seg, uint16_t off, FarFn fn, const char *name);
void far_register_flags(uint16_t rel_seg, uint16_t off, FarFn fn, const char *name, uint32_t flags);
void far_register_abs(uint16_t abs_seg, uint16_t off, FarFn fn, const char *name, uint32_t flags);
FarFn far_lookup(uint16_t abs_seg, uint16_t off);
FarFn far_lookup_ex(uint16_t abs_seg, uint16_t off, uint32_t *flags_out, const char **name_out);

// The probe past the home slot (out of line: a program's few hundred entries
// in 4096 slots leave almost every key in its home slot).
const FarEntry *far_probe_from(uint32_t key, uint32_t slot);

// Finds the entry for an image-linear key, or null. Inline: every far call,
// pointer call and interrupt delivery looks its target up.
inline const FarEntry *far_find_key(uint32_t key) {
    if (g_far_init != 1) return nullptr;
    const uint32_t slot = far_slot_of(key);
    const FarEntry *e = &g_far[slot];
    if (e->key == key) return e;
    if (e->key == FAR_EMPTY) return nullptr;
    return far_probe_from(key, (slot + 1) & (FAR_SLOTS - 1));
}
void far_call(CpuContext *c, uint16_t abs_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off);
