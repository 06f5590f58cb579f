#!/usr/bin/env bash
# Installs what is missing, then makes three builds and runs their tests: a
# normal build, one under AddressSanitizer and UndefinedBehaviorSanitizer, and
# one of the fuzz targets (clang, libFuzzer), each run for a short session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
jobs="$(nproc)"

run_suite() {
    local dir="$1"; shift
    cmake -S "$here" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== Normal build =="
run_suite "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
run_suite "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLUMAVOX_SANITIZE=ON

echo "== Fuzzing (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) =="
run_suite "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVOX_FUZZ=ON -DLUMAVOX_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++
