#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# once in a normal build, once under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/install-deps.sh"

cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/test"
(cd "$root/build/test" && ctest --output-on-failure -j "$jobs" --timeout 300)
if [ -x "$root/build/test/report" ]; then "$root/build/test/report"; fi

if [ "${DO2_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDO2_SANITIZE=ON -DDO2_BENCH=OFF >/dev/null
  cmake --build "$root/build/asan" --target do2_tests
  (cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" --timeout 600)
fi

# Each parser of outside input has a libFuzzer target; run each briefly.
if [ "${DO2_SKIP_FUZZ:-0}" != 1 ] && ls "$root"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDO2_FUZZ=ON -DDO2_TESTS=OFF -DDO2_BENCH=OFF >/dev/null
  cmake --build "$root/build/fuzz"
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    corpus="$root/build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    echo "fuzzing $name"
    (cd "$root/build/fuzz" && ASAN_OPTIONS=detect_leaks=0 "./tests/fuzz/$name" -max_total_time="${DO2_FUZZ_SECONDS:-30}" \
      -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 3)
  done
fi
