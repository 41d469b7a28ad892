// The infinite shield, the frame pacing of the second to fourth stages, and
// the registration of every patch at a program start.
#include "launcher/patches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/cheat.h"
#include "machine/poll.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/framework/recomp_decls.h"

// The first stage keeps its shield in a byte and has no hooked routine; the
// full stages keep a word, full at 4.
const ShieldSite g_shield_vars[SHIELD_SITES] = {
    {"st1", 0x0DB8, 0x3086, 6, 0x0000, 0x0000, nullptr},
    {"st2", 0x0C5E, 0x0D48, 4, 0x030F, 0x04FE, f_st2_030F_04FE},
    {"st22", 0x0C60, 0x0D46, 4, 0x02F6, 0x0539, f_st22_02F6_0539},
    {"st3", 0x0D96, 0x0D4C, 4, 0x0835, 0x0668, f_st3_0835_0668},
    {"st32", 0x0C5A, 0x0D48, 4, 0x031C, 0x067E, f_st32_031C_067E},
    {"st4", 0x0C46, 0x0D48, 4, 0x02B1, 0x065E, f_st4_02B1_065E},
    {"st42", 0x0C48, 0x0D48, 4, 0x02C1, 0x0654, f_st42_02C1_0654},
    {"st5", 0x0B8C, 0x09CE, 4, 0x02D7, 0x0428, f_st5_02D7_0428},
    {"st6", 0x0C06, 0x0D4E, 4, 0x02E4, 0x053C, f_st6_02E4_053C},
    {"st62", 0x0C30, 0x0D4E, 4, 0x02BB, 0x0537, f_st62_02BB_0537},
    {"st63", 0x0C14, 0x0D50, 4, 0x02F9, 0x0560, f_st63_02F9_0560},
};

const FrameSyncSite g_frame_sync[FRAME_SYNC_SITES] = {
    {"st2", 0x030F, 0x00E2, 0x0110, 0x0082, f_st2_030F_00E2},
    {"st22", 0x02F6, 0x00EA, 0x00FB, 0x0082, f_st22_02F6_00EA},
    {"st3", 0x0835, 0x00E8, 0x0113, 0x00AC, f_st3_0835_00E8},
    {"st32", 0x031C, 0x00E8, 0x0110, 0x0082, f_st32_031C_00E8},
    {"st4", 0x02B1, 0x00E8, 0x010A, 0x0082, f_st4_02B1_00E8},
    {"st42", 0x02C1, 0x00F0, 0x0144, 0x0082, f_st42_02C1_00F0},
};

const ShieldSite *g_shield_site;
uint16_t g_shield_dgroup;
const FrameSyncSite *g_frame_sync_site;

// ---- Infinite shield ---------------------------------------------------------------

void do2_infinite_shield() {
    const ShieldSite *s = g_shield_site;
    if (!s) return;
    const uint16_t far_seg = mem_rd16(rt_seg(g_shield_dgroup), s->segment_word);
    if (far_seg == 0) return;  // the stage has not set up its far data yet
    // Written only when it differs: every guest write counts as activity for
    // the idle detector, so a stage with the cheat on can still sleep
    // between frames.
    if (s->routine) {
        if (mem_rd16(far_seg, s->shield_offset) != (uint8_t)s->full_value)
            mem_wr16(far_seg, s->shield_offset, (uint8_t)s->full_value);
    } else {
        if (mem_rd8(far_seg, s->shield_offset) != (uint8_t)s->full_value)
            mem_wr8(far_seg, s->shield_offset, (uint8_t)s->full_value);
    }
}

// A hook without its site would return without removing anything; stop
// instead.
[[noreturn]] static void no_site(const char *hook) {
    std::fprintf(stderr, "do2: %s: no site for the running program\n", hook);
    std::abort();
}

void shield_boom(CpuContext *c) {
    const ShieldSite *s = g_shield_site;
    if (!s || !s->routine) no_site("shield_boom");
    if (cheat_is_infinite_shield()) {
        do2_infinite_shield();
        c->SP = (uint16_t)(c->SP + 4);  // back to the main loop at once
        return;
    }
    s->routine(c);
}

// ---- Frame pacing ------------------------------------------------------------------
//
// g_frame_flag is the stage's g_tick_flag (TickVars + 0Ah): its tick handler
// clears it on every tick, and this wait sets it before each frame.

void frame_sync_wait(CpuContext *c) {
    const FrameSyncSite *s = g_frame_sync_site;
    if (!s) no_site("frame_sync_wait");
    const uint16_t ret_off = mem_rd16(c->SS, c->SP);
    const uint16_t ret_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
    if (rt_image_linear(ret_seg, ret_off) == s->expected_return && c->IF) {
        const uint64_t start = platform_now_us();
        while (mem_rd8(c->DS, s->flag_offset) != 0) {
            if ((platform_now_us() - start) / 64 > FRAME_SYNC_LIMIT_64US) break;
            rt_poll_slow(c, 0);
        }
        mem_wr8(c->DS, s->flag_offset, 1);
    }
    s->routine(c);
}

// ---- Registration ------------------------------------------------------------------

// The replacements of routines that cannot run as translated code.
struct ReplacementRow {
    const char *program;
    uint16_t seg, off;
    FarFn fn;
    const char *name;
};

static const ReplacementRow k_replacements[] = {
    {"st1", 0x0891, 0x0008, st1_trig_tables, "st1_trig_tables"},
    {"jex2b", 0x014F, 0x00A6, jex2b_trig_tables, "jex2b_trig_tables"},
    {"jex2b", 0x129B, 0x2EDD, jex2b_setvideomode, "jex2b_setvideomode"},
    {"jex2b", 0x061A, 0x00E4, jex2b_jsys, "jex2b_jsys"},
};

void do2_register_patches(const char *program) {
    g_shield_site = nullptr;
    cheat_do2 = 1;
    cheat_shield_fn = do2_infinite_shield;
    const ModuleInfo *m = do2_module_find(program);
    for (const ShieldSite &s : g_shield_vars) {
        if (!program || !m || std::strcmp(s.program, program) != 0) continue;
        g_shield_site = &s;
        g_shield_dgroup = m->dgroup;
        if (s.routine) far_register(s.routine_seg, s.routine_off, shield_boom, "shield_boom");
    }
    g_frame_sync_site = nullptr;
    for (const FrameSyncSite &s : g_frame_sync) {
        if (!program || std::strcmp(s.program, program) != 0) continue;
        g_frame_sync_site = &s;
        far_register(s.routine_seg, s.routine_off, frame_sync_wait, "frame_sync_wait");
    }
    for (const ReplacementRow &r : k_replacements)
        if (program && std::strcmp(r.program, program) == 0) far_register(r.seg, r.off, r.fn, r.name);
}
