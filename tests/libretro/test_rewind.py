"""Rewind runs the core back: a mark written to e2e_pad.nes's RAM is undone
when RetroArch rewinds to before the write, and the frame count at $00
goes back with it."""

import os
import time

import retroarch as ra

FRAME = 0x00
MARK = 0x10
BEFORE, AFTER = 0x11, 0x22
# Frames the game runs between the two writes.
GAP = 30


def frames_since(run, start):
    return (run.read(FRAME, 1)[0] - start) % 256


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    run = ra.RetroArch(opts.core_dir, os.path.join(opts.roms, "e2e_pad.nes"), work, settings={
        "rewind_enable": "true", "rewind_granularity": "1", "rewind_buffer_size": "50",
    })
    try:
        run.wait_running()
        run.write(MARK, BEFORE)
        start = run.read(FRAME, 1)[0]
        ra.wait_for("%d frames" % GAP, lambda: frames_since(run, start) >= GAP)
        run.write(MARK, AFTER)
        after = run.read(FRAME, 1)[0]

        # Each REWIND datagram holds the rewind key for a frame. The frame
        # count and the mark are read together, from one frame.
        def rewound():
            for _ in range(5):
                run.send("REWIND")
                time.sleep(0.01)
            ram = run.read(FRAME, MARK + 1)
            return ram if ram[MARK] == BEFORE else None
        back = ra.wait_for("rewinding to before the write", rewound, step=0)[FRAME]
        if not 0 < (after - back) % 256 < 128:
            ra.fail("rewinding took the frame count from %d to %d" % (after, back))
        if "Rewind unavailable" in run.log_text():
            ra.fail("RetroArch says rewind is unavailable")
        print("rewound from frame %d to %d, the mark undone" % (after, back))
    finally:
        run.stop()


main()
