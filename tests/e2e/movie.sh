#!/usr/bin/env bash
# A recording stopped while paused, replayed by the headless runner: its
# screenshot is the picture F12 saved in the window. A quit (Escape, the
# close button) while recording writes the recording first.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

start_xvfb
mkdir -p "$WORK/shots"
cd "$WORK/shots"
start_settled "$ROM"

console_line "record $WORK/play.movie"
wait_for_text_color 1 FFFF00 10 || fail "no Recording message"
xdotool keydown Right
sleep 1
xdotool keyup Right
xdotool keydown s
sleep 0.5
xdotool keyup s
xdotool key p
sleep 1
console_line "record"
for _ in $(seq 100); do
    [ -f "$WORK/play.movie" ] && break
    sleep 0.1
done
[ -f "$WORK/play.movie" ] || fail "record wrote no movie"
grep -q '^frames [1-9]' "$WORK/play.movie" || fail "movie: $(head -3 "$WORK/play.movie")"
xdotool key F12
for _ in $(seq 100); do
    ls lumavox-*.png >/dev/null 2>&1 && break
    sleep 0.1
done
shot="$(ls lumavox-*.png)" || fail "F12 wrote no screenshot"
pass "recorded $(grep '^frames' "$WORK/play.movie"), screenshot $shot"

"$LUMAVOX" --headless --replay "$WORK/play.movie" --screenshot "$WORK/replay.png" "$ROM" ||
    fail "headless replay ended with $?"
convert "$shot" -depth 8 rgb:"$WORK/a.rgb"
convert "$WORK/replay.png" -depth 8 rgb:"$WORK/b.rgb"
cmp -s "$WORK/a.rgb" "$WORK/b.rgb" || fail "the headless replay's picture differs from the window's"
pass "the headless replay ends on the window's picture"

# A quit while recording writes the recording first, and says so on standard output.
console_line "record $WORK/quit.movie"
wait_for_text_color 1 FFFF00 10 || fail "no Recording message"
xdotool key p
sleep 1
xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
[ -f "$WORK/quit.movie" ] || fail "Escape while recording wrote no movie"
grep -q '^frames [1-9]' "$WORK/quit.movie" || fail "quit movie: $(head -3 "$WORK/quit.movie")"
grep -qE "^Recorded [1-9][0-9]* frames: $WORK/quit.movie\$" "$WORK/lumavox.out" ||
    fail "no 'Recorded N frames' line on standard output"
pass "Escape while recording wrote $(grep '^frames' "$WORK/quit.movie") and said so"

# The window's close button as well.
start_lumavox "$ROM"
wait_for_color 240 200 3CBCFC 30 || fail "backdrop is $LAST_COLOR at the second start"
focus_window
console_line "record $WORK/closed.movie"
wait_for_text_color 1 FFFF00 10 || fail "no Recording message"
sleep 0.5
close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "closing ended with status $EXIT_STATUS"
grep -q '^frames [1-9]' "$WORK/closed.movie" 2>/dev/null || fail "closing while recording wrote no movie"
pass "closing the window while recording wrote $(grep '^frames' "$WORK/closed.movie")"
