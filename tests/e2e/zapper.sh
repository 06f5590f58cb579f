#!/usr/bin/env bash
# The Zapper in the window: --zapper plugs it into port 2 ("Zapper in port
# 2"), the mouse over the picture aims it (the window's scale and the bars
# beside the picture taken into account) and the left button pulls its
# trigger; the console's port2 pad puts a pad back. The test program
# (tests/roms/zapper.s) shows in its backdrop, the picture's black bottom
# half, what its reads of $4017 saw: nothing, the trigger, light, or both.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/zapper.nes"
[ -f "$ROM" ] || fail "missing $ROM"

BACKDROP="128 200"
NOTHING=000000
TRIGGER=A40000
LIGHT=004400
BOTH=0000A8
WHITE_SPOT="128 60"
BLACK_SPOT="200 180"

# aim X Y: the pointer over console pixel (X, Y).
aim() { xdotool mousemove --window "$WID" "$(scaled "$1")" "$(scaled "$2")"; }

start_xvfb
start_lumavox --zapper "$ROM"
started_showing wait_for_text_color 2 00FF00 10 || fail "no green \"Zapper in port 2\" under the ROM's message"
pass "the Zapper's message"
focus_window

# shoot_at NAME X Y AIMED PULLED: aimed at (X, Y) the backdrop shows
# AIMED, with the trigger pulled PULLED, released AIMED again.
shoot_at() {
    aim "$2" "$3"
    wait_for_color $BACKDROP "$4" 10 || fail "aimed at $1, the backdrop is $LAST_COLOR"
    xdotool mousedown 1
    wait_for_color $BACKDROP "$5" 10 || { xdotool mouseup 1; fail "pulled at $1, the backdrop is $LAST_COLOR"; }
    xdotool mouseup 1
    wait_for_color $BACKDROP "$4" 10 || fail "released at $1, the backdrop is $LAST_COLOR"
}

shoot_at white $WHITE_SPOT $LIGHT $BOTH
pass "light at a white spot, and the trigger"

shoot_at black $BLACK_SPOT $NOTHING $TRIGGER
pass "no light at a black spot"

# Outside the window the Zapper points off the picture: no light.
aim $WHITE_SPOT
wait_for_color $BACKDROP $LIGHT 10 || fail "aimed at white again, the backdrop is $LAST_COLOR"
xdotool mousemove 1100 900
wait_for_color $BACKDROP $NOTHING 10 || fail "outside the window, the backdrop is $LAST_COLOR"
pass "no light off the picture"

# wait_window_color X Y RRGGBB SECONDS: as wait_for_color, at window pixel (X, Y).
wait_window_color() {
    local deadline=$((SECONDS + $4))
    while :; do
        screenshot last
        LAST_COLOR="$(pixel last "$1" "$2")"
        near "$LAST_COLOR" "$3" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# A window four times the picture: the pointer's place is scaled down by
# four, to the row: row 119 is the last white one, 120 the first black.
xdotool windowsize "$WID" 1024 960
xdotool mousemove --window "$WID" $((128 * 4 + 2)) $((119 * 4 + 2))
wait_window_color $((128 * 4 + 2)) $((200 * 4 + 2)) $LIGHT 10 || fail "x4, row 119: the backdrop is $LAST_COLOR"
xdotool mousemove --window "$WID" $((128 * 4 + 2)) $((120 * 4 + 2))
wait_window_color $((128 * 4 + 2)) $((200 * 4 + 2)) $NOTHING 10 || fail "x4, row 120: the backdrop is $LAST_COLOR"
pass "a window four times the picture: the pointer's row, scaled"

# A wider window: 720 rows show the picture three times larger, between
# bars 116 columns wide; over a bar the Zapper points off the picture.
xdotool windowsize "$WID" 1000 720
xdotool mousemove --window "$WID" $((116 + 128 * 3 + 1)) "$(scaled 60)"
wait_window_color $((116 + 128 * 3 + 1)) "$(scaled 200)" $LIGHT 10 || fail "1000x720, white: the backdrop is $LAST_COLOR"
xdotool mousemove --window "$WID" 50 "$(scaled 60)"
wait_window_color $((116 + 128 * 3 + 1)) "$(scaled 200)" $NOTHING 10 || fail "1000x720, over the bar: the backdrop is $LAST_COLOR"
pass "a wider window: the picture between bars, and the bars off the picture"
xdotool windowsize "$WID" 768 720

# A pad in port 2: its reads have bits 3 and 4 clear whatever the mouse does.
shown_after 1 00FF00 console_line "port2 pad" || fail "port2 pad said no green message"
aim $BLACK_SPOT
xdotool mousedown 1
wait_for_color $BACKDROP $LIGHT 10 || { xdotool mouseup 1; fail "with a pad, the backdrop is $LAST_COLOR"; }
xdotool mouseup 1
pass "port2 pad takes the Zapper away"

close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
pass "exit status 0"
