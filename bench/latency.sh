#!/usr/bin/env bash
# The time from a key press to the picture, as a player meets it: lumavox
# runs the pad test program (it reads the pad once a frame in its NMI, as
# games do, and changes the backdrop while A is held) in a real window under
# Xvfb, and lumavox-latency-probe presses the A key (S) through XTest and
# watches a backdrop pixel, PRESSES times for each run-ahead setting given.
#
#   bench/latency.sh LUMAVOX ROM_DIR PROBE [PRESSES] [RUNAHEAD ...]
#
# Prints a line of figures for each setting (the median, the 10th and the
# 90th percentile, in milliseconds). With no RUNAHEAD the setting is left as
# the program starts.
source "$(dirname "$0")/../tests/e2e/common.bash" "$1" "$2"

[ $# -ge 3 ] || fail "usage: latency.sh LUMAVOX ROM_DIR PROBE [PRESSES] [RUNAHEAD ...]"
PROBE="$(realpath "$3")"
PRESSES="${4:-60}"
shift $(($# < 4 ? $# : 4))

ROM="$ROM_DIR/e2e_pad.nes"
[ -f "$ROM" ] || fail "missing $ROM"

start_xvfb
start_settled "$ROM"

measure() {
    "$PROBE" "$WID" "$(scaled 240)" "$(scaled 200)" s "$PRESSES" || fail "the probe failed"
}

if [ $# -eq 0 ]; then
    echo "as started: $(measure)"
fi
for frames in "$@"; do
    console_line "runahead $frames"
    wait_no_messages 20 || fail "the run-ahead message did not go"
    echo "runahead $frames: $(measure)"
done
