"""The core's options in RetroArch, each changing what it should: cropping
the top and bottom 8 lines and the left and right 8 columns, each on its
own, leaves the picture RetroArch saves that much smaller and equal to the
middle of lumavox's own frame; turbo's rate decides how many presses of A
RetroPad X makes in the frames it is held (e2e_pad.nes counts its frames at
$00 and keeps pad 1 at $01, A in bit 7). The options come from a core
options file, as RetroArch keeps them."""

import os

import retroarch as ra

FRAMES = 200
# (top and bottom, left and right, lines cropped, columns cropped)
CROPS = [
    ("enabled", "disabled", 8, 0),
    ("disabled", "enabled", 0, 8),
    ("enabled", "enabled", 8, 8),
]
FRAME = 0x00
PAD = 0x01
A = 0x80
# Frames run one at a time with X held, at each rate; the presses of A that
# begin in them are the rate's share of the time they take at the console's
# 60.0988 frames a second, one more or fewer at the ends.
TURBO_FRAMES = 60
RATES = [5, 30]


def cropped(picture, lines, columns):
    (width, height), raw = picture
    rows = [raw[(y * width + columns) * 3:(y * width + width - columns) * 3] for y in range(lines, height - lines)]
    return (width - 2 * columns, height - 2 * lines), b"".join(rows)


def check_crops(opts, work):
    rom = os.path.join(opts.roms, "demo.nes")
    ours = ra.lumavox_picture(opts.lumavox, rom, FRAMES, work)
    for top_bottom, left_right, lines, columns in CROPS:
        name = "crop-%s-%s" % (top_bottom, left_right)
        shot = os.path.join(work, name + ".png")
        run = ra.RetroArch(opts.core_dir, rom, work, name=name,
                           settings=ra.option_settings(work, name, {"lumavox_crop_top_bottom": top_bottom,
                                                          "lumavox_crop_left_right": left_right}),
                           args=["--max-frames=%d" % FRAMES, "--max-frames-ss", "--max-frames-ss-path=" + shot])
        status = run.wait_exit()
        run.stop()
        if not os.path.exists(shot):
            ra.fail("RetroArch (status %d) saved no picture for %s:\n%s" % (status, name, run.log_text()[-3000:]))
        theirs = ra.pixels(shot)
        want = cropped(ours, lines, columns)
        if theirs[0] != want[0]:
            ra.fail("%s: RetroArch's picture is %dx%d, not %dx%d" % (name, *theirs[0], *want[0]))
        if theirs != want:
            ra.fail("%s: the picture is not the middle of lumavox's frame %d (%s)" % (name, FRAMES, shot))
        print("%s: %dx%d, the middle of lumavox's frame" % (name, *want[0]))


def check_turbo(opts, work):
    rom = os.path.join(opts.roms, "e2e_pad.nes")
    for rate in RATES:
        base = ra.free_ports(1)
        name = "turbo-%d" % rate
        values = ra.option_settings(work, name, {"lumavox_turbo_rate": str(rate)})
        values.update({"network_remote_enable": "true", "network_remote_enable_user_p1": "true",
                       "network_remote_base_port": str(base)})
        run = ra.RetroArch(opts.core_dir, rom, work, name=name, settings=values)
        try:
            run.wait_running()
            ra.wait_for("the game to start reading the pad", lambda: run.read(PAD, 1)[0] == 0)
            run.pause(True)
            ra.press(base, "X", True)
            downs = []
            frame = run.read(FRAME, 1)[0]
            for _ in range(TURBO_FRAMES):
                run.send("FRAMEADVANCE")
                ra.wait_for("the frame to advance", lambda: run.read(FRAME, 1)[0] != frame)
                frame = run.read(FRAME, 1)[0]
                pad = run.read(PAD, 1)[0]
                if pad not in (0, A):
                    ra.fail("rate %d: turbo A made the pad read %02x" % (rate, pad))
                downs.append(pad == A)
            ra.press(base, "X", False)
        finally:
            run.stop()
        # The presses that begin after the first frame: one in 1/rate seconds.
        presses = sum(1 for i in range(1, len(downs)) if downs[i] and not downs[i - 1])
        want = rate * (TURBO_FRAMES - 1) / 60.0988
        if abs(presses - want) > 1:
            ra.fail("rate %d: %d presses of A in %d frames, not %.1f" % (rate, presses, TURBO_FRAMES, want))
        print("rate %d: %d presses of A in %d frames" % (rate, presses, TURBO_FRAMES))


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    check_crops(opts, work)
    check_turbo(opts, work)


main()
