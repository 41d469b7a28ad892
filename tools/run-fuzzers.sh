#!/usr/bin/env bash
# tools/test.sh's fuzz targets side by side, in the current folder:
#
#   run-fuzzers.sh JOBS SECONDS FUZZER...
#
# Each FUZZER runs for SECONDS as tools/run-check.sh runs it, on its own
# corpus (corpus-NAME here) with its own log (NAME.log here), at most JOBS
# of them at once (each libFuzzer run is one process). What each run says
# comes out once it has ended, in the order the targets are given: the
# first target in that order whose run fails shows its output as
# run-check.sh shows it, and the script ends with its status, once the
# runs already going have ended (each within its SECONDS); no run starts
# after that.
set -euo pipefail
if [ $# -lt 3 ] || ! [ "$1" -ge 1 ] 2>/dev/null; then
  echo "usage: $0 JOBS SECONDS FUZZER..." >&2
  exit 2
fi
check="$(cd "$(dirname "$0")" && pwd)/run-check.sh"
jobs=$1 seconds=$2
shift 2
fuzzers=("$@")
said=$(mktemp -d)
trap 'rm -rf "$said"' EXIT
# Each run, once ended, writes its number and status to this pipe, which the
# script holds open for reading and writing, so that a read waits for the
# next run to end and never meets the pipe's end.
mkfifo "$said/ended"
exec 3<>"$said/ended"

pids=() statuses=()
start() {
  local at=$1 name
  name=$(basename "${fuzzers[at]}")
  mkdir -p "corpus-$name"
  (
    status=0
    "$check" fuzz "${fuzzers[at]}" "$PWD/corpus-$name" "$PWD/$name.log" "$seconds" >"$said/$at.out" \
      2>"$said/$at.err" 3>&- || status=$?
    echo "$at $status" >&3
  ) &
  pids[at]=$!
}

next=0 running=0 shown=0 failed=0
while [ "$shown" -lt "${#fuzzers[@]}" ]; do
  while [ "$failed" -eq 0 ] && [ "$running" -lt "$jobs" ] && [ "$next" -lt "${#fuzzers[@]}" ]; do
    start "$next"
    next=$((next + 1)) running=$((running + 1))
  done
  [ "$running" -gt 0 ] || break
  read -r at status <&3
  wait "${pids[at]}" || true
  running=$((running - 1))
  statuses[at]=$status
  # Every run ended in order from the first not yet shown.
  while [ "$failed" -eq 0 ] && [ "$shown" -lt "${#fuzzers[@]}" ] && [ -n "${statuses[shown]:-}" ]; do
    cat "$said/$shown.out"
    cat "$said/$shown.err" >&2
    [ "${statuses[shown]}" -eq 0 ] || failed=${statuses[shown]}
    shown=$((shown + 1))
  done
done
exit "$failed"
