// Stubs for code without a translation: the whole body is the fault-3 stop
// at the stub's own image-linear address.
#include "translated/framework/recomp_family.h"

struct StubCopy {
    RecompAt at;
};

static void stub_body(CpuContext *c, const StubCopy *k) { rt_untranslated(c, recomp_image(k->at)); }

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StubCopy, stub_body, prog, seg, off, __VA_ARGS__)
#include "translated/stubs/stubs.inc"
#include "translated/stubs/driver_images.inc"
#undef RECOMP_COPY
