// DO2_E2E_KEEP names a folder that receives, per run, what the run left for
// a user to see: its exit status, its route lines ("do2: exec ..." on
// standard error), and every picture file and JM.REF under the test's
// folder, in <folder>/<suite>.<test>/run<N>. Two builds' folders compare
// with diff -r (tools/e2e-fingerprint.sh).
#pragma once

#include "tests/support/port_run.h"

void port_run_keep(const PortRunResult &r);
