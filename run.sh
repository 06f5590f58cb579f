#!/usr/bin/env bash
# Installs what is missing, builds lumavox (Release, optimised with a profile
# of the benchmark) and starts it on ROM, or on the bundled demo when no ROM
# is given.
#   ./run.sh --web  builds the web player and its page into build-web/site/
#                   (and its zip, build-web/lumavox-web-VERSION.zip) and
#                   serves the folder on http://127.0.0.1:8000/ until stopped.
#   ./run.sh --package  makes the Debian package lumavox_VERSION_ARCH.deb
#                   here from that Release build, instead of starting it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
if [ "${1:-}" = "--web" ]; then
    source "$here/scripts/web.sh"
    build_web
    exec node "$here/scripts/serve-web.mjs" "$here/build-web/site" 8000
fi
package=false
if [ "${1:-}" = "--package" ]; then
    package=true
    ensure_packages "${PACKAGE_PACKAGES[@]}"
fi
ensure_packages "${BUILD_PACKAGES[@]}"

release=(-DCMAKE_BUILD_TYPE=Release -DLUMAVOX_TESTS=OFF)
jobs="$(nproc)"

# Profile-guided optimisation: an instrumented benchmark in build-pgo plays
# the demo and a test program that keeps every part busy, and build-release
# is compiled with the profile that run wrote. The training runs again only
# when the instrumented benchmark has changed.
build_with_profile() {
    local train="$here/build-pgo"
    local profile="$train/profile"
    cmake -S "$here" -B "$train" "${release[@]}" -DLUMAVOX_PGO=GENERATE -DLUMAVOX_PGO_DIR="$profile" >/dev/null &&
        cmake --build "$train" -j "$jobs" --target lumavox-bench rom_demo rom_busy_machine || return 1
    if [ ! -e "$profile/trained" ] || [ "$train/lumavox-bench" -nt "$profile/trained" ]; then
        rm -rf "$profile" && mkdir -p "$profile" &&
            "$train/lumavox-bench" "$train/roms/demo.nes" 3000 >/dev/null &&
            "$train/lumavox-bench" "$train/roms/busy_machine.nes" 3000 >/dev/null &&
            touch "$profile/trained" || return 1
    fi
    cmake -S "$here" -B "$here/build-release" "${release[@]}" -DLUMAVOX_PGO=USE -DLUMAVOX_PGO_DIR="$profile" \
        >/dev/null && cmake --build "$here/build-release" -j "$jobs"
}

if ! build_with_profile; then
    echo "The profile-guided build failed; building without a profile."
    cmake -S "$here" -B "$here/build-release" "${release[@]}" -DLUMAVOX_PGO=OFF >/dev/null
    cmake --build "$here/build-release" -j "$jobs"
fi

if $package; then
    rm -rf "$here/build-release/package"
    cpack --config "$here/build-release/CPackConfig.cmake" -B "$here/build-release/package"
    deb="$(cd "$here/build-release/package" && ls lumavox_*.deb)"
    mv "$here/build-release/package/$deb" "$here/$deb"
    echo "Made $here/$deb"
    exit 0
fi

rom="${1:-$here/build-release/roms/demo.nes}"
exec "$here/build-release/lumavox" "$rom"
