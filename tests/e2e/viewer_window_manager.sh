#!/usr/bin/env bash
# The viewer opens (V) when a window manager started after lumavox: SDL,
# which found none at its start, gives the new window the keyboard itself,
# and the X server's error at that (BadMatch) is reported, not the end of
# the program.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"
command -v evilwm >/dev/null 2>&1 || { echo "SKIP: evilwm is not installed"; exit 77; }
command -v xprop >/dev/null 2>&1 || { echo "SKIP: xprop is not installed"; exit 77; }

start_xvfb
start_lumavox "$ROM"
wait_for_color 240 200 3CBCFC 30 || fail "backdrop is $LAST_COLOR at start"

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
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "evilwm did not announce itself"

focus_window
xdotool key v
VIEWER=""
for _ in $(seq 100); do
    kill -0 "$LUMAVOX_PID" 2>/dev/null || fail "lumavox ended when V was pressed"
    VIEWER="$(xdotool search --name '^lumavox PPU$' 2>/dev/null | head -n 1)"
    if [ -n "$VIEWER" ] && xwininfo -id "$VIEWER" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        break
    fi
    VIEWER=""
    sleep 0.1
done
[ -n "$VIEWER" ] || fail "no viewable viewer window after V"
# Whatever the X server still had to say about it has arrived by now.
sleep 1
kill -0 "$LUMAVOX_PID" 2>/dev/null || fail "lumavox ended after the viewer opened"
pass "V opens the viewer under a window manager started later; lumavox runs on"

focus_window
xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"
