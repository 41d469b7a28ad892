#!/usr/bin/env bash
# Installs what is missing, builds the port and starts it (the launcher window
# unless options say otherwise). Extra arguments go to the port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDO2_TESTS=OFF -DDO2_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target vedadoror2
exec "$root/build/release/vedadoror2" "$@"
