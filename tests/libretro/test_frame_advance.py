"""FRAMEADVANCE on a paused RetroArch runs exactly one frame of the core:
e2e_pad.nes counts its frames at $00, which goes up by one and then stays."""

import os
import time

import retroarch as ra

FRAME = 0x00
ADVANCES = 5
# How long a paused game is watched for frames it should not run.
STILL_TIME = 1.0


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    run = ra.RetroArch(opts.core_dir, os.path.join(opts.roms, "e2e_pad.nes"), work)
    try:
        run.wait_running()
        run.pause(True)
        frame = run.read(FRAME, 1)[0]
        time.sleep(STILL_TIME)
        if run.read(FRAME, 1)[0] != frame:
            ra.fail("the frame count moved while paused")
        for _ in range(ADVANCES):
            run.send("FRAMEADVANCE")
            ra.wait_for("the frame to advance", lambda: run.read(FRAME, 1)[0] != frame)
            time.sleep(STILL_TIME)
            now = run.read(FRAME, 1)[0]
            if now != (frame + 1) % 256:
                ra.fail("FRAMEADVANCE took the frame count from %d to %d" % (frame, now))
            if "PAUSED" not in run.status():
                ra.fail("RetroArch is not paused after FRAMEADVANCE")
            frame = now
        print("%d advances of one frame each" % ADVANCES)
    finally:
        run.stop()


main()
