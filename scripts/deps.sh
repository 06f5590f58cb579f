# Installs the Debian packages a step needs when any of them is missing.
# Usage: source scripts/deps.sh; ensure_packages pkg...
ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Another apt-get (a machine's own updates) may hold the package lock:
    # wait for it, up to ten minutes, instead of failing at once.
    local wait=(-o DPkg::Lock::Timeout=600)
    $sudo apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# libpng-dev: screenshots are written as PNG files; libzstd-dev compresses
# the rewind history; libx11-dev: the window survives the X server's errors;
# liblua5.4-dev runs the Lua scripts.
BUILD_PACKAGES=(build-essential cmake cc65 libsdl2-dev libpng-dev libzstd-dev libx11-dev liblua5.4-dev)
# libclang-rt-dev comes from the same source package as clang and pulls in the
# sanitizer and libFuzzer runtimes of whichever clang version that installs.
# evilwm: a small window manager, for the end-to-end test of fullscreen.
# libx11-dev, libxtst-dev: the latency benchmark presses keys through XTest.
# retroarch-dev has the libretro API's header the core is built with; the
# core's tests play it in retroarch (with python3 scripts), and the
# benchmark host compares it with Debian's Nestopia core (libretro-nestopia).
TEST_PACKAGES=(libgtest-dev xvfb xauth xdotool imagemagick x11-utils clang libclang-rt-dev evilwm libx11-dev
    libxtst-dev retroarch retroarch-dev libretro-nestopia python3)
# The Debian package (./run.sh --package, ./test.sh package): the libretro
# core is built into it (retroarch-dev), CPack finds the programs with file
# and computes the Depends with dpkg-shlibdeps (dpkg-dev); the package's test
# checks it with lintian, the desktop entry with desktop-file-validate, the
# metainfo with appstreamcli (appstream), the manual pages with man (man-db)
# and the icon's size with ImageMagick's identify.
PACKAGE_PACKAGES=(retroarch-dev file dpkg-dev lintian desktop-file-utils appstream man-db imagemagick)
# The web build and its tests: emscripten compiles the machine to
# WebAssembly (and brings Node, which it runs on); the tests drive Debian's
# Chromium and install their npm packages with npm.
WEB_PACKAGES=(cmake cc65 emscripten nodejs chromium)

# npm comes with nodejs from some sources and as Debian's own package otherwise.
ensure_npm() {
    command -v npm >/dev/null || ensure_packages npm
}
