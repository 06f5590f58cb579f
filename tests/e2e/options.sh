#!/usr/bin/env bash
# The command line: --help and --version print and exit 0 without a window,
# an unknown option (or a --turbo-rate it does not take) is named with the
# usage on standard error and exit 2,
# "--" reaches a ROM whose name starts with '-', and a ROM that cannot be
# loaded is reported on standard error as well as in the window.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

# run_plain ARGS...: runs lumavox with no display at all, so a window could
# not open; sets STATUS, OUT and ERR.
run_plain() {
    env -u DISPLAY -u SDL_VIDEODRIVER timeout 60 "$LUMAVOX" "$@" >"$WORK/plain.out" 2>"$WORK/plain.err"
    STATUS=$?
    OUT="$(cat "$WORK/plain.out")"
    ERR="$(cat "$WORK/plain.err")"
}

for option in --help -h; do
    run_plain "$option" "$ROM"
    [ "$STATUS" = 0 ] || fail "$option exits with $STATUS"
    [ -z "$ERR" ] || fail "$option wrote to standard error: $ERR"
    head -n 1 "$WORK/plain.out" | grep -q '^Usage: lumavox' || fail "$option prints: $OUT"
    grep -q -- '--version' <<<"$OUT" || fail "$option does not list --version"
    grep -q 'ROM' <<<"$OUT" || fail "$option does not name the ROM argument"
    grep -q 'README.md' <<<"$OUT" || fail "$option does not say where the keys are listed"
    pass "$option prints the usage and exits 0"
done
usage="$OUT"

run_plain --version
[ "$STATUS" = 0 ] || fail "--version exits with $STATUS"
grep -Eq '^lumavox [0-9]+\.[0-9]+\.[0-9]+$' <<<"$OUT" || fail "--version prints: $OUT"
[ -z "$ERR" ] || fail "--version wrote to standard error: $ERR"
pass "--version prints $OUT"

for option in --frobnicate -x -dash.nes; do
    run_plain "$option" "$ROM"
    [ "$STATUS" = 2 ] || fail "$option exits with $STATUS"
    [ -z "$OUT" ] || fail "$option wrote to standard output: $OUT"
    [ "$(head -n 1 "$WORK/plain.err")" = "Unknown option: $option" ] || fail "$option: $ERR"
    [ "$(tail -n +2 "$WORK/plain.err")" = "$usage" ] || fail "$option is not followed by the usage"
    pass "$option: unknown option, exit 2"
done

# A value the option does not take: named with what it takes, then the usage, exit 2.
for rate in 4 31 fast; do
    run_plain --turbo-rate "$rate" "$ROM"
    [ "$STATUS" = 2 ] || fail "--turbo-rate $rate exits with $STATUS"
    [ -z "$OUT" ] || fail "--turbo-rate $rate wrote to standard output: $OUT"
    [ "$(head -n 1 "$WORK/plain.err")" = "--turbo-rate takes a whole number from 5 to 30, not \"$rate\"" ] ||
        fail "--turbo-rate $rate: $ERR"
    [ "$(tail -n +2 "$WORK/plain.err")" = "$usage" ] || fail "--turbo-rate $rate is not followed by the usage"
    pass "--turbo-rate $rate: refused, exit 2"
done

start_xvfb

# A ROM whose name starts with '-', after "--".
mkdir -p "$WORK/games"
cp "$ROM" "$WORK/games/-dash.nes"
cd "$WORK/games"
start_lumavox -- -dash.nes
started_showing wait_for_text_color 1 00FF00 10 || fail "no green load message for -dash.nes"
wait_for_color 240 200 3CBCFC 30 || fail "the ROM after -- does not run: backdrop $LAST_COLOR"
[ -s "$WORK/lumavox.err" ] && fail "standard error: $(cat "$WORK/lumavox.err")"
close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
pass "-- reaches a ROM named -dash.nes"

# A ROM that cannot be loaded: named on standard error, the window opens all the same.
start_lumavox /no/such/game.nes
started_showing wait_for_text_color 1 FF0000 10 || fail "no red message in the window"
[ "$(cat "$WORK/lumavox.err")" = "File not found: /no/such/game.nes" ] ||
    fail "standard error: $(cat "$WORK/lumavox.err")"
garbage="$WORK/games/garbage.nes"
printf 'NOPE' >"$garbage"
close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
start_lumavox "$garbage"
started_showing wait_for_text_color 1 FF0000 10 || fail "no red message in the window"
[ "$(cat "$WORK/lumavox.err")" = "Invalid ROM format: $garbage" ] ||
    fail "standard error: $(cat "$WORK/lumavox.err")"
close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
pass "a ROM that cannot be loaded is named on standard error; exit status 0"

# No ROM at all: the empty window, the red message with the yellow hint
# below it, and nothing on standard error.
no_rom_messages() {
    wait_for_text_color 1 FF0000 10 || { echo "no red Empty ROM message"; return 1; }
    wait_for_text_color 2 FFFF00 10 || { echo "no yellow hint below the Empty ROM message"; return 1; }
}
start_lumavox
started_showing no_rom_messages || fail "no red Empty ROM message with the yellow hint below it"
close_request
wait_exit 60
[ -s "$WORK/lumavox.err" ] && fail "standard error without a ROM: $(cat "$WORK/lumavox.err")"
pass "no ROM: nothing on standard error"
