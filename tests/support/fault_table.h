// The calls a failing-call table makes fail in turn, from the places in the
// code of a clean run's calls (platform_fault_trace).
#pragma once

#include <vector>

// The call numbers (1 for the first) that fail in turn: every one with
// `every`, else the first and the last call each place in the code makes
// (a loop makes the same call for each of its items).
std::vector<long> calls_to_fail(const std::vector<unsigned long long> &sites, bool every);
