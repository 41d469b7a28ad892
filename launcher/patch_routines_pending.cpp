// Link-time stand-ins for the stage routines of patch_routines.inc while
// their translations are not in the tree. Each is a weak definition that
// stops with the untranslated-code report at the routine's image address;
// the translated function, once linked in, replaces it without any edit here.
#include "translated/recomp.h"

#define PATCH_ROUTINE(prog, seg, off)                                 \
    __attribute__((weak)) void f_##prog##_##seg##_##off(CpuContext *c) { \
        rt_untranslated(c, 0x##seg##u * 16u + 0x##off##u);            \
    }
#include "launcher/patch_routines.inc"
#undef PATCH_ROUTINE
