// Registration of the translated functions: one table of rows generated from
// every family's copy list, walked per program by recomp_register_<prog>().
#include "translated/framework/recomp_decls.h"

#include <cstring>

// Expands the families' copy lists into one null-ended table, which each program's generated
// function scans for its own name, handing matching rows to far_register_flags. A second table
// pairs program names with those functions, so a lookup by name yields the function to call.
const RecompRow g_recomp_rows[] = {
#define RECOMP_COPY RECOMP_ROW
#include "translated/framework/families.inc"
#undef RECOMP_COPY
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

void recomp_register_rows(const RecompRow *rows, const char *program) {
    for (const RecompRow *r = rows; r->program; ++r)
        if (std::strcmp(r->program, program) == 0) far_register_flags(r->seg, r->off, r->fn, r->name, r->flags);
}

#define DO2_PROGRAM(name, count) \
    void recomp_register_##name() { recomp_register_rows(g_recomp_rows, #name); }
#include "runtime/program_tables_list.inc"
#undef DO2_PROGRAM

const RecompProgram g_recomp_programs[] = {
#define DO2_PROGRAM(name, count) {#name, recomp_register_##name, count},
#include "runtime/program_tables_list.inc"
#undef DO2_PROGRAM
    {nullptr, nullptr, 0},
};

const RecompProgram *g_recomp_registry = g_recomp_programs;

const RecompProgram *recomp_find_program(const char *name) {
    if (!name) return nullptr;
    // A null registry pointer counts as an empty list, and the first row with an equal name wins.
    for (const RecompProgram *p = g_recomp_registry; p && p->name; ++p)
        if (std::strcmp(p->name, name) == 0) return p;
    return nullptr;
}
