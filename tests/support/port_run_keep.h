// DO2_E2E_KEEP names a folder that receives, per run, everything the run
// left: its exit status, its standard error whole (and its route lines,
// "do2: exec ...", apart), every file below the test's folder (the game
// folder, the output folder, pictures, sound dumps, JM.REF, HI.TAB, whatever
// else is there) and below HOME, and a listing of every entry there with its
// kind, mode, group (its number), access control list (as text, "none" for
// an entry without one) and, for a folder, the default list its new entries
// take, in <folder>/<suite>.<test>/run<N>. The test's folder and
// HOME are named "<place>" and "<home>" in what is kept, as their paths
// change from run to run. Two builds' folders compare with diff -r
// (tools/e2e-fingerprint.sh); a listing or copy that fails fails the test.
#pragma once

#include "tests/support/port_run.h"

void port_run_keep(const PortRunResult &r);

// The next keep is its case's run1 again: every case starts its numbers
// afresh (host_reset), also when the same case runs twice in one process.
void port_run_keep_forget();
