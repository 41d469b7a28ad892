// Registration report: per program, how many translated functions register
// in the far-call table against the number the complete program has, and the
// totals. Progress of the translation is measured with it.
#include <cstdio>

#include "runtime/far.h"
#include "translated/framework/recomp_family.h"

static int count_registered() {
    int n = 0;
    for (int i = 0; i < FAR_SLOTS; ++i)
        if (g_far[i].key != FAR_EMPTY) ++n;
    return n;
}

int main() {
    int total = 0, expected = 0;
    std::printf("%-8s %10s %10s\n", "program", "registered", "expected");
    for (const RecompProgram *p = g_recomp_programs; p->name; ++p) {
        far_reset();
        p->register_fn();
        int n = count_registered();
        std::printf("%-8s %10d %10u\n", p->name, n, (unsigned)p->expected);
        total += n;
        expected += p->expected;
    }
    std::printf("%-8s %10d %10d\n", "total", total, expected);
    return 0;
}
