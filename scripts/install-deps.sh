#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any are missing.
# Usage: scripts/install-deps.sh [run|test]
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libsamplerate0-dev libpng-dev libcli11-dev)
if [ "${1:-run}" = test ]; then
  # clang and its compiler-rt (libFuzzer and the sanitizers' runtimes) build
  # the fuzz targets (scripts/fuzz); libxmp and libopenmpt are the other
  # players of the sound benchmark; Xvfb and time run the whole-program tests.
  packages+=(libgtest-dev googletest libbenchmark-dev clang libclang-rt-dev libxmp-dev libopenmpt-dev libx11-dev time
             xvfb)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
