"""Port 2's device type "Zapper" in RetroArch (RETRO_DEVICE_LIGHTGUN, as the
game's remap file sets it): the core plugs the Zapper in ("Zapper in port 2"
in the log), and the test program (tests/roms/zapper.s) reads it. With the
null input driver the gun stands at the screen's middle, (0, 0), which falls
on the picture's row 119, the last white one, its trigger released: its
reads see light for 26 lines a frame and never the trigger. The core option
Port 2 at "zapper" (lumavox_port2, from a core options file) plugs the Zapper
in the same way with the device type left a RetroPad. With a pad in port 2
every read has bit 3 clear, which the program takes for light."""

import os

import retroarch as ra

# What tests/roms/zapper.s keeps: the reads that saw light (two bytes), the trigger.
COUNT, TRIGGER = 0x21, 0x25
RETRO_DEVICE_LIGHTGUN = 4
# The program's poll loop takes 41 CPU cycles a read that sees light; a line is 341 / 3 cycles.
LIT_READ_CYCLES = 41
LINE_CYCLES = 341 / 3


def lit_reads(run):
    low, high = run.read(COUNT, 2)
    return low | high << 8


def play(opts, work, name, device, ready, port2=None):
    """RetroArch on the test program with port 2's device set by a core
    remap file (and the option Port 2 set to port2 unless None), once
    ready(lit reads) holds: the lit reads, the trigger and the log."""
    remaps = os.path.join(work, name + "-remaps")
    os.makedirs(os.path.join(remaps, "lumavox"))
    with open(os.path.join(remaps, "lumavox", "lumavox.rmp"), "w") as f:
        f.write('input_libretro_device_p1 = "1"\ninput_libretro_device_p2 = "%d"\n' % device)
    settings = {"auto_remaps_enable": "true", "input_remapping_directory": remaps}
    if port2 is not None:
        settings.update(ra.option_settings(work, name, {"lumavox_port2": port2}))
    run = ra.RetroArch(opts.core_dir, os.path.join(opts.roms, "zapper.nes"), work, name, settings)
    try:
        run.wait_running()
        ra.wait_for("the program's reads (%s)" % name, lambda: ready(lit_reads(run)))
        return lit_reads(run), run.read(TRIGGER, 1)[0], run.log_text()
    finally:
        run.stop()


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()

    def lines(reads):
        return reads * LIT_READ_CYCLES / LINE_CYCLES

    def zapper_ready(reads):
        return 24 <= lines(reads) <= 28
    # (run, port 2's device type, the option, what plugged the Zapper in)
    for name, device, port2, what in [
            ("zapper", RETRO_DEVICE_LIGHTGUN, None, "the device type Zapper"),
            ("zapper-option", ra.RETRO_DEVICE_JOYPAD, "zapper", "the option zapper, the device type RetroPad")]:
        reads, trigger, log = play(opts, work, name, device, zapper_ready, port2)
        if "Core-specific remap found" not in log:
            ra.fail("%s: RetroArch did not take the remap file that sets port 2's device" % what)
        if "Zapper in port 2" not in log:
            ra.fail("%s: the core did not log \"Zapper in port 2\":\n%s" % (what, log[-3000:]))
        if trigger:
            ra.fail("%s: the program saw the trigger pulled, with the gun's trigger released" % what)
        print("Port 2, %s: at the screen's middle, light for %.1f lines a frame, no trigger" % (what, lines(reads)))
    for name, port2 in [("pad", None), ("pad-option", "pad")]:
        reads, trigger, log = play(opts, work, name, ra.RETRO_DEVICE_JOYPAD, lambda reads: lines(reads) > 100, port2)
        if "Zapper in port 2" in log:
            ra.fail("the core plugged the Zapper in with port 2 a RetroPad (option %s)" % port2)
        print("Port 2 RetroPad (option %s): light in every read (%d), as a pad's bit 3 is clear" % (port2, reads))


main()
