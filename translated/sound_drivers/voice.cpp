// The game's calls into its two voice drivers.
//
// Each program's Sound Blaster layer holds a small far routine per driver
// request: it loads the function number into BX and the arguments into AX,
// DX, CX or ES:DI and far-calls offset 0 of the paragraph where the program
// carries the driver image (CT-VOICE for clips in memory, CTVDSK for clips
// read from an open file). The runner registers the native drivers there
// before the program's own functions, so the call lands on ctvoice_entry or
// ctvdsk_entry; the routines name no function of their own for the call, and
// a program image without the driver signature stops at its first driver
// call with the missing-function report naming the address.
//
// The routines check nothing: whatever the driver answers comes back in AX.
// They keep the game's C calling order (the caller removes the arguments).
//
// Five bodies serve every copy; the copy lists give the driver paragraph, the
// function number and what varies between shapes. The return offsets follow
// from the entry and the instruction sizes: a word load from the frame is 3
// bytes, the far call 5.
#include "translated/framework/recomp_family.h"
#include "translated/sound_drivers/sd_layer.h"

namespace {

struct VoiceInitCopy {
    RecompAt at;
    uint16_t driver;
    const SdLayer *layer;
};

struct VoiceWordCopy {
    RecompAt at;
    uint16_t driver;
    uint16_t function;
    uint8_t words;
};

struct VoicePointerCopy {
    RecompAt at;
    uint16_t driver;
    uint16_t function;
    uint8_t buffer;
};

struct VoicePlainCopy {
    RecompAt at;
    uint16_t driver;
    uint16_t function;
};

// One driver call, returning to the routine's entry + ret_delta.
void voice_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t driver, uint16_t ret_delta) {
    rt_call_far_fl(c, fl, nullptr, driver, 0, recomp_cs(at), recomp_off(at, ret_delta));
}

// ---- CT-VOICE initialisation (far, no arguments) -------------------------------------------
//
// Functions 1 (g_sb_port), 2 (g_sb_irq), 3 and 5 (the voice status word at
// DGROUP:offset in ES:DI), whatever each answers. AX is what function 5
// leaves, BX = 5; DS, ES and DI come back.
void voice_init_body(CpuContext *c, const VoiceInitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const SdLayer &l = *k->layer;
    push16(c, c->DS);
    c->AX = rt_seg(l.dgroup);
    c->DS = c->AX;
    c->BX = 1;
    c->AX = mem_rd16(c->DS, l.data.g_sb_port);
    voice_call(c, fl, k->at, k->driver, 0x11);
    c->BX = 2;
    c->AX = mem_rd16(c->DS, sb_irq_at(l.data));
    voice_call(c, fl, k->at, k->driver, 0x1C);
    c->BX = 3;
    voice_call(c, fl, k->at, k->driver, 0x24);
    push16(c, c->ES);
    push16(c, c->DI);
    c->AX = rt_seg(l.dgroup);
    c->ES = c->AX;
    c->DI = l.data.g_voice_status;
    c->BX = 5;
    voice_call(c, fl, k->at, k->driver, 0x36);
    c->DI = pop16(c);
    c->ES = pop16(c);
    c->DS = pop16(c);
    rt_retf(c, fl);
}

// ---- word arguments (far) --------------------------------------------------------------------
//
// BX = the function; the argument words at BP+6, +8, +0Ah go to AX, DX, CX.
void voice_word_body(CpuContext *c, const VoiceWordCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->BX = k->function;
    c->AX = rt_bp16(c, 6);
    if (k->words >= 2) c->DX = rt_bp16(c, 8);
    if (k->words >= 3) c->CX = rt_bp16(c, 10);
    voice_call(c, fl, k->at, k->driver, (uint16_t)(0x0B + 3 * k->words));
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- far pointer in ES:DI (far) -----------------------------------------------------------------
//
// BX = the function, ES:DI = the pointer at BP+6; voice input also loads
// CX and DX (the length, BP+0Ah and +0Ch) and AX (the rate, BP+0Eh). ES and
// DI come back.
void voice_pointer_body(CpuContext *c, const VoicePointerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, c->ES);
    push16(c, c->DI);
    c->BX = k->function;
    if (k->buffer) {
        c->AX = rt_bp16(c, 0x0E);
        c->DX = rt_bp16(c, 0x0C);
        c->CX = rt_bp16(c, 0x0A);
    }
    c->DI = rt_bp16(c, 6);
    c->ES = rt_bp16(c, 8);
    voice_call(c, fl, k->at, k->driver, k->buffer ? 0x19 : 0x10);
    c->DI = pop16(c);
    c->ES = pop16(c);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- no arguments (far) ------------------------------------------------------------------------
void voice_plain_body(CpuContext *c, const VoicePlainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    c->BX = k->function;
    voice_call(c, fl, k->at, k->driver, 8);
    rt_retf(c, fl);
}

// ---- CTVDSK initialisation (far, one word) ------------------------------------------------------
//
// Functions 1 (g_sb_port), 2 (g_sb_irq), 3 with the argument word and 5 with
// the voice status word's address in DX:AX. AX is the answer to function 3,
// BX = 5, DX = DGROUP; DS and BP come back.
void disk_voice_init_body(CpuContext *c, const VoiceInitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const SdLayer &l = *k->layer;
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, c->DS);
    c->AX = rt_seg(l.dgroup);
    c->DS = c->AX;
    c->AX = mem_rd16(c->DS, l.data.g_sb_port);
    c->BX = 1;
    voice_call(c, fl, k->at, k->driver, 0x14);
    c->AX = mem_rd16(c->DS, sb_irq_at(l.data));
    c->BX = 2;
    voice_call(c, fl, k->at, k->driver, 0x1F);
    c->AX = rt_bp16(c, 6);
    c->BX = 3;
    voice_call(c, fl, k->at, k->driver, 0x2A);
    push16(c, c->AX);
    c->DX = c->DS;
    c->AX = l.data.g_voice_status;
    c->BX = 5;
    voice_call(c, fl, k->at, k->driver, 0x38);
    c->AX = pop16(c);
    c->DS = pop16(c);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, driver) \
    RECOMP_THUNK(VoiceInitCopy, voice_init_body, prog, seg, off, driver, &sd_layer_##prog)
#include "translated/sound_drivers/voice_init.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, driver) \
    RECOMP_THUNK(VoiceInitCopy, disk_voice_init_body, prog, seg, off, driver, &sd_layer_##prog)
#include "translated/sound_drivers/disk_voice_init.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(VoiceWordCopy, voice_word_body, prog, seg, off, __VA_ARGS__)
#include "translated/sound_drivers/voice_word.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(VoicePointerCopy, voice_pointer_body, prog, seg, off, __VA_ARGS__)
#include "translated/sound_drivers/voice_pointer.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(VoicePlainCopy, voice_plain_body, prog, seg, off, __VA_ARGS__)
#include "translated/sound_drivers/voice_plain.inc"
#undef RECOMP_COPY
