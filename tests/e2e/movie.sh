#!/usr/bin/env bash
# A recording stopped while paused, replayed by the headless runner: its
# screenshot is the picture F12 saved in the window.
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

xdotool key Escape
wait_exit 60
