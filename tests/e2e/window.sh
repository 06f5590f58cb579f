#!/usr/bin/env bash
# The window as a user meets it: it opens on a machine without sound, is
# called lumavox, is 768x720, shows the green load message at the top left
# and below it the yellow note that the sound is off, runs the game, and a
# close request, a quit signal or Escape ends the program with status 0.
source "$(dirname "$0")/common.bash" "$@"

[ -f "$ROM_DIR/e2e_pad.nes" ] || fail "missing $ROM_DIR/e2e_pad.nes"
# Without the debug file the build leaves beside it: no labels to report.
ROM="$WORK/e2e_pad.nes"
cp "$ROM_DIR/e2e_pad.nes" "$ROM"

start_xvfb

# No audio driver at all: the emulator runs silently.
export SDL_AUDIODRIVER=no_such_driver
start_lumavox "$ROM"

# "ROM loaded: ..." starts with R, whose top row lights columns 0-3 of its
# cell at console (10, 10); column 4 is the cell's half-dark backdrop. Below
# it (the load message takes more lines when the ROM's path is long):
# "Sound off: no audio device", in yellow. The screenshot with the green
# glyph stays as $WORK/loaded.png.
start_messages() {
    wait_for_color 10 10 00FF00 4 || { echo "no green message glyph at (10, 10): $LAST_COLOR"; return 1; }
    cp "$WORK/last.png" "$WORK/loaded.png"
    for _ in $(seq 20); do
        [ "$(color_count last 10 18 240 40 FFFF00)" -gt 0 ] && return 0
        sleep 0.2
        screenshot last
    done
    echo "no yellow message below the load message"
    return 1
}
started_showing start_messages || fail "the start-up messages did not show"
pass "green load message"
backdrop="$(pixel loaded "$(scaled 14)" "$(scaled 10)")"
for i in 0 2 4; do
    [ $((16#${backdrop:$i:2})) -le 128 ] || fail "text backdrop is not dark: $backdrop"
done
pass "dark text backdrop"
pass "yellow sound-off message"

name="$(xdotool getwindowname "$WID")"
[ "$name" = "lumavox" ] || fail "window title is '$name'"
pass "title lumavox"

info="$(xwininfo -id "$WID")"
width="$(awk '/Width:/ {print $2}' <<<"$info")"
height="$(awk '/Height:/ {print $2}' <<<"$info")"
[ "$width" = 768 ] && [ "$height" = 720 ] || fail "window is ${width}x${height}"
pass "size 768x720"

# Standard output names the device that could not open, and nothing else.
out="$(cat "$WORK/lumavox.out")"
[[ "$out" == "Failed to open audio device: "?* ]] && [ "$(wc -l <"$WORK/lumavox.out")" = 1 ] ||
    fail "unexpected output: $out"
pass "the audio failure on standard output"

# The game runs all the same: its sprite moves (console rows 120-127).
screenshot run1
sleep 1
screenshot run2
[ "$(region_sum run1 0 120 256 8)" != "$(region_sum run2 0 120 256 8)" ] || fail "the picture does not move"
pass "runs without sound"

close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
pass "close request exits with 0"

# The same through a termination signal, which SDL also turns into a quit request.
start_lumavox "$ROM"
kill -TERM "$LUMAVOX_PID"
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM ended with status $EXIT_STATUS"
pass "quit request by signal exits with 0"

# And through the Escape key.
start_lumavox "$ROM"
focus_window
xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"
