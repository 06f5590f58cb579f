# The web build: the machine compiled with emscripten into build-web/, the
# player and its page gathered in build-web/site/ and packed into
# build-web/lumavox-web-VERSION.zip, and its tests. Usage: source
# scripts/web.sh; build_web or test_web (needs scripts/deps.sh sourced, and
# `here` the repository's folder).

# Debian's emscripten finds its Node modules (acorn) only here.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

build_web() {
    ensure_packages "${WEB_PACKAGES[@]}"
    emcmake cmake -S "$here" -B "$here/build-web" -DCMAKE_BUILD_TYPE=Release -DLUMAVOX_TESTS=OFF >/dev/null
    cmake --build "$here/build-web" -j "$(nproc)" --target all lumavox-web-zip
}

# The npm packages the web tests and the speed comparison use, as locked.
install_web_test_packages() {
    ensure_npm
    (cd "$here/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
}

# Builds the page and runs its tests: in Node (the WebAssembly against the
# native benchmark, which the normal build in build/ makes with its ROMs)
# and in Chromium. The runner's summary closes the output.
test_web() {
    build_web
    install_web_test_packages
    ensure_packages "${BUILD_PACKAGES[@]}"
    cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVOX_TESTS=ON >/dev/null
    cmake --build "$here/build" -j "$(nproc)" --target lumavox-bench lumavox rom_demo rom_busy_machine rom_e2e_pad rom_cart_ram rom_zapper
    (cd "$here/tests/web" && node --test wasm.test.mjs page.test.mjs player.test.mjs)
}
