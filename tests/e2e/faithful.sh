#!/usr/bin/env bash
# lumavox --faithful: the window runs the faithful machine, which draws a
# sprite at Y=120 on rows 121-128, as the console does (the line machine
# draws it on rows 120-127); a ROM loaded later with loadrom runs on it too.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

start_xvfb
start_lumavox --faithful "$ROM"

wait_for_color 240 200 3CBCFC 30 || fail "backdrop at (240, 200) is $LAST_COLOR, not 3CBCFC"
pass "backdrop"

# The sprite's pixels (palette value $27) on a console row, across the window.
sprite_pixels() {
    convert "$WORK/last.png" -crop "768x1+0+$(scaled "$1")" +repage txt:- | grep -ci 'FC9838'
}
# sprite_rows FIRST LAST: a whole 8-pixel sprite on rows FIRST to LAST and
# none on the rows around them; looks again while it is cut off at the edge.
sprite_rows() {
    for _ in $(seq 20); do
        screenshot last
        if [ "$(sprite_pixels "$1")" = 24 ] && [ "$(sprite_pixels "$2")" = 24 ]; then
            [ "$(sprite_pixels $(($1 - 1)))" = 0 ] || fail "sprite reaches above row $1"
            [ "$(sprite_pixels $(($2 + 1)))" = 0 ] || fail "sprite reaches below row $2"
            return 0
        fi
        sleep 0.3
    done
    fail "no whole 8-pixel sprite on rows $1 and $2"
}
sprite_rows 121 128
pass "sprite a line lower than the line machine draws it"

# A game loaded from the console keeps the machine.
focus_window
shown_after 1 00FF00 console_line "loadrom $ROM" || fail "loadrom said no green \"ROM loaded\""
wait_for_color 240 200 3CBCFC 30 || fail "backdrop after loadrom is $LAST_COLOR"
sprite_rows 121 128
pass "loadrom keeps the faithful machine"

close_request
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "close request ended with status $EXIT_STATUS"
pass "exit status 0"
