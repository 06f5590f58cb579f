#!/usr/bin/env bash
# The console takes typed text: Shift and the keyboard layout apply, so real
# key presses load a file whose name has capitals and an underscore. The
# semicolon that opens the console is no part of the line. A window started
# without a ROM runs the one loadrom gives it at once.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

start_xvfb
mkdir -p "$WORK/games"
cp "$ROM" "$WORK/games/My_Game.NES"
cd "$WORK/games"
start_settled "$ROM"

# Green: "ROM loaded: My_Game.NES"; a lower-case or otherwise wrong name would be a red "File not found".
shown_after 1 00FF00 console_line "loadrom My_Game.NES" ||
    fail "no green load message (red glyphs: $(color_count last 10 10 120 7 FF0000))"
[ "$(color_count last 10 10 120 7 FF0000)" = 0 ] || fail "a red message came with the load"
pass "loadrom My_Game.NES typed with real key presses"

# Text typed outside the console goes nowhere: the next line starts empty.
wait_no_messages 20 || fail "the load message did not go"
type_then_load() {
    xdotool type --delay 80 "xyz"
    console_line "loadrom My_Game.NES"
}
shown_after 1 00FF00 type_then_load || fail "text typed before the console reached its line"
pass "text typed outside the console is dropped"

xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"

# Started without a ROM, the window runs the program loadrom gives it at
# once: its backdrop shows without R.
start_lumavox
focus_window
wait_no_messages 20 || fail "the start-up messages did not go"
console_line "loadrom My_Game.NES"
wait_for_color 240 200 3CBCFC 30 || fail "the loaded program does not run: backdrop $LAST_COLOR"
pass "loadrom in a window started without a ROM starts the program"

xdotool key Escape
wait_exit 60
