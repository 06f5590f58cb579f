#!/usr/bin/env bash
# The emulated picture reaches the window, three times larger: the test
# program's backdrop, its block of tiles and its moving sprite are where and
# what it draws them.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

start_xvfb
start_lumavox "$ROM"

# Backdrop with no button held: palette value $21.
wait_for_color 240 200 3CBCFC 30 || fail "backdrop at (240, 200) is $LAST_COLOR, not 3CBCFC"
pass "backdrop"

# The block covers console columns 32-95 and rows 176-207 in palette value $30.
for spot in "32 176" "95 207" "64 192"; do
    set -- $spot
    color="$(pixel last "$(scaled "$1")" "$(scaled "$2")")"
    near "$color" FCFCFC || fail "block at ($1, $2) is $color"
done
for spot in "31 192" "96 192" "64 175" "64 208"; do
    set -- $spot
    color="$(pixel last "$(scaled "$1")" "$(scaled "$2")")"
    near "$color" 3CBCFC || fail "outside the block at ($1, $2) is $color"
done
pass "block of tiles"

# The sprite (palette value $27) covers rows 120-127, eight pixels wide.
sprite_pixels() {
    convert "$WORK/last.png" -crop "768x1+0+$(scaled "$1")" +repage txt:- | grep -ci 'FC9838'
}
# Near the right edge it is cut off, so look again until it is whole.
whole=""
for _ in 1 2 3 4 5; do
    screenshot last
    if [ "$(sprite_pixels 123)" = 24 ] && [ "$(sprite_pixels 127)" = 24 ]; then
        whole=yes
        break
    fi
    sleep 0.3
done
[ -n "$whole" ] || fail "no whole 8-pixel sprite on rows 123 and 127"
[ "$(sprite_pixels 119)" = 0 ] || fail "sprite reaches above row 120"
[ "$(sprite_pixels 128)" = 0 ] || fail "sprite reaches below row 127"
pass "sprite"

close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
pass "exit status 0"
