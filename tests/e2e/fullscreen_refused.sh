#!/usr/bin/env bash
# Fullscreen that does not come: with no window manager (F11, Alt+Return),
# and with one that no longer answers (killed, its mark left on the root
# window), the window keeps its 768x720, the picture is drawn for that
# size (no bars, nothing cropped or shifted), a red message says why, and
# F11 again leaves it so.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"
IDLE=3CBCFC

start_xvfb
start_settled "$ROM"

geometry() { xwininfo -id "$WID" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'; }

# whole_picture: the picture (screenshot NAME) fills the 768x720 window at
# three times its size: its left and right edges (above the sprite's row)
# and its bottom show the backdrop (a picture drawn for 1280x1024 has a
# black bar at the left and is cut off).
whole_picture() {
    local spot colour
    for spot in "2 300" "765 300" "384 717" "2 717"; do
        set -- $spot
        colour="$(pixel "$NAME" "$1" "$2")"
        near "$colour" $IDLE || { BAD="pixel ($1, $2) is $colour"; return 1; }
    done
}

# refused TOGGLE WHAT: the toggle is refused with a red message, and the
# window and its picture stay as they were; the same once more.
refused() {
    local toggle="$1" what="$2" try
    for try in 1 2; do
        wait_no_messages 20 || fail "$what: the messages did not go"
        press_toggle "$toggle"
        # The refusal comes at once with no window manager, after a wait with a silent one.
        wait_for_text_color 1 FF0000 15 2 || fail "$what, $toggle ($try): no red message"
        [ "$(geometry)" = 768x720 ] || fail "$what, $toggle ($try): window is $(geometry)"
        sleep 0.5
        NAME=shot
        screenshot shot
        whole_picture || fail "$what, $toggle ($try): $BAD"
    done
    kill -0 "$LUMAVOX_PID" 2>/dev/null || fail "$what: lumavox ended"
    pass "$what, $toggle: refused with a message, the picture drawn for the window, twice"
}

for toggle in F11 alt+Return; do refused "$toggle" "no window manager"; done

if command -v evilwm >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1; then
    evilwm --fn fixed --bw 0 >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    kill -KILL "$WM_PID"
    wait "$WM_PID" 2>/dev/null
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        focus_window
        refused F11 "a window manager that died"
    else
        echo "note: evilwm left no mark on the root window; the silent window manager is not tried"
    fi
fi

focus_window
xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"
