#!/usr/bin/env bash
# The debugger through the real window: a breakpoint set by its label in
# the console (the build's ROMs have their debug files beside them) stops
# the picture and says so, on the overlay and on standard output; with the
# breakpoint deleted, continue starts the picture again. Typed fast right
# after the semicolon while stopped there, no character is lost. V opens the
# picture unit's viewer, a second window, and V there closes it.
source "$(dirname "$0")/common.bash" "$@"

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"
[ -f "$ROM_DIR/e2e_pad.dbg" ] || fail "missing $ROM_DIR/e2e_pad.dbg"

# The sprite band (console rows 120-127): the sprite moves a pixel a frame.
SPRITE_BAND="0 120 256 8"

# wait_printed TEXT SECONDS: waits until lumavox has printed the line TEXT.
wait_printed() {
    local deadline=$((SECONDS + $2))
    until grep -qxF "$1" "$WORK/lumavox.out"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# moving: whether the sprite band changes within a second.
moving() {
    screenshot band1
    sleep 1
    screenshot band2
    [ "$(region_sum band1 $SPRITE_BAND)" != "$(region_sum band2 $SPRITE_BAND)" ]
}

start_xvfb
start_settled "$ROM"
grep -qxF "Labels loaded: 9" "$WORK/lumavox.out" || fail "the ROM's labels were not read"
moving || fail "the picture does not move at first"

# standing_line: how many yellow glyph pixels the picture's bottom line
# (console rows 222-229, where "Stopped at ..." stands) shows.
standing_line() {
    screenshot standing
    color_count standing 10 222 200 8 FFFF00
}
[ "$(standing_line)" -eq 0 ] || fail "a yellow line stands at the bottom before any stop"

console_line "break nmi"
wait_printed "Breakpoint 1 at \$C054 nmi" 10 || fail "no breakpoint was set"
wait_printed "Break at \$C054 nmi" 10 || fail "the breakpoint did not stop the machine"
sleep 0.5
moving && fail "the picture moves at a breakpoint"
pass "a breakpoint set by its label stops the picture"
wait_no_messages 20 || fail "the stop's messages did not go"
[ "$(standing_line)" -gt 0 ] || fail "no lasting line says where the machine stopped"
pass "the stopped line stays after the messages have gone"

# Typed at once after the semicolon, fast, the whole word reaches the line,
# and the semicolon does not: each time, regs prints the registers.
# (The stop has printed its own registers before: count from there.)
for _ in $(seq 100); do grep -q '^CYC=' "$WORK/lumavox.out" && break; sleep 0.1; done
REGS_BEFORE="$(grep -c '^A=' "$WORK/lumavox.out")"
for attempt in 1 2 3 4 5; do
    wait_no_messages 20 || fail "the messages did not go"
    xdotool key semicolon type --delay 20 regs
    sleep 0.5
    xdotool key Return
    for _ in $(seq 100); do
        [ "$(grep -c '^A=' "$WORK/lumavox.out")" -ge $((REGS_BEFORE + attempt)) ] && break
        sleep 0.1
    done
    [ "$(grep -c '^A=' "$WORK/lumavox.out")" -ge $((REGS_BEFORE + attempt)) ] ||
        fail "regs typed fast after the semicolon did not run (attempt $attempt)"
done
pass "characters typed right after the semicolon at a breakpoint all arrive"

wait_no_messages 20 || fail "the messages did not go"
console_line "delete"
wait_printed "Deleted all" 10 || fail "delete did not answer"
wait_no_messages 20 || fail "the messages did not go"
console_line "continue"
sleep 0.5
moving || fail "continue did not start the picture again"
[ "$(standing_line)" -eq 0 ] || fail "the stopped line stays while the machine runs"
pass "continue starts it again, and the stopped line goes"

xdotool key v
for _ in $(seq 100); do
    VIEWER="$(xdotool search --name '^lumavox PPU$' 2>/dev/null | head -n 1)"
    [ -n "$VIEWER" ] && break
    sleep 0.1
done
[ -n "$VIEWER" ] || fail "V opened no window named lumavox PPU"
# Without a window manager it opens over the middle of the game's window.
xdotool windowmove --sync "$VIEWER" 0 0 2>/dev/null || xdotool windowmove "$VIEWER" 0 0
moving || fail "the game stopped with the viewer open"
xdotool windowfocus --sync "$VIEWER" 2>/dev/null || xdotool windowfocus "$VIEWER"
xdotool key v
for _ in $(seq 100); do
    xdotool search --name '^lumavox PPU$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --name '^lumavox PPU$' >/dev/null 2>&1 && fail "V in the viewer did not close it"
kill -0 "$LUMAVOX_PID" 2>/dev/null || fail "closing the viewer ended the program"
pass "V opens the viewer and V in it closes it"

focus_window
xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
pass "Escape exits with 0"
