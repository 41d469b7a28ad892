// A scene or menu program on the guest harness: its C-library bindings
// answered by the real shims on a game folder "game" the test writes, its
// translated functions registered (recording fakes the test registers first
// win), DS = SS = its DGROUP, and every far call logged with its callee and
// return address.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"

struct SceneEnvCall {
    std::string callee;  // the C-library routine's name, else f_<prog>_SSSS_OOOO
    uint16_t ret_seg, ret_off;
    uint16_t args[10];   // the words above the return address
};

inline std::vector<SceneEnvCall> g_scene_calls;
inline const char *g_scene_prog;
inline uint16_t g_scene_crt;

inline void scene_log(CpuContext *c, uint16_t rel_seg, uint16_t off, const char *) {
    SceneEnvCall k{"", mem_rd16(c->SS, (uint16_t)(c->SP + 2)), mem_rd16(c->SS, c->SP), {}};
    if (k.ret_seg == rt_seg(GH_CALLER_SEG) && k.ret_off == GH_CALLER_OFF) return;
    for (int i = 0; i < 10; ++i) k.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    if (rel_seg == g_scene_crt)
        for (const ShimRef *r = do2_module_find(g_scene_prog)->shims; r->name; ++r)
            if (r->offset == off) k.callee = r->name;
    if (k.callee.empty()) k.callee = gh_function_name(g_scene_prog, rel_seg, off);
    g_scene_calls.push_back(k);
}

// Step 1 of a test: a fresh machine with the game folder and the C library.
// Fakes go in after this, then scene_register.
inline void scene_machine(CpuContext *c, const char *prog) {
    gh_reset(c);
    g_scene_calls.clear();
    g_scene_prog = prog;
    heap_init(0x3000, 0x8000);
    make_dir("game");
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    const ModuleInfo *mod = do2_module_find(prog);
    ASSERT_NE(mod, nullptr);
    g_scene_crt = mod->crt_seg;
    c->DS = c->SS = c->ES = rt_seg(mod->dgroup);
    c->SP = GH_STACK_TOP;
}

// Step 2: the shims and the program's translated functions behind the fakes.
inline void scene_register(CpuContext *c, const char *prog) {
    const ModuleInfo *mod = do2_module_find(prog);
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register(prog);
    rt_call_log = scene_log;
    (void)c;
}

inline void scene_put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

inline std::string scene_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint8_t b; (b = mem_rd8(seg, (uint16_t)(off + s.size()))) != 0 && s.size() < 4096;) s += (char)b;
    return s;
}

// The callee names of the log, in order.
inline std::vector<std::string> scene_callees() {
    std::vector<std::string> v;
    for (const SceneEnvCall &k : g_scene_calls) v.push_back(k.callee);
    return v;
}
