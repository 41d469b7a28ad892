// The prologue's animation player and picture item loader on any file: the
// first input byte picks a copy (bit 0: the picture item loader of the first
// or second program, else the animation player of the third, fourth or first
// program), the rest is the file. The player opens it and applies up to
// eight frames, then closes it; the loader lays out 38 items whose sizes the
// file's last 228 bytes give, as the item set-up reads them; with bit 7 set
// the scene loader reads the file as a scene file of 0 to 38 items (bits
// 2-6), directory and pixels. Every run must
// end, by returning or through the exit hook or a fault report, with the
// stack balanced, and never touch host memory outside the emulated PC.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/framework/recomp_family.h"
#include "tests/translated/anim/anim_figures.h"

namespace {

// The player's copies with a frame routine, from the figures.
const animt::AnimRow *player(uint8_t pick) {
    static const animt::AnimRow *players[std::size(animt::kAnimRows)];
    static size_t count = 0;
    if (count == 0)
        for (const animt::AnimRow &r : animt::kAnimRows)
            if (r.frame) players[count++] = &r;
    return players[pick % count];
}

struct Items {
    const char *prog;
    uint16_t seg, loader, scenes, far_seg, items, wb1, wb2, w_stream, w_wb1, w_width, w_wb2, w_wb1_release, mode, name;
    uint16_t w_wb1_scenes, w_width_scenes, s_mode, s_mode2;
};

const Items kItems[] = {
#define PICTURE_ITEMS(prog, seg, o_alloc, o_loader, o_scenes, o_release, fseg, items, stream, wb1, wb2, ws, w1, ww, w2,  \
                      w1r, mode, name, crt, c1, c2, c3, c4, xs, xo, pal, wpal, am, an, amsg, w1s, wws, sm, smsg, sm2, \
                      ...)                                                                                           \
    {#prog, 0x##seg, 0x##o_loader, 0x##o_scenes, fseg, items, wb1, wb2, ws, w1, ww, w2, w1r, mode, name, w1s, wws, sm, sm2},
#include "tests/translated/loader/figures/picture_items.inc"
};

constexpr uint16_t BODY_SEG = 0x5000, FB_SEG = 0x6000, PAL_SEG = 0x7000, WB2_SEG = 0x8000;
constexpr uint16_t NAME_OFF = 0x0200, STACK_TOP = 0xF800, DGROUP = 0x9000;

jmp_buf g_end;
void end_run(int) { longjmp(g_end, 1); }
void no_poll(CpuContext *, uint32_t) {}

void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

std::string g_folder;

void far_call(CpuContext &c, uint16_t seg, uint16_t off) {
    const uint16_t sp = c.SP;
    rt_call_far(&c, nullptr, seg, off, rt_seg(0x10), 0x0123);
    if (c.SP != sp) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 0x30000) return 0;
    if (g_folder.empty()) {
        char tmpl[] = "/tmp/anim_fuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_folder = tmpl;
    }
    FILE *f = std::fopen((g_folder + "/INPUT.DAT").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    const bool items = data[0] & 1;
    const animt::AnimRow &p = *player((uint8_t)(data[0] >> 1));
    const Items &it = kItems[(data[0] >> 1) % (sizeof kItems / sizeof kItems[0])];
    const char *prog = items ? it.prog : p.prog;

    mem_reset();
    far_reset();
    rt_shadow_reset();
    rt_isr_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = no_poll;
    heap_init(0x3200, 0x4F00);
    if (dos_init(g_folder.c_str()) != 0) std::abort();
    crt_init();
    const ModuleInfo *mod = do2_module_find(prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(prog)->register_fn();

    CpuContext c{};
    c.DS = c.ES = c.SS = DGROUP;
    c.SP = STACK_TOP;
    c.CS = rt_seg(0x10);
    put_str(DGROUP, NAME_OFF, "INPUT.DAT");

    dos_exit_hook = end_run;
    jmp_buf trap;
    rt_trap = &trap;
    if (setjmp(g_end) == 0 && setjmp(trap) == 0) {
        if (items && (data[0] & 0x80)) {
            // A scene file through the scene loader, directory and pixels,
            // with a count of 0 to 38.
            const uint16_t fseg = rt_seg(it.far_seg);
            for (uint16_t w : {it.w_stream, it.w_wb1_scenes, it.w_width_scenes, it.w_wb2}) mem_wr16(DGROUP, w, fseg);
            mem_wr16(fseg, it.wb1, FB_SEG);
            mem_wr16(fseg, it.wb2, WB2_SEG);
            put_str(DGROUP, it.s_mode, "rb");
            put_str(DGROUP, it.s_mode2, "rb");
            c.SP = (uint16_t)(c.SP - 8);
            mem_wr16(c.SS, c.SP, NAME_OFF);
            mem_wr16(c.SS, (uint16_t)(c.SP + 2), DGROUP);
            mem_wr16(c.SS, (uint16_t)(c.SP + 4), (uint16_t)((data[0] >> 2) % 39));
            mem_wr16(c.SS, (uint16_t)(c.SP + 6), 0);
            far_call(c, it.seg, it.scenes);
            c.SP = (uint16_t)(c.SP + 8);
        } else if (items) {
            const uint16_t fseg = rt_seg(it.far_seg);
            for (uint16_t w : {it.w_stream, it.w_wb1, it.w_width, it.w_wb2, it.w_wb1_release}) mem_wr16(DGROUP, w, fseg);
            mem_wr16(fseg, it.wb1, FB_SEG);
            mem_wr16(fseg, it.wb2, WB2_SEG);
            put_str(DGROUP, it.mode, "rb");
            put_str(DGROUP, it.name, "INPUT.DA");
            std::rename((g_folder + "/INPUT.DAT").c_str(), (g_folder + "/INPUT.DA").c_str());
            // The directory: the file's last 228 bytes, as the item set-up reads them.
            const size_t n = size - 1;
            for (size_t i = 0; i < 228 && i < n; ++i) {
                const size_t rec = i / 6, byte = i % 6;
                mem_wr8(fseg, (uint16_t)(it.items + 11 * rec + byte), data[1 + n - (n < 228 ? n : 228) + i]);
            }
            far_call(c, it.seg, it.loader);
        } else {
            const uint16_t fseg = rt_seg(p.far_seg);
            for (uint16_t w : p.w) mem_wr16(DGROUP, w, fseg);
            mem_wr16(fseg, p.v.data, 0);
            mem_wr16(fseg, (uint16_t)(p.v.data + 2), BODY_SEG);
            mem_wr16(fseg, p.v.frame_buffer, 0);
            mem_wr16(fseg, (uint16_t)(p.v.frame_buffer + 2), FB_SEG);
            mem_wr16(fseg, p.v.palette, 0x0100);
            mem_wr16(fseg, (uint16_t)(p.v.palette + 2), PAL_SEG);
            c.SP = (uint16_t)(c.SP - 4);
            mem_wr16(c.SS, c.SP, NAME_OFF);
            mem_wr16(c.SS, (uint16_t)(c.SP + 2), DGROUP);
            far_call(c, p.seg, p.open);
            c.SP = (uint16_t)(c.SP + 4);
            for (int frame = 0; frame < 8; ++frame) far_call(c, p.seg, p.frame);
            far_call(c, p.seg, p.close);
        }
    }
    rt_trap = nullptr;
    dos_exit_hook = nullptr;
    return 0;
}
