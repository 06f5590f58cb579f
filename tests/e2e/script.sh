#!/usr/bin/env bash
# A Lua script in the window (--script): the buttons it holds reach the
# game, what it draws shows over the picture in the picture's pixels, and
# the console's script stops it, after which the game is the player's again.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

# Console pixels the test program paints (see tests/roms/e2e_pad.s).
BACKDROP="240 200"
IDLE=3CBCFC
A_HELD=D82800

cat >"$WORK/draw.lua" <<'LUA'
lumavox.pad(1, "a")
lumavox.onframe(function()
  lumavox.rect(100, 50, 20, 10, 0x00FF00)
  lumavox.pixel(0, 0, 0xFF00FF)
end)
LUA

start_xvfb
start_lumavox --script "$WORK/draw.lua" "$ROM"
wait_for_color $BACKDROP $A_HELD 30 || fail "with the script holding A the backdrop is $LAST_COLOR"
pass "the script's A reaches the game"
wait_for_color 110 55 00FF00 10 || fail "the script's rectangle is $LAST_COLOR"
for spot in "100 50" "119 59"; do
    set -- $spot
    near "$(pixel last "$(scaled "$1")" "$(scaled "$2")")" 00FF00 || fail "rectangle's corner ($1, $2) not drawn"
done
for spot in "99 55" "120 55" "110 49" "110 60"; do
    set -- $spot
    near "$(pixel last "$(scaled "$1")" "$(scaled "$2")")" $A_HELD || fail "the rectangle reaches ($1, $2)"
done
pass "the rectangle in the picture's pixels"

focus_window
wait_no_messages 20 || fail "the start-up messages did not go"
shown_after 1 FFFF00 console_line "script" || fail "no message after script"
wait_for_color $BACKDROP $IDLE 10 || fail "after the script stopped the backdrop is $LAST_COLOR"
wait_for_color 110 55 $IDLE 10 || fail "after the script stopped its rectangle stays ($LAST_COLOR)"
pass "script stops it: the drawing and the held A are gone"

xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
grep -q "Script started: $WORK/draw.lua" "$WORK/lumavox.out" || fail "no start line on standard output"
grep -q "Script stopped" "$WORK/lumavox.out" || fail "no stop line on standard output"
pass "exit status 0"
