"""Port 2's device type "Zapper" in RetroArch (RETRO_DEVICE_LIGHTGUN, as the
game's remap file sets it): the core plugs the Zapper in ("Zapper in port 2"
in the log), and the test program (tests/roms/zapper.s) reads it. With the
null input driver the gun stands at the screen's middle, (0, 0), which falls
on the picture's row 119, the last white one, its trigger released: its
reads see light for 26 lines a frame and never the trigger. With a pad in
port 2 every read has bit 3 clear, which the program takes for light."""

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


def play(opts, work, name, device, ready):
    """RetroArch on the test program with port 2's device set by a core
    remap file, once ready(lit reads) holds: the lit reads, the trigger and the log."""
    remaps = os.path.join(work, name + "-remaps")
    os.makedirs(os.path.join(remaps, "lumavox"))
    with open(os.path.join(remaps, "lumavox", "lumavox.rmp"), "w") as f:
        f.write('input_libretro_device_p1 = "1"\ninput_libretro_device_p2 = "%d"\n' % device)
    settings = {"auto_remaps_enable": "true", "input_remapping_directory": remaps}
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
    reads, trigger, log = play(opts, work, "zapper", RETRO_DEVICE_LIGHTGUN, lambda reads: 24 <= lines(reads) <= 28)
    if "Core-specific remap found" not in log:
        ra.fail("RetroArch did not take the remap file that sets port 2 to the Zapper")
    if "Zapper in port 2" not in log:
        ra.fail("the core did not log \"Zapper in port 2\":\n" + log[-3000:])
    if trigger:
        ra.fail("the program saw the trigger pulled, with the gun's trigger released")
    print("Port 2 Zapper: at the screen's middle, light for %.1f lines a frame, no trigger" % lines(reads))
    reads, trigger, log = play(opts, work, "pad", ra.RETRO_DEVICE_JOYPAD, lambda reads: lines(reads) > 100)
    print("Port 2 RetroPad: light in every read (%d), as a pad's bit 3 is clear" % reads)


main()
