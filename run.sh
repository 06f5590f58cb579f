#!/usr/bin/env bash
# Installs what is missing, builds lumavox (Release) and starts it on ROM,
# or on the bundled demo when no ROM is given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DLUMAVOX_TESTS=OFF >/dev/null
cmake --build "$here/build-release" -j "$(nproc)"

rom="${1:-$here/build-release/roms/demo.nes}"
exec "$here/build-release/lumavox" "$rom"
