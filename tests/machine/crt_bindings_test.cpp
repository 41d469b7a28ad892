// Every C-library routine the 27 programs bind lands on a built shim.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"

namespace {

// Pairs a routine's name with the shim that a lookup of that name has to return. Names are
// compared as text and shims by address, so a name registered with the wrong shim fails even when
// both shims exist.
struct Binding {
    const char *name;
    FarFn fn;
};

// The library name of every shim, as the programs' lists spell it.
const Binding kBindings[] = {
    {"exit", s_exit},           {"fclose", s_fclose},         {"fopen", s_fopen},
    {"fread", s_fread},         {"fwrite", s_fwrite},         {"puts", s_puts},
    {"_fmalloc", s_fmalloc},    {"_ffree", s_ffree},          {"_fmsize", s_fmsize},
    {"_fstrcpy", s_fstrcpy},    {"_fstrlen", s_fstrlen},      {"fseek", s_fseek},
    {"sprintf", s_sprintf},     {"inp", s_inp},               {"outp", s_outp},
    {"_fmemmove", s_fmemmove},  {"_fmemset", s_fmemset},      {"abs", s_abs},
    {"rand", s_rand},           {"srand", s_srand},           {"_dos_allocmem", s_dos_allocmem},
    {"_dos_freemem", s_dos_freemem}, {"_chain_intr", s_chain_intr}, {"_dos_getvect", s_getvect},
    {"_dos_setvect", s_setvect}, {"_dos_findfirst", s_findfirst}, {"_disable", s_disable},
    {"_enable", s_enable},      {"_aFldiv", s_ldiv},          {"_aFlmul", s_lmul},
    {"_aFlrem", s_lrem},        {"_aFulrem", s_ulrem},        {"_aFlshl", s_lshl},
    {"_aFlshr", s_lshr},        {"_fmemcpy", s_fmemcpy},      {"printf", s_printf},
    {"execl", s_execl},         {"rewind", s_rewind},         {"_dos_open", s_dos_open},
    {"_dos_close", s_dos_close}, {"open", s_open},            {"read", s_read},
    {"atol", s_atol},           {"time", s_time},             {"itoa", s_itoa},
    {"ltoa", s_ltoa},           {"getch", s_getch},           {"_nop_hook", s_nop},
};

TEST(CrtBindings, EveryNameFindsItsOwnShim) {
    for (const Binding &b : kBindings) EXPECT_EQ(crt_shim_lookup(b.name), b.fn) << b.name;
}

TEST(CrtBindings, TheProgramsBindFortySixRoutinesAllBuilt) {
    // A routine bound by several programs enters the set once, so the size below counts distinct
    // routines and not references. Both the module list and a module's shim list end at an entry
    // whose name is null.
    std::set<std::string> bound;
    for (const ModuleInfo *m = g_do2_modules; m->name; ++m)
        for (const ShimRef *r = m->shims; r->name; ++r) bound.insert(r->name);
    // kBindings has 48 names. With printf and _dos_findfirst unbound and each bound name required
    // to be in that table, a size of 46 means the programs bind exactly the other 46.
    EXPECT_EQ(bound.size(), 46u);
    EXPECT_EQ(bound.count("printf"), 0u);
    EXPECT_EQ(bound.count("_dos_findfirst"), 0u);
    for (const std::string &name : bound) {
        const Binding *found = nullptr;
        for (const Binding &b : kBindings)
            if (name == b.name) found = &b;
        // Stops the test on a name without a table entry, because the next line reads through
        // found.
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(crt_shim_lookup(name.c_str()), found->fn) << name;
    }
}

}  // namespace
