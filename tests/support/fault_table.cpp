/*
 * Picks the calls of a clean run to fail by comparing each call's site with all the others.
 */
#include "tests/support/fault_table.h"

#include <cstddef>

std::vector<long> calls_to_fail(const std::vector<unsigned long long> &sites, bool every) {
    std::vector<long> out;
    for (size_t n = 0; n < sites.size(); ++n) {
        bool first = true, last = true;
        for (size_t m = 0; m < sites.size() && !every && (first || last); ++m) {
            if (m < n && sites[m] == sites[n]) first = false;
            if (m > n && sites[m] == sites[n]) last = false;
        }
        // Sites 7, 7, 7, 9 give 1, 3, 4; call 2 is neither first nor last.
        if (every || first || last) out.push_back((long)n + 1);
    }
    return out;
}
