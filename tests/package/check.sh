#!/usr/bin/env bash
# The Debian package, installed with dpkg into a scratch root: its name and
# version, its computed Depends, where each file is, the installed program's
# --version and a headless run of the installed demo, the installed core's
# version through the libretro API, the desktop entry and the metainfo as
# their validators see them, the manual pages as man shows them, and lintian;
# then the build installed with cmake --install under a prefix of its own.
#   check.sh BUILD_DIR LIBRETRO_HOST [DEB]
# Without DEB, the package is made from BUILD_DIR with cpack first. Exits 77
# (skipped) when Debian's packaging tools are not installed.
set -euo pipefail
build="$1"
host="$2"
deb="${3:-}"

for tool in dpkg dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli man identify; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (./test.sh package installs it)"
        exit 77
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if [ -z "$deb" ]; then
    cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; echo "FAIL: cpack did not make the package"; exit 1; }
    deb="$(ls "$work"/package/lumavox_*.deb)"
fi

version="$(dpkg-deb -f "$deb" Version)"
arch="$(dpkg --print-architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
[ "$(basename "$deb")" = "lumavox_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"

# Depends are dpkg-shlibdeps's: each library the programs link, with its version.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libc6 libsdl2 libpng16 libzstd1 libstdc++6; do
    grep -q "$library[-a-z0-9.]* (>= " <<<"$depends" || fail "Depends names no $library with a version"
done

# dpkg installs it into a root of its own, with a database of its own; the
# libraries it depends on are the host's, outside that root.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg did not install the package"; }
[ "$(dpkg-query --root="$root" -W -f='${Status}' lumavox 2>/dev/null)" = "install ok installed" ] ||
    fail "dpkg does not list lumavox as installed"

usr="$root/usr"
for file in \
    bin/lumavox bin/lumavox-bench \
    "lib/$multiarch/libretro/lumavox_libretro.so" share/libretro/info/lumavox_libretro.info \
    share/applications/lumavox.desktop share/metainfo/io.github.lumavox.lumavox.metainfo.xml \
    share/icons/hicolor/256x256/apps/lumavox.png share/icons/hicolor/scalable/apps/lumavox.svg \
    share/man/man6/lumavox.6.gz share/man/man6/lumavox-bench.6.gz \
    share/lumavox/demo.nes share/doc/lumavox/copyright share/doc/lumavox/changelog.gz; do
    [ -f "$usr/$file" ] || fail "no /usr/$file"
done

shown="$("$usr/bin/lumavox" --version)" || fail "the installed lumavox --version failed"
[ "$shown" = "lumavox $version" ] || fail "the installed lumavox --version says '$shown', the package $version"
zcat "$usr/share/doc/lumavox/changelog.gz" | head -1 | grep -qF "lumavox ($version)" ||
    fail "the changelog's last entry is not $version"
"$usr/bin/lumavox" --headless --frames 120 "$usr/share/lumavox/demo.nes" >"$work/demo.log" 2>&1 ||
    { cat "$work/demo.log"; fail "the installed lumavox does not play the installed demo"; }
# The core answers retro_get_system_info with the same version.
"$host" "$usr/share/lumavox/demo.nes" 10 "$usr/lib/$multiarch/libretro/lumavox_libretro.so" >"$work/core.log" 2>&1 ||
    { cat "$work/core.log"; fail "the installed core did not run"; }
grep -q "^lumavox  *$version " "$work/core.log" || { cat "$work/core.log"; fail "the core names no version $version"; }
grep -qx 'license = "MIT"' "$usr/share/libretro/info/lumavox_libretro.info" || fail "the core's info file names no MIT licence"
grep -qx "display_version = \"$version\"" "$usr/share/libretro/info/lumavox_libretro.info" ||
    fail "the core's info file names another version"

# The desktop entry opens ROMs with the program; its demo action plays the installed demo.
desktop="$usr/share/applications/lumavox.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
for line in 'Exec=lumavox %f' 'MimeType=application/x-nes-rom;' 'Categories=Game;Emulator;' 'Icon=lumavox'; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry has no line $line"
done
demo="$(sed -n 's/^Exec=lumavox \(\/.*\.nes\)$/\1/p' "$desktop")"
[ "$demo" = /usr/share/lumavox/demo.nes ] && [ -f "$root$demo" ] || fail "the desktop entry's demo is '$demo'"
metainfo="$usr/share/metainfo/io.github.lumavox.lumavox.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli refuses the metainfo"; }
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "the metainfo has no release $version"
[ "$(identify -format %wx%h "$usr/share/icons/hicolor/256x256/apps/lumavox.png")" = 256x256 ] ||
    fail "the icon is not 256x256"

# The manual pages, as man shows them, without a warning.
for page in lumavox lumavox-bench; do
    MANWIDTH=80 man --warnings -l "$usr/share/man/man6/$page.6.gz" >"$work/$page.txt" 2>"$work/$page.warnings" ||
        fail "man cannot show $page(6)"
    [ ! -s "$work/$page.warnings" ] || { cat "$work/$page.warnings"; fail "man warns about $page(6)"; }
    grep -q "lumavox $version" "$work/$page.txt" || fail "$page(6) names no version $version"
done
for section in OPTIONS KEYS COMMANDS "HEADLESS RUNS" "EXIT STATUS" FILES; do
    grep -qx "$section" "$work/lumavox.txt" || fail "lumavox(6) has no section $section"
done
grep -q '/usr/share/lumavox/demo.nes' "$work/lumavox.txt" || fail "lumavox(6) does not say where the demo is"

# cmake --install under another prefix: the core in lib/libretro/, and the
# desktop entry and the manual naming the demo under that prefix.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
[ -f "$prefix/lib/libretro/lumavox_libretro.so" ] || fail "cmake --install put no core in lib/libretro/"
grep -qxF "Exec=lumavox $prefix/share/lumavox/demo.nes" "$prefix/share/applications/lumavox.desktop" ||
    fail "the installed desktop entry does not name the demo under $prefix"
zcat "$prefix/share/man/man6/lumavox.6.gz" | grep -qF "$prefix/share/lumavox/demo.nes" ||
    fail "the installed manual does not name the demo under $prefix"

# lintian: no error; its warnings are shown.
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"

[ "$failures" -eq 0 ] || exit 1
echo "package checked"
