#!/usr/bin/env bash
# Playing and steering through the real window: held keys reach the pad,
# the turbo keys press and let go again and again, P
# freezes the picture and F steps one frame, the console writes memory that
# the program draws from, B rebinds the pad keys, and Escape quits with 0.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

# Console pixels the test program paints (see tests/roms/e2e_pad.s).
BACKDROP="240 200"
BLOCK="90 205"
IDLE=3CBCFC
A_HELD=D82800
B_HELD=00A800
START_HELD=F0BC3C
OTHER_HELD=BC00BC

start_xvfb
start_lumavox "$ROM"
wait_for_color $BACKDROP $IDLE 30 || fail "backdrop is $LAST_COLOR before any key"
focus_window

# hold KEY COLOUR: while KEY is held the backdrop turns COLOUR, and back after.
hold() {
    xdotool keydown "$1"
    wait_for_color $BACKDROP "$2" 10 || { xdotool keyup "$1"; fail "holding $1 shows $LAST_COLOR, not $2"; }
    xdotool keyup "$1"
    wait_for_color $BACKDROP $IDLE 10 || fail "releasing $1 leaves $LAST_COLOR"
}
hold s $A_HELD
hold a $B_HELD
hold w $START_HELD
hold q $OTHER_HELD
hold Right $OTHER_HELD
pass "pad keys"

# turbo KEY COLOUR: while KEY is held the backdrop goes from COLOUR to the
# idle one and back, again and again (the screenshots catch the presses
# at random moments: the test waits until it has seen two of them).
turbo() {
    local changes=0 before="" now deadline=$((SECONDS + 30))
    xdotool keydown "$1"
    while [ "$changes" -lt 4 ]; do
        [ "$SECONDS" -ge "$deadline" ] && { xdotool keyup "$1"; fail "holding $1 made $changes changes, last $LAST_COLOR"; }
        screenshot turbo
        LAST_COLOR="$(pixel turbo "$(scaled 240)" "$(scaled 200)")"
        now=""
        near "$LAST_COLOR" "$2" && now=down
        near "$LAST_COLOR" $IDLE && now=up
        [ -n "$now" ] && [ -n "$before" ] && [ "$now" != "$before" ] && changes=$((changes + 1))
        [ -n "$now" ] && before="$now"
    done
    xdotool keyup "$1"
    wait_for_color $BACKDROP $IDLE 10 || fail "releasing $1 leaves $LAST_COLOR"
}
turbo x $A_HELD
turbo z $B_HELD
pass "turbo keys"

# The sprite band (console rows 120-127) changes from frame to frame.
SPRITE_BAND="0 120 256 8"
screenshot run1
sleep 1
screenshot run2
[ "$(region_sum run1 $SPRITE_BAND)" != "$(region_sum run2 $SPRITE_BAND)" ] || fail "the picture does not move while running"

xdotool key p
sleep 0.5
screenshot paused1
sleep 1
screenshot paused2
[ "$(region_sum paused1 $SPRITE_BAND)" = "$(region_sum paused2 $SPRITE_BAND)" ] || fail "the picture moves while paused"
pass "pause freezes the picture"

xdotool key f
sleep 0.5
screenshot stepped1
sleep 1
screenshot stepped2
[ "$(region_sum paused2 $SPRITE_BAND)" != "$(region_sum stepped1 $SPRITE_BAND)" ] || fail "F did not advance a frame"
[ "$(region_sum stepped1 $SPRITE_BAND)" = "$(region_sum stepped2 $SPRITE_BAND)" ] || fail "F did not stop after one frame"
pass "frame advance"

xdotool key p
sleep 0.5
screenshot resumed1
sleep 1
screenshot resumed2
[ "$(region_sum resumed1 $SPRITE_BAND)" != "$(region_sum resumed2 $SPRITE_BAND)" ] || fail "P did not resume"
pass "resume"

# The console: the block takes the palette value written at $10.
wait_for_color $BLOCK FCFCFC 5 || fail "block is $LAST_COLOR before the console"
xdotool key semicolon
sleep 0.5
xdotool type --delay 60 "setmem 0x10 0x12"
xdotool key Return
wait_for_color $BLOCK 2038EC 10 || fail "after setmem the block is $LAST_COLOR"
pass "console setmem"

# Rebind the eight buttons, one key at a time, in the pad's bit order:
# A, B, SELECT, START, UP, DOWN, LEFT, RIGHT.
xdotool key b
for key in j l i o u n m y; do
    sleep 0.6
    xdotool key "$key"
done
sleep 0.6
hold j $A_HELD
hold l $B_HELD
hold o $START_HELD
hold i $OTHER_HELD
xdotool keydown s
sleep 1
wait_for_color $BACKDROP $IDLE 1 || { xdotool keyup s; fail "S still presses a button after rebinding: $LAST_COLOR"; }
xdotool keyup s
pass "rebinding"

xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"
