// Registration report: per program, how many translated functions register
// in the far-call table against the number the complete program has, and the
// totals. Progress of the translation is measured with it. Below the table it
// says why the functions it misses are missing.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/far.h"
#include "translated/framework/recomp_family.h"

// The code-entry program's routines whose steps are not known, only what
// they call (translated/GLOSSARY.md, "Routines without a translation"): no
// route of the game starts that program, so nothing translates them.
struct UnknownRoutine {
    uint16_t seg, off;
};
const char k_unknown_program[] = "pwd";
const UnknownRoutine k_unknown_routines[] = {
    {0x0000, 0x0000}, {0x0000, 0x04AD}, {0x0000, 0x0549}, {0x0000, 0x05D3}, {0x0000, 0x0721}, {0x0000, 0x0A6C},
    {0x0000, 0x0B00}, {0x0000, 0x0B6D}, {0x0000, 0x0BF5}, {0x0000, 0x0D92}, {0x00E9, 0x0006}, {0x00E9, 0x00E7},
};

static int count_registered() {
    int n = 0;
    for (int i = 0; i < FAR_SLOTS; ++i)
        if (g_far[i].key != FAR_EMPTY) ++n;
    return n;
}

// How many of the routines above the program's registration leaves out; call
// it with the program registered.
static int count_unknown_missing() {
    int n = 0;
    for (const UnknownRoutine &r : k_unknown_routines)
        if (!far_find_key(r.seg * 16u + r.off)) ++n;
    return n;
}

int main() {
    int total = 0, expected = 0, unknown = 0;
    std::printf("%-8s %10s %10s %10s\n", "program", "registered", "expected", "missing");
    for (const RecompProgram *p = g_recomp_programs; p->name; ++p) {
        far_reset();
        p->register_fn();
        int n = count_registered();
        if (std::strcmp(p->name, k_unknown_program) == 0) unknown = count_unknown_missing();
        std::printf("%-8s %10d %10u %10d\n", p->name, n, (unsigned)p->expected, (int)p->expected - n);
        total += n;
        expected += p->expected;
    }
    const int missing = expected - total;
    std::printf("%-8s %10d %10d %10d\n", "total", total, expected, missing);
    if (missing > 0) {
        std::printf("\nOf the %d functions missing, %d are routines of the code-entry program (%s) whose steps\n"
                    "are not known; no route of the game starts that program. The other %d are counted in\n"
                    "their program's function count, but no call, copy or callee table names them, so\n"
                    "nothing translates them and nothing the game runs reaches them.\n"
                    "translated/GLOSSARY.md, \"Routines without a translation\", lists the code-entry\n"
                    "program's and counts the others per program.\n",
                    missing, unknown, k_unknown_program, missing - unknown);
    }
    return 0;
}
