#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the port need, when
# they are missing. This list is the one place that names them.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  libsdl2-dev libstb-dev libadplug-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox zip unzip vorbis-tools xvfb xauth xdotool x11-apps x11-utils openbox e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
