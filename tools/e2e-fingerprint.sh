#!/bin/sh
# Runs every end-to-end test case of a build with DO2_E2E_KEEP set, so that
# each port run leaves in OUT its exit status, its standard error and every
# file it left in the test's folder and HOME, with a listing of their kinds,
# modes, groups and access control lists (see tests/support/port_run_keep.h).
# Two builds are the same for the game when their folders compare equal:
#   tools/e2e-fingerprint.sh build/before /tmp/before
#   tools/e2e-fingerprint.sh build/after /tmp/after
#   diff -r /tmp/before /tmp/after
# The cases are the suites of tests/e2e; JOBS (default 8) runs them side by
# side. The test results themselves are printed as CTest prints them.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR OUT_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
suites=$(grep -ohE '^TEST(_P|_F)?\(\w+' "$here"/tests/e2e/*_test.cpp | sed -E 's/.*\(//' | sort -u | paste -sd'|' -)
DO2_E2E_KEEP="$out" ctest --test-dir "$build" -j "${JOBS:-8}" --timeout 900 -R "(^|/)($suites)\." --output-on-failure
