#!/usr/bin/env bash
# Sound through the real audio path, recorded by SDL's disk driver (which
# writes what the device plays to a file): the tone program's note comes out
# at its pitch and without gaps; M turns it off and on, P silences it. With
# the sound off, the window presents 60 frames a second (counted over five
# seconds from the frame count the program shows). A gap, or a frame rate
# off the mark, that comes while the machine keeps every program waiting
# longer than the emulator's queue of sound lasts, or (for a gap) while it
# lets the emulator make fewer frames than the console makes, is the
# machine's doing, not the emulator's: such a stretch is measured again or
# not judged.
source "$(dirname "$0")/common.bash" "$@"

[ $# -ge 3 ] || fail "usage: sound.sh LUMAVOX ROM_DIR SOUND_CHECK"
SOUND_CHECK="$(realpath "$3")"
ROM="$ROM_DIR/e2e_sound.nes"
[ -f "$ROM" ] || fail "missing $ROM"

RATE=48000
# The pulse tone is 998.8 Hz on the console; the window shows 60 frames a
# second where the console makes 60.0988, and the sound follows the frames.
TONE_HZ=997.16
# Near-silent samples are below 64 in size (see sound_check.cpp).
QUIET=64

# The disk driver takes a block of samples (512, 10.7 ms) every
# SDL_DISKAUDIODELAY milliseconds of sleep. Its own choice, 10 ms, plays
# about 4.5% fast, so the queue sits at the bottom of its band; 11 ms plays
# about 4% slow, and the queue sits at the top, with room for a busy
# machine's late frames. Either way the frames follow the sound.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/sound.raw" SDL_DISKAUDIODELAY=11

recorded() { stat -c %s "$SDL_DISKAUDIOFILE" 2>/dev/null || echo 0; }

# measure FROM TO: the figures of that stretch of the recording (in bytes):
# SAMPLES, PEAK, QUIET_MS (longest near-silent run) and HZ (the tone's frequency).
measure() {
    local figures
    figures="$("$SOUND_CHECK" "$SDL_DISKAUDIOFILE" "$RATE" "$1" "$2" "$TONE_HZ")" || fail "cannot measure the recording"
    read -r _ SAMPLES _ PEAK _ QUIET_MS _ HZ <<<"$figures"
    FIGURES="$figures"
}

# record SECONDS: waits a second for a change to be heard, then measures
# what the device plays in the next SECONDS, and (STALL_MS) the longest the
# machine kept an ordinary program off the processor meanwhile.
record() {
    sleep 1
    local from
    from="$(recorded)"
    "$SOUND_CHECK" --stalls "$1" >"$WORK/stalls"
    measure "$from" "$(recorded)"
    read -r _ STALL_MS <"$WORK/stalls"
}

# The emulator keeps at least this much sound queued (FramePacer's band
# starts at 30 ms): a machine that holds programs off the processor longer
# can make a gap in anyone's sound. Such a stretch says nothing of the
# emulator and is recorded again.
STALL_LIMIT_MS=25
# The window shows 60 frames a second; counted over three seconds, a
# count below this lost at least one frame's time (16.7 ms of sound, half
# the queue) to a machine that did not let the emulator run.
FULL_RATE=59.6

# record_tone WHAT: records three seconds of the tone (up to three times
# while the machine stalls) and fails on a gap the machine does not explain:
# a stall longer than the queue, or frames made slower than the console
# makes them (the sound comes with the frames, and a machine that gives
# the emulator less processor time than a frame takes - the sanitizer
# build's frames on a loaded machine - empties anyone's queue).
record_tone() {
    local attempt from
    for attempt in 1 2 3; do
        sleep 1
        from="$(recorded)"
        count_frames 3
        measure "$from" "$(recorded)"
        echo "$1: $FIGURES stall_ms $STALL_MS fps $FPS"
        awk -v q="$QUIET_MS" 'BEGIN { exit (q < 2) ? 0 : 1 }' && return 0
        if awk -v s="$STALL_MS" -v l="$STALL_LIMIT_MS" 'BEGIN { exit (s >= l) ? 0 : 1 }'; then
            echo "note: a gap of $QUIET_MS ms while the machine kept programs waiting $STALL_MS ms; recording again"
        elif awk -v fps="$FPS" -v least="$FULL_RATE" 'BEGIN { exit (fps < least) ? 0 : 1 }'; then
            echo "note: a gap of $QUIET_MS ms while the emulator made $FPS frames a second; recording again"
        else
            fail "a gap of $QUIET_MS ms in the tone $1 at $FPS frames a second (the machine kept programs waiting $STALL_MS ms at most)"
        fi
    done
    echo "note: the machine stalled or slowed the emulator in every recording; gaps not judged"
}

# wait_for_tone SECONDS: polls the last fifth of a second of the recording
# until the tone is in it.
wait_for_tone() {
    local deadline=$((SECONDS + $1)) size
    while :; do
        size="$(recorded)"
        if [ "$size" -gt $((RATE * 2 / 5)) ]; then
            measure $((size - RATE * 2 / 5)) "$size"
            [ "$PEAK" -gt 1000 ] && return 0
        fi
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# The frame count on screen: 16 tiles on console row 84, highest bit first.
read_count() {
    local format="" i value=0 colour
    for i in $(seq 0 15); do
        format+="%[hex:p{$(scaled $((68 + 8 * i))),$(scaled 84)}] "
    done
    for colour in $(convert "$WORK/$1.png" -format "$format" info:); do
        value=$((value * 2))
        [ $((16#${colour:0:2})) -gt 128 ] && value=$((value + 1))
    done
    echo "$value"
}

now() { date +%s.%N; }

# count_frames SECONDS: FRAMES presented in about that time, and FPS; and
# STALL_MS as record sets it. Each screenshot's moment is the middle of the
# time it took.
count_frames() {
    local t0 t1 t2 t3 c0 c1
    t0="$(now)"
    screenshot count0
    t1="$(now)"
    "$SOUND_CHECK" --stalls "$1" >"$WORK/stalls"
    read -r _ STALL_MS <"$WORK/stalls"
    t2="$(now)"
    screenshot count1
    t3="$(now)"
    c0="$(read_count count0)"
    c1="$(read_count count1)"
    FRAMES=$(((c1 - c0 + 65536) % 65536))
    ELAPSED="$(awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" 'BEGIN { printf "%.3f", (c + d) / 2 - (a + b) / 2 }')"
    FPS="$(awk -v f="$FRAMES" -v e="$ELAPSED" 'BEGIN { printf "%.2f", f / e }')"
}

start_xvfb
start_lumavox "$ROM"
focus_window
wait_for_tone 30 || fail "no tone in the recording ($FIGURES)"

record_tone "tone"
[ "$SAMPLES" -gt $((RATE * 5 / 2)) ] || fail "the device played $SAMPLES samples in 3 s"
awk -v hz="$HZ" -v want="$TONE_HZ" 'BEGIN { d = hz - want; if (d < 0) d = -d; exit (d <= want * 0.01) ? 0 : 1 }' ||
    fail "the tone is at $HZ Hz, not $TONE_HZ"
[ "$PEAK" -gt 1000 ] || fail "the tone is too quiet: peak $PEAK"
pass "a ${HZ} Hz tone without gaps"

count_frames 5
echo "with sound (on SDL's disk driver): $FRAMES frames in $ELAPSED s = $FPS frames a second"

xdotool key m
record 1
echo "after M: $FIGURES"
[ "$PEAK" -lt "$QUIET" ] || fail "M did not silence the sound: peak $PEAK"
pass "M turns the sound off"

# Without sound the timer alone paces the frames.
count_frames 5
echo "without sound: $FRAMES frames in $ELAPSED s = $FPS frames a second (stall_ms $STALL_MS)"
if awk -v fps="$FPS" 'BEGIN { exit (fps >= 57 && fps <= 63) ? 0 : 1 }'; then
    pass "60 frames a second ($FPS)"
elif awk -v s="$STALL_MS" -v l="$STALL_LIMIT_MS" 'BEGIN { exit (s >= l) ? 0 : 1 }'; then
    echo "note: $FPS frames a second while the machine kept programs waiting $STALL_MS ms; not judged"
else
    fail "$FPS frames a second, not 60"
fi

xdotool key m
record_tone "after M again"
[ "$PEAK" -gt 1000 ] || fail "M did not turn the sound on again: peak $PEAK"
pass "M turns the sound on again"

xdotool key p
record 1
echo "paused: $FIGURES"
[ "$SAMPLES" -gt $((RATE / 2)) ] || fail "the device stopped while paused"
[ "$PEAK" -lt "$QUIET" ] || fail "the pause is not silent: peak $PEAK"
pass "pause is silent"

xdotool key p
record 1
echo "resumed: $FIGURES"
[ "$PEAK" -gt 1000 ] || fail "no tone after resuming: peak $PEAK"
pass "the tone comes back after the pause"

xdotool key Escape
wait_exit 60
[ "$EXIT_STATUS" = 0 ] || fail "Escape ended with status $EXIT_STATUS"
