#!/usr/bin/env bash
# F12 writes the emulated picture (256x240, without the messages) as a PNG
# file in the current folder and says so in green; a folder that cannot be
# written gives a red message and no file.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"
command -v identify >/dev/null 2>&1 || { echo "SKIP: identify is not installed"; exit 77; }

IDLE=3CBCFC

start_xvfb
mkdir -p "$WORK/shots"
cd "$WORK/shots"
start_settled "$ROM"

# Paused, the picture stands still: the window and the file show the same
# frame. The pause is seen in the picture (the sprite band, console rows
# 120-127, no longer moves), not in its message, which may be gone by then.
xdotool key p
still=""
deadline=$((SECONDS + 20))
while [ "$SECONDS" -lt "$deadline" ]; do
    screenshot band1
    sleep 0.5
    screenshot band2
    [ "$(region_sum band1 0 120 256 8)" = "$(region_sum band2 0 120 256 8)" ] && { still=yes; break; }
done
[ -n "$still" ] || fail "the picture still moves after P"
xdotool key F12
# Under the pause message, or first when that message has gone.
wait_for_text_color 1 00FF00 10 2 || fail "no green message after F12"
shots=(lumavox-*.png)
[ ${#shots[@]} = 1 ] && [ -f "${shots[0]}" ] || fail "F12 wrote: $(ls)"
shot="${shots[0]}"
[[ "$shot" =~ ^lumavox-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "file name $shot"
pass "F12 wrote $shot"

[ "$(identify -format '%m %wx%h' "$shot")" = "PNG 256x240" ] || fail "$(identify "$shot")"
# The window shows each console pixel as a 3x3 block: its middle pixel, one
# per block, against the file's pixel, over the whole picture but the
# message lines at the top.
screenshot window
convert "$WORK/window.png" -crop 766x720+1+1 +repage -sample 256x240\! "$WORK/window-small.png"
convert "$WORK/window-small.png" -crop 256x200+0+40 +repage -depth 8 rgb:"$WORK/a.rgb"
convert "$shot" -crop 256x200+0+40 +repage -depth 8 rgb:"$WORK/b.rgb"
cmp -s "$WORK/a.rgb" "$WORK/b.rgb" || fail "the file's picture differs from the window's"
# Under the messages the file has the picture, not the text.
[ "$(convert "$shot" -format '%[hex:p{10,10}]' info: | cut -c1-6)" = $IDLE ] || fail "the file holds the overlay"
# The window has text there: the pause message, or, when a busy machine
# took longer than its life to get here, the help list shown again now.
xdotool key h
wait_for_text_color 1 FFFF00 10 || fail "the window shows no message to leave out"
pass "the file holds the frame without the overlay"

# A second press in the same second gets a suffix; nothing is overwritten.
before="$(md5sum "$shot")"
xdotool key F12
for _ in $(seq 100); do
    [ "$(ls lumavox-*.png | wc -l)" -ge 2 ] && break
    sleep 0.1
done
[ "$(ls lumavox-*.png | wc -l)" = 2 ] || fail "second F12: $(ls)"
[ "$(md5sum "$shot")" = "$before" ] || fail "the first file changed"
pass "a second screenshot is a new file"

xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"

# A folder that cannot be written: read-only for an ordinary user; root,
# whom permissions do not stop, is refused by /sys.
if [ "$(id -u)" = 0 ]; then
    locked=/sys
else
    locked="$WORK/locked"
    mkdir -p "$locked"
    chmod 555 "$locked"
fi
if touch "$locked/lumavox-probe" 2>/dev/null; then
    rm -f "$locked/lumavox-probe"
    echo "note: no folder refuses this user's files; skipping the unwritable folder"
    exit 0
fi
cd "$locked"
start_settled "$ROM"
xdotool key F12
wait_for_text_color 1 FF0000 10 || fail "no red message for an unwritable folder"
ls "$locked"/lumavox-*.png >/dev/null 2>&1 && fail "a file was written in $locked"
pass "unwritable folder: red message, no file"
cd "$WORK"
xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
