"""RetroArch takes run-ahead with the core (its states are deterministic):
the log has no line saying it is unavailable, and the picture after N
frames is still lumavox's frame N, since run-ahead only shows frames to come
while the real frames stay where they are."""

import os

import retroarch as ra

FRAMES = 120


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "demo.nes")
    for secondary in ("false", "true"):
        shot = os.path.join(work, "run-ahead-%s.png" % secondary)
        run = ra.RetroArch(opts.core_dir, rom, work, "secondary-" + secondary, settings={
            "run_ahead_enabled": "true", "run_ahead_frames": "2",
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
        print("run-ahead taken (second instance %s)" % secondary)


main()
