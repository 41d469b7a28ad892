// The rows of the FM driver's copy list as data: one record per program, for
// the code that looks a program's driver up by name (the copy tests).
#define FM_THUNK_opl_write(prog, seg, off, ...) {#prog, __VA_ARGS__},
#include "translated/fm/fm_driver.h"

const FmNamedProgram g_fm_programs[] = {
#include "translated/fm/fm_driver.inc"
    {nullptr, {}},
};
#undef RECOMP_COPY

const FmProgram *fm_find_program(const char *name) {
    for (const FmNamedProgram *r = g_fm_programs; r->name; ++r)
        if (std::strcmp(r->name, name) == 0) return &r->p;
    return nullptr;
}
