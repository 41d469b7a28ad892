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
  # the filter no longer finds, shows all that its run printed and stops
  # the script (tools/run-check.sh).
  for case in AudioDevice.DummyDeviceRunsTheMixingStep AudioThreads.MainThreadAndCallbackShareOnlyAtomics \
      EnhancedMusicThreads.PlayAndStopWhileTheCallbackRenders; do
    (cd "$tsan" && "$root/tools/run-check.sh" tsan ./audio_tsan "$case" "$tsan/$case.log") || exit
  done
fi

# Each parser of outside input has a libFuzzer target; run each briefly.
if [ "${DO2_SKIP_FUZZ:-0}" != 1 ] && ls "$root"/tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDO2_FUZZ=ON -DDO2_TESTS=OFF -DDO2_BENCH=OFF -DDO2_WERROR=ON >/dev/null
  cmake --build "$root/build/fuzz"
  fuzzers=()
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do fuzzers+=("./tests/fuzz/$(basename "$src" .cpp)"); done
  # As many targets at once as the machine has cores, each for its own
  # time on its own corpus, said in the order of their names: a clean run
  # says how many inputs it tried; the first that found a fault shows all
  # that libFuzzer printed (the report and where it saved the input) and
  # stops the script with its status (tools/run-fuzzers.sh, run-check.sh).
  (cd "$root/build/fuzz" && "$root/tools/run-fuzzers.sh" "$jobs" "${DO2_FUZZ_SECONDS:-30}" "${fuzzers[@]}") || exit
fi
