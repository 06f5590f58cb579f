"""RetroArch takes run-ahead with the core (its states are deterministic), in
one instance and with a second one: the log has no line saying it is
unavailable, and the picture it shows after N frames is the frame RUN_AHEAD
frames further on, lumavox's own frame N + RUN_AHEAD of the demo."""

import os

import retroarch as ra

FRAMES = 120
RUN_AHEAD = 2


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "demo.nes")
    ahead = ra.lumavox_picture(opts.lumavox, rom, FRAMES + RUN_AHEAD, work)
    if ahead == ra.lumavox_picture(opts.lumavox, rom, FRAMES, work):
        ra.fail("the demo's frames %d and %d are the same picture" % (FRAMES, FRAMES + RUN_AHEAD))
    for secondary in ("false", "true"):
        shot = os.path.join(work, "run-ahead-%s.png" % secondary)
        run = ra.RetroArch(opts.core_dir, rom, work, "secondary-" + secondary, settings={
            "run_ahead_enabled": "true", "run_ahead_frames": str(RUN_AHEAD),
            "run_ahead_secondary_instance": secondary, "run_ahead_hide_warnings": "false",
        }, args=["--max-frames=%d" % FRAMES, "--max-frames-ss", "--max-frames-ss-path=" + shot])
        run.wait_exit()
        run.stop()
        log = run.log_text()
        for line in log.splitlines():
            if "unavailable" in line.lower() or "incompatible" in line.lower():
                ra.fail("run-ahead (second instance %s): %s" % (secondary, line))
        if not os.path.exists(shot):
            ra.fail("no picture saved:\n" + log[-3000:])
        if ra.pixels(shot) != ahead:
            ra.fail("with run-ahead (second instance %s), frame %d is not lumavox's frame %d"
                    % (secondary, FRAMES, FRAMES + RUN_AHEAD))
        print("run-ahead taken (second instance %s): frame %d shows frame %d"
              % (secondary, FRAMES, FRAMES + RUN_AHEAD))


main()
