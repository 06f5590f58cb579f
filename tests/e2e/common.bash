# Shared by the end-to-end scripts (sourced, not run by ctest): a private X
# server, the emulator in it, its window, screenshots and pixel checks.
# Usage in a script: source common.bash "$@"  (arguments: lumavox binary, ROM
# folder, and the recording measurer lumavox_sound_check, which only the
# sound test uses)

set -u

LUMAVOX="$(realpath "$1")"
ROM_DIR="$(realpath "$2")"

for tool in Xvfb xdotool import convert xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

# On Xvfb SDL's first renderer is OpenGL on Mesa's software driver, which is
# unloaded at exit with allocations the leak checker can no longer name. The
# sanitizer build therefore draws with SDL's plain software renderer; the
# normal build keeps the renderer SDL picks.
if grep -qa __asan_init "$LUMAVOX"; then
    export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
fi

# The sound goes to SDL's dummy driver, which plays it to nowhere: a real
# audio driver would only add start-up time (and, with no sound server,
# messages) to every run. The sound test records through the disk driver.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

WORK="$(mktemp -d)"
XVFB_PID=""
LUMAVOX_PID=""
WID=""

cleanup() {
    if [ -n "$LUMAVOX_PID" ] && kill -0 "$LUMAVOX_PID" 2>/dev/null; then
        kill -KILL "$LUMAVOX_PID" 2>/dev/null
        wait "$LUMAVOX_PID" 2>/dev/null
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$WORK"/lumavox.out "$WORK"/lumavox.err; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 40 "$log"; }
    done
    exit 1
}

pass() { echo "ok: $*"; }

# Starts Xvfb on a display number it picks itself and points DISPLAY at it.
# Without -noreset the server resets whenever its last client leaves (every
# xdotool and import call is a client), and a program that connects during
# the reset finds no display: on a loaded machine that happened now and then.
start_xvfb() {
    : >"$WORK/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 200); do
        if [ -s "$WORK/display" ]; then
            export DISPLAY=":$(head -n 1 "$WORK/display")"
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/xvfb.log"
    echo "SKIP: Xvfb did not start"
    exit 77
}

# Starts lumavox with the given arguments (kept in LUMAVOX_ARGS) and waits
# for its window (WID).
start_lumavox() {
    LUMAVOX_ARGS=("$@")
    "$LUMAVOX" "$@" >"$WORK/lumavox.out" 2>"$WORK/lumavox.err" &
    LUMAVOX_PID=$!
    for _ in $(seq 600); do
        WID="$(xdotool search --name '^lumavox$' 2>/dev/null | head -n 1)"
        if [ -n "$WID" ] && xwininfo -id "$WID" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            return 0
        fi
        kill -0 "$LUMAVOX_PID" 2>/dev/null || fail "lumavox ended before its window appeared"
        sleep 0.1
    done
    fail "no viewable window named lumavox appeared (windows: $(xdotool search --name lumavox 2>&1 | tr '\n' ' '))"
}

# A message lives five seconds, which a busy machine can spend before the
# test looks: a start-up message from the window's opening on, and any
# message over a slow screenshot. The two helpers below show it again when
# it was missed, by the same action, so a wrong message still fails.

# started_showing CHECK...: runs CHECK (a wait for a start-up message); when
# it fails, starts lumavox again with the same arguments and runs CHECK
# again, three times in all.
started_showing() {
    local try
    for try in 1 2 3; do
        "$@" && return 0
        [ "$try" = 3 ] && return 1
        echo "note: the start-up message was not seen; starting lumavox again"
        kill -KILL "$LUMAVOX_PID" 2>/dev/null
        wait "$LUMAVOX_PID" 2>/dev/null
        start_lumavox "${LUMAVOX_ARGS[@]}"
    done
}

# shown_after LINE RRGGBB ACTION...: runs ACTION and waits for a message of
# the colour on line LINE; when none is seen, waits until the messages have
# gone and runs ACTION again, three times in all.
shown_after() {
    local line="$1" colour="$2" try
    shift 2
    for try in 1 2 3; do
        "$@"
        wait_for_text_color "$line" "$colour" 10 && return 0
        [ "$try" = 3 ] && return 1
        echo "note: no message of colour $colour on line $line after '$*'; once more"
        wait_no_messages 20 || return 1
    done
}

# Gives the window the keyboard (there is no window manager to do it).
focus_window() {
    xdotool mousemove --window "$WID" 384 360
    xdotool windowfocus --sync "$WID" 2>/dev/null || xdotool windowfocus "$WID"
    sleep 0.2
}

# screenshot NAME: the window's content as $WORK/NAME.png.
screenshot() {
    import -window "$WID" "$WORK/$1.png" 2>/dev/null || fail "screenshot $1 failed"
}

# pixel NAME X Y: the colour of one window pixel as RRGGBB.
pixel() {
    convert "$WORK/$1.png" -format '%[hex:p{'"$2"','"$3"'}]' info: 2>/dev/null | cut -c1-6
}

# near RRGGBB RRGGBB: the two colours differ by at most 8 in each channel.
near() {
    local a="$1" b="$2" i
    [ ${#a} -eq 6 ] && [ ${#b} -eq 6 ] || return 1
    for i in 0 2 4; do
        local d=$((16#${a:$i:2} - 16#${b:$i:2}))
        [ "${d#-}" -le 8 ] || return 1
    done
}

# scaled N: the window coordinate of the middle of console pixel N, which the
# window shows three times larger.
scaled() { echo $(($1 * 3 + 1)); }

# wait_for_color X Y RRGGBB SECONDS: screenshots until console pixel (X, Y)
# shows the colour; the last screenshot stays as $WORK/last.png.
wait_for_color() {
    local x y deadline
    x="$(scaled "$1")"
    y="$(scaled "$2")"
    deadline=$((SECONDS + $4))
    while :; do
        screenshot last
        LAST_COLOR="$(pixel last "$x" "$y")"
        near "$LAST_COLOR" "$3" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# region_sum NAME X Y W H: a checksum of a rectangle of console pixels.
region_sum() {
    convert "$WORK/$1.png" -crop "$(($4 * 3))x$(($5 * 3))+$(($2 * 3))+$(($3 * 3))" +repage -depth 8 rgb:- |
        md5sum | cut -d' ' -f1
}

# wait_exit SECONDS: waits for lumavox to end and sets EXIT_STATUS; fails on a time-out.
wait_exit() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$LUMAVOX_PID" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && fail "lumavox did not end within $1 s"
        sleep 0.1
    done
    wait "$LUMAVOX_PID"
    EXIT_STATUS=$?
    LUMAVOX_PID=""
}

# close_request: what the window's close button sends (WM_DELETE_WINDOW).
# Without python3, a termination signal, which SDL also turns into a quit request.
close_request() {
    if ! command -v python3 >/dev/null 2>&1; then
        echo "note: no python3, sending SIGTERM instead of WM_DELETE_WINDOW"
        kill -TERM "$LUMAVOX_PID"
        return
    fi
    python3 - "$WID" <<'EOF'
import ctypes, ctypes.util, sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


display = x11.XOpenDisplay(None)
window = int(sys.argv[1])
event = ClientMessage()
event.type = 33  # ClientMessage
event.window = window
event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.format = 32
event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.data[1] = 0  # CurrentTime
x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
EOF
}

# color_count NAME X Y W H RRGGBB: how many window pixels of the rectangle
# (in console pixels) are within 8 per channel of the colour.
color_count() {
    local r=$((16#${6:0:2})) g=$((16#${6:2:2})) b=$((16#${6:4:2}))
    convert "$WORK/$1.png" -crop "$(($4 * 3))x$(($5 * 3))+$(($2 * 3))+$(($3 * 3))" +repage -depth 8 txt:- |
        awk -v r="$r" -v g="$g" -v b="$b" -F'[(),]' 'NR > 1 {
            d1 = $3 - r; d2 = $4 - g; d3 = $5 - b
            if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2; if (d3 < 0) d3 = -d3
            if (d1 <= 8 && d2 <= 8 && d3 <= 8) n++
        } END { print n + 0 }'
}

# wait_for_text_color LINE RRGGBB SECONDS [LINES]: screenshots until message
# line LINE (1 at the top), or one of the LINES lines from it on, has glyphs
# of the colour; the last screenshot stays as $WORK/last.png. The lines
# start at console (10, 10), 8 pixels apart.
wait_for_text_color() {
    local deadline=$((SECONDS + $3)) lines="${4:-1}"
    while :; do
        screenshot last
        [ "$(color_count last 10 $((2 + $1 * 8)) 120 $((lines * 8 - 1)) "$2")" -gt 0 ] && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# wait_no_messages SECONDS: screenshots until no message glyph of the usual
# colours (green, yellow, red) is left on the first line.
wait_no_messages() {
    local deadline=$((SECONDS + $1)) c
    while :; do
        screenshot last
        c=0
        for colour in 00FF00 FFFF00 FF0000; do
            c=$((c + $(color_count last 10 10 120 7 "$colour")))
        done
        [ "$c" -eq 0 ] && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.3
    done
}

# start_settled ROM: starts lumavox on the test program ROM (tests/roms/e2e_pad.s),
# waits for its picture, focuses the window and waits until the start-up
# message has gone (after five seconds), so the first message line is free.
start_settled() {
    start_lumavox "$1"
    wait_for_color 240 200 3CBCFC 30 || fail "backdrop is $LAST_COLOR at start"
    focus_window
    wait_no_messages 20 || fail "the start-up message did not go"
}

# console_line TEXT: opens the console, types TEXT with real key presses and
# ends the line with Return.
console_line() {
    xdotool key semicolon
    wait_for_text_color 1 FFFF00 10 || fail "no console prompt"
    xdotool type --delay 80 "$1"
    sleep 0.5
    xdotool key Return
}

# press_toggle F11|alt+Return; for Alt+Return, Alt is held a moment first, as a hand would.
press_toggle() {
    if [ "$1" = F11 ]; then
        xdotool key F11
    else
        xdotool keydown Alt_L
        sleep 0.3
        xdotool key Return
        sleep 0.3
        xdotool keyup Alt_L
    fi
}
