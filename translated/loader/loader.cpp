#include "translated/loader/loader.h"

#include <cstdio>
#include <cstdlib>

#include "machine/crt_shim.h"
#include "machine/dos_int.h"

void loader_stop(uint16_t name_seg, uint16_t name_off, const char *cause) {
    char name[64];
    int i = 0;
    for (; i < (int)sizeof name - 1; ++i) {
        name[i] = (char)mem_rd8(name_seg, (uint16_t)(name_off + i));
        if (!name[i]) break;
    }
    name[i] = 0;
    std::fprintf(stderr, "do2: %s: %s; the program stops\n", name, cause);
    std::fflush(stderr);
    if (dos_exit_hook) dos_exit_hook(1);
    std::exit(1);
}

void loader_require_block(uint16_t seg, uint16_t off, uint32_t bytes, const char *writer) {
    if (bytes != 0) crt_require_dest((uint32_t)seg << 16 | off, writer);
}
