// Lookups over the program tables.
#include "runtime/program_tables.h"

#include <strings.h>

#include <cstddef>

const ModuleInfo *do2_module_find(const char *name) {
    if (name == NULL) return NULL;
    for (const ModuleInfo *m = g_do2_modules; m->name != NULL; ++m)
        if (strcasecmp(m->name, name) == 0) return m;  // the process keeps the C locale: ASCII case only
    return NULL;
}
