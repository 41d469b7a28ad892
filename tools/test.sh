#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# once in a normal build, once under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/install-deps.sh"
# Every save and import flushes what it writes to the disk; the suite makes
# thousands of them in its temporary folders, which go on a memory file
# system where the machine has one, so that the runs do not wait on the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Every build here turns warnings into errors, so that no change brings one in.
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDO2_WERROR=ON >/dev/null
cmake --build "$root/build/test"
(cd "$root/build/test" && ctest --output-on-failure -j "$jobs" --timeout 300)
if [ -x "$root/build/test/report" ]; then "$root/build/test/report"; fi

if [ "${DO2_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DDO2_SANITIZE=ON -DDO2_BENCH=OFF \
    -DDO2_WERROR=ON >/dev/null
  cmake --build "$root/build/asan" --target do2_tests
  (cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" --timeout 600)
fi

# The main thread and the audio callback thread meet only in the mixer and
# the replacement-music player; their device and thread cases run under
# ThreadSanitizer in a build of just the audio sources, with SDL's dummy
# driver standing in for a sound card.
if [ "${DO2_SKIP_TSAN:-0}" != 1 ]; then
  tsan="$root/build/tsan-audio"
  mkdir -p "$tsan"
  g++ -std=c++17 -O1 -g -Wall -Wextra -Werror -fsanitize=thread -I"$root" $(pkg-config --cflags sdl2) \
    "$root"/machine/audio.cpp "$root"/machine/voice_clip.cpp "$root"/machine/opl_path.cpp \
    "$root"/machine/ports.cpp "$root"/machine/vga.cpp "$root"/runtime/memory.cpp \
    "$root"/machine/enhanced_music.cpp "$root"/machine/platform_read.cpp "$root"/machine/platform_fault.cpp "$root"/machine/platform_text.cpp \
    "$root"/machine/platform_drivers.cpp "$root"/machine/platform_line.cpp \
    "$root"/tests/machine/audio_test.cpp "$root"/tests/machine/enhanced_music_test.cpp \
    "$root"/tests/support/test_main.cpp "$root"/tests/support/host_files.cpp \
    "$root"/tests/support/wav_builder.cpp "$root"/tests/support/bounded_run.cpp \
    "$root"/tests/support/deadline.cpp \
    -lgtest -ladplug -lstb $(pkg-config --libs sdl2) -pthread -o "$tsan/audio_tsan"
  # Each case says its name once it has passed; one that fails, or that
  # the filter no longer finds, shows all that its run printed.
  for case in AudioDevice.DummyDeviceRunsTheMixingStep AudioThreads.MainThreadAndCallbackShareOnlyAtomics \
      EnhancedMusicThreads.PlayAndStopWhileTheCallbackRenders; do
    log="$tsan/$case.log"
    if (cd "$tsan" && TSAN_OPTIONS=halt_on_error=1 ./audio_tsan --gtest_filter="$case" >"$log" 2>&1) &&
        grep -qF "[       OK ] $case " "$log"; then
      echo "ThreadSanitizer: $case passed"
    else
      cat "$log"
      echo "ThreadSanitizer: $case did not pass" >&2
      exit 1
    fi
  done
fi

# Each parser of outside input has a libFuzzer target; run each briefly.
if [ "${DO2_SKIP_FUZZ:-0}" != 1 ] && ls "$root"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDO2_FUZZ=ON -DDO2_TESTS=OFF -DDO2_BENCH=OFF -DDO2_WERROR=ON >/dev/null
  cmake --build "$root/build/fuzz"
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    corpus="$root/build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    log="$root/build/fuzz/$name.log"
    echo "fuzzing $name"
    # A clean run says how many inputs it tried; one that found a fault
    # shows all that libFuzzer printed (the report and where it saved the
    # input) and stops the script with its status.
    if (cd "$root/build/fuzz" && ASAN_OPTIONS=detect_leaks=0 "./tests/fuzz/$name" \
        -max_total_time="${DO2_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 "$corpus" >"$log" 2>&1); then
      done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
      echo "  ${done_line:-the run ended without saying how many inputs it tried}: nothing found"
    else
      status=$?
      cat "$log"
      echo "fuzzing $name found a fault (status $status); its output is kept in $log" >&2
      exit "$status"
    fi
  done
fi
