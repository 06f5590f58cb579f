#!/usr/bin/env bash
# Installs what is missing, then makes three builds and runs their tests: a
# normal build, one under AddressSanitizer and UndefinedBehaviorSanitizer, and
# one of the fuzz targets (clang, libFuzzer), each run for a short session;
# then the web build, tested in Node and in Chromium.
#
#   ./test.sh [unit|e2e|sanitize|fuzz|web|package]
#
# One part runs alone: the normal build's unit tests, its end-to-end tests,
# the sanitizer build's tests, the fuzz targets, the web build's tests, or
# the Debian package's test (made from the normal build, installed into a
# scratch root). Without one, all of them (the normal build's tests include
# the package's).
set -euo pipefail
part="${1:-all}"
case "$part" in
    all|unit|e2e|sanitize|fuzz|web|package) ;;
    *) echo "usage: $0 [unit|e2e|sanitize|fuzz|web|package]" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
ensure_packages "${PACKAGE_PACKAGES[@]}"
jobs="$(nproc)"

# run_suite DIR CTEST_FILTER... -- CMAKE_OPTIONS...
run_suite() {
    local dir="$1"; shift
    local filter=()
    while [ "$1" != "--" ]; do filter+=("$1"); shift; done
    shift
    cmake -S "$here" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "${filter[@]}")
}

normal=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$part" in
    all)
        echo "== Normal build =="
        run_suite "$here/build" -- "${normal[@]}" ;;
    unit)
        echo "== Normal build: unit tests =="
        run_suite "$here/build" -E '^e2e\.' -- "${normal[@]}" ;;
    e2e)
        echo "== Normal build: end-to-end tests =="
        run_suite "$here/build" -R '^e2e\.' -- "${normal[@]}" ;;
    package)
        echo "== Normal build: the Debian package =="
        run_suite "$here/build" -R '^package\.' -- "${normal[@]}" ;;
esac

if [ "$part" = all ] || [ "$part" = sanitize ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    run_suite "$here/build-asan" -- -DCMAKE_BUILD_TYPE=Debug -DLUMAVOX_SANITIZE=ON
fi

if [ "$part" = all ] || [ "$part" = fuzz ]; then
    echo "== Fuzzing (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) =="
    run_suite "$here/build-fuzz" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVOX_FUZZ=ON -DLUMAVOX_TESTS=OFF \
        -DCMAKE_CXX_COMPILER=clang++
fi

if [ "$part" = all ] || [ "$part" = web ]; then
    echo "== Web build (emscripten), tested in Node and Chromium =="
    source "$here/scripts/web.sh"
    test_web
fi
