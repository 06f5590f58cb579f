#!/usr/bin/env bash
# Window shapes: F11 and Alt+Return make the window cover the screen and
# bring back its 768x720; the picture keeps its shape between black bars,
# also in a window resized to another shape. Fullscreen is the window
# manager's work, so a small one (evilwm) runs on the X server.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"
command -v evilwm >/dev/null 2>&1 || { echo "SKIP: evilwm is not installed"; exit 77; }

SCREEN_W=1280
SCREEN_H=1024
IDLE=3CBCFC

start_xvfb
# Without its own font evilwm may find none; "fixed" is built into the X server.
evilwm --fn fixed --bw 0 >"$WORK/wm.log" 2>&1 &
WM_PID=$!
trap 'kill "$WM_PID" 2>/dev/null; cleanup' EXIT
# A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$WM_PID" 2>/dev/null || fail "evilwm did not start: $(cat "$WORK/wm.log")"
    sleep 0.1
done

start_lumavox "$ROM"
wait_for_color 240 200 $IDLE 30 || fail "backdrop is $LAST_COLOR at start"
focus_window

geometry() { xwininfo -id "$WID" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }

# wait_for_geometry WxH SECONDS
wait_for_geometry() {
    local deadline=$((SECONDS + $2))
    while [ "$(geometry)" != "$1" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# bars_ok NAME LEFT_BAR_WIDTH RIGHT_BAR_START WIDTH HEIGHT: the bars beside the
# letterboxed picture are black from top to bottom, and the picture is
# between them; BAD tells the first pixel that is not.
bars_ok() {
    local name="$1" left="$2" right="$3" width="$4" height="$5" spot colour
    for spot in "1 1" "$((left - 2)) $((height / 2))" "$((left / 2)) $((height - 2))" \
        "$((right + 1)) 1" "$((width - 2)) $((height / 2))" "$((right + 1)) $((height - 2))"; do
        set -- $spot
        colour="$(pixel "$name" "$1" "$2")"
        near "$colour" 000000 || { BAD="bar pixel ($1, $2) is $colour"; return 1; }
    done
    colour="$(pixel "$name" $((width / 2)) $((height * 200 / 240)))"
    near "$colour" $IDLE || { BAD="picture at the middle of row 200 is $colour"; return 1; }
}

# wait_for_bars LEFT_BAR_WIDTH RIGHT_BAR_START WIDTH HEIGHT: screenshots until
# the bars are right (a new window size shows from the next frame on).
wait_for_bars() {
    local deadline=$((SECONDS + 10))
    while :; do
        screenshot bars
        bars_ok bars "$@" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.3
    done
}

for toggle in F11 alt+Return; do
    press_toggle "$toggle"
    wait_for_geometry "${SCREEN_W}x${SCREEN_H}" 10 || fail "$toggle: window is $(geometry), not the screen"
    # 1024 rows show 240 console rows: the picture is 1092 wide, 94 columns of bar each side.
    wait_for_bars 94 1186 $SCREEN_W $SCREEN_H || fail "$toggle, fullscreen: $BAD"
    pass "$toggle: fullscreen, picture between black bars"

    press_toggle "$toggle"
    wait_for_geometry 768x720 10 || fail "$toggle again: window is $(geometry), not 768x720"
    pass "$toggle again: back to 768x720"
done

# A wider window: the picture keeps its shape, the bars beside it are black
# (not the picture of an earlier frame).
xdotool windowsize "$WID" 1000 720
wait_for_geometry 1000x720 10 || fail "window is $(geometry) after resizing"
wait_for_bars 116 884 1000 720 || fail "1000x720: $BAD"
# And they stay black, frame after frame.
for shot in 1 2 3; do
    sleep 0.4
    screenshot "wide$shot"
    bars_ok "wide$shot" 116 884 1000 720 || fail "1000x720, later: $BAD"
done
pass "1000x720: black bars beside the picture"

xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"
