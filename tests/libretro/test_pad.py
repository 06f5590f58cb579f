"""A press through RetroArch's network pad reaches the game: e2e_pad.nes keeps
pad 1 at $01 (bit 7 A, bit 4 START) and paints the backdrop by it, so both
its RAM and its picture change while the button is held, and change back
when it is let go."""

import os

import retroarch as ra

PAD = 0x01
# The pad byte e2e_pad keeps for each RetroPad button, and the --press name
# of lumavox's headless runner for it.
CASES = [("A", 0x80, "a"), ("START", 0x10, "start"), ("RIGHT", 0x01, "right")]


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "e2e_pad.nes")
    base = ra.free_ports(1)
    run = ra.RetroArch(opts.core_dir, rom, work, settings={
        "network_remote_enable": "true",
        "network_remote_enable_user_p1": "true",
        "network_remote_base_port": str(base),
    })
    try:
        run.wait_running()
        idle_backdrop = ra.pixel(ra.lumavox_picture(opts.lumavox, rom, 10, work), 0, 0)
        ra.wait_for("the game to start reading the pad", lambda: run.read(PAD, 1)[0] == 0)
        for button, byte, headless_name in CASES:
            held_backdrop = ra.pixel(ra.lumavox_picture(opts.lumavox, rom, 10, work, ["0:%s:10" % headless_name]), 0, 0)
            if held_backdrop == idle_backdrop:
                ra.fail("lumavox paints the same backdrop with %s held and without" % button)
            ra.wait_for("the idle backdrop", lambda: ra.pixel(run.screenshot(), 0, 0) == idle_backdrop)
            ra.press(base, button, True)
            ra.wait_for("%s in RAM" % button, lambda: run.read(PAD, 1)[0] == byte)
            ra.wait_for("the backdrop of %s" % button, lambda: ra.pixel(run.screenshot(), 0, 0) == held_backdrop)
            ra.press(base, button, False)
            ra.wait_for("%s let go in RAM" % button, lambda: run.read(PAD, 1)[0] == 0)
            print("%s: pad byte %02x and the backdrop, then let go" % (button, byte))
    finally:
        run.stop()


main()
