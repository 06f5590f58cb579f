"""The core's option lumavox_machine in RetroArch, set each way: the
picture RetroArch saves after N frames of the demo equals lumavox's own
frame N on the machine the option names (lumavox --headless, with
--faithful for the faithful machine), and the two machines' frames differ
(the faithful machine draws each sprite a line lower)."""

import os

import retroarch as ra

FRAMES = 200
MACHINES = ["line", "faithful"]


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "demo.nes")
    ours = {machine: ra.lumavox_picture(opts.lumavox, rom, FRAMES, work, machine=machine) for machine in MACHINES}
    if ours["line"] == ours["faithful"]:
        ra.fail("the demo's frame %d is the same picture on both machines" % FRAMES)
    for machine in MACHINES:
        name = "machine-" + machine
        shot = os.path.join(work, name + ".png")
        run = ra.RetroArch(opts.core_dir, rom, work, name=name,
                           settings=ra.option_settings(work, name, {"lumavox_machine": machine}),
                           args=["--max-frames=%d" % FRAMES, "--max-frames-ss", "--max-frames-ss-path=" + shot])
        status = run.wait_exit()
        run.stop()
        if not os.path.exists(shot):
            ra.fail("RetroArch (status %d) saved no picture on the %s machine:\n%s"
                    % (status, machine, run.log_text()[-3000:]))
        if "Machine: " + machine not in run.log_text():
            ra.fail("the core did not log \"Machine: %s\":\n%s" % (machine, run.log_text()[-3000:]))
        if ra.pixels(shot) != ours[machine]:
            other = [m for m in MACHINES if m != machine][0]
            ra.fail("the %s machine's picture in RetroArch is not lumavox's frame %d on it%s (%s)"
                    % (machine, FRAMES, " but the %s machine's" % other if ra.pixels(shot) == ours[other] else "",
                       shot))
        print("lumavox_machine = %s: RetroArch's frame %d is the %s machine's" % (machine, FRAMES, machine))


main()
