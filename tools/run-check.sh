#!/usr/bin/env bash
# One run of tools/test.sh's ThreadSanitizer or fuzz loop, in the current
# folder, with all that the run prints (both streams) kept in LOG:
#
#   run-check.sh tsan BINARY CASE LOG       one GoogleTest case of BINARY under ThreadSanitizer
#   run-check.sh fuzz FUZZER CORPUS LOG S   FUZZER for S seconds on CORPUS under AddressSanitizer
#
# A run that passes says so in one line; one that does not shows all that it
# printed, says why on standard error and ends with a failing status (the
# fuzzer's own where it found a fault). A target that could not be run (one
# missing, one that is no executable file, one the system could not start or
# one that refused its flags) is said as such, never as a fault it found.
set -euo pipefail

# Why PROGRAM cannot be started at all, or nothing where it can.
unstartable() {
  local program=$1
  if [ ! -e "$program" ]; then
    echo "there is no $program"
  elif [ -d "$program" ]; then
    echo "$program is a folder"
  elif [ ! -x "$program" ]; then
    echo "$program is not executable"
  fi
}

# Why a run that ended with STATUS, having printed LOG, could not be run,
# or nothing where it ran: the shell's statuses for a program it could not
# start (126) or find (127, as the loader ends one whose libraries are
# missing), or a refusal of its flags before it began (BEGUN: a line that
# the program prints once it has taken them).
refused() {
  local program=$1 status=$2 log=$3 begun=$4
  if [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
    echo "$program could not be started (status $status)"
  elif [ "$status" -ne 0 ] && ! grep -qE -- "$begun" "$log" &&
      grep -qiE '(unknown|unrecogni[sz]ed|invalid|illegal)( [a-z-]+)* (flag|option|argument)' "$log"; then
    echo "$program refused its flags (status $status)"
  fi
}

# The case passed only where its run ended with status 0 and gtest's OK line
# names this very case: the filter's own line, or a case whose name begins
# with this one, names it too.
tsan_case() {
  local binary=$1 name=$2 log=$3 status=0 why
  why=$(unstartable "$binary")
  if [ -n "$why" ]; then
    : >"$log"
    echo "ThreadSanitizer: $name could not be run: $why" >&2
    return 1
  fi
  TSAN_OPTIONS=halt_on_error=1 "$binary" --gtest_filter="$name" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] &&
      sed -nE 's/^\[       OK \] (.*) \([0-9]+ ms\)$/\1/p' "$log" | grep -xF -- "$name" >/dev/null; then
    echo "ThreadSanitizer: $name passed"
    return 0
  fi
  cat "$log"
  why=$(refused "$binary" "$status" "$log" '^\[==========\] Running ')
  if [ -n "$why" ]; then
    echo "ThreadSanitizer: $name could not be run: $why; its output is kept in $log" >&2
    return 1
  fi
  if ! grep -q '^\[==========\] Running ' "$log" && [ "$status" -ne 0 ]; then
    # Ended before gtest began, as ThreadSanitizer's own start can.
    why=": $binary ended before it ran any case (status $status)"
  # A filter that finds no case runs none and ends PASSED with status 0.
  elif ! grep -qxF -- "[ RUN      ] $name" "$log"; then
    why=": the filter found no such case"
  elif [ "$status" -ne 0 ]; then
    why=" (status $status)"
  else
    why=": its run ended without saying it passed"
  fi
  echo "ThreadSanitizer: $name did not pass$why; its output is kept in $log" >&2
  return 1
}

# libFuzzer prints everything on standard error: its count of runs, and a
# fault's report with where it saved the input (in the current folder).
# Once it has taken its flags it says its seed.
fuzz_run() {
  local fuzzer=$1 corpus=$2 log=$3 seconds=$4 status=0 name done_line why
  name=$(basename "$fuzzer")
  echo "fuzzing $name"
  why=$(unstartable "$fuzzer")
  if [ -n "$why" ]; then
    : >"$log"
    echo "fuzzing $name could not be run: $why" >&2
    return 1
  fi
  ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" >"$log" 2>&1 ||
    status=$?
  if [ "$status" -eq 0 ]; then
    done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
    echo "  ${done_line:-the run ended without saying how many inputs it tried}: nothing found"
    return 0
  fi
  cat "$log"
  why=$(refused "$fuzzer" "$status" "$log" '^INFO: Seed: ')
  if [ -n "$why" ]; then
    echo "fuzzing $name could not be run: $why; its output is kept in $log" >&2
  else
    echo "fuzzing $name found a fault (status $status); its output is kept in $log" >&2
  fi
  return "$status"
}

case "${1:-}/$#" in
  tsan/4) tsan_case "$2" "$3" "$4" ;;
  fuzz/5) fuzz_run "$2" "$3" "$4" "$5" ;;
  *)
    echo "usage: $0 tsan BINARY CASE LOG | fuzz FUZZER CORPUS LOG SECONDS" >&2
    exit 2
    ;;
esac
