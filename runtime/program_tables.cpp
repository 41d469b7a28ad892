// Lookups over the program tables.
#include "runtime/program_tables.h"

#include <cstddef>

namespace {

char ascii_lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch; }

bool same_ignoring_case(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

}  // namespace

const ModuleInfo *do2_module_find(const char *name) {
    if (name == NULL) return NULL;
    for (const ModuleInfo *m = g_do2_modules; m->name != NULL; ++m)
        if (same_ignoring_case(m->name, name)) return m;
    return NULL;
}
