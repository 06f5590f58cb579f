"""The core's memory map in RetroArch, read through READ_CORE_MEMORY as
achievement tools read it: work RAM at $0000 and its three mirrors up to
$1FFF, the battery RAM at $6000, and program ROM at $8000-$FFFF (a 16 KiB
image seen at $8000 and again at $C000). The registers between ($2000-$5FFF)
are not mapped: reading some of them changes the machine. cart_ram.nes
counts its starts in its battery RAM at $6000 and copies the count to $0600,
then marks its end at $06FF."""

import os

import retroarch as ra

HEADER = 16
PROGRAM = 16384


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "cart_ram.nes")
    with open(rom, "rb") as f:
        image = f.read()
    program = image[HEADER:HEADER + PROGRAM]
    run = ra.RetroArch(opts.core_dir, rom, work)
    try:
        run.wait_running()
        ra.wait_for("the program's end", lambda: run.read(0x6FF, 1)[0] == 1)
        ram = run.read(0x0600, 32)
        if ram[0] != 1:
            ra.fail("the start count at $0600 is %d, not 1" % ram[0])
        # (address, bytes, what they should be)
        cases = [(mirror, 32, ram, "work RAM's mirror at $%04X" % mirror) for mirror in (0x0E00, 0x1600, 0x1E00)]
        cases += [
            (0x6000, 1, ram[:1], "battery RAM's start count"),
            (0x8000, 32, program[:32], "program ROM at $8000"),
            (0xC000, 32, program[:32], "program ROM seen again at $C000"),
            (0xFFE0, 32, program[-32:], "the vectors' end of program ROM"),
        ]
        for address, count, want, what in cases:
            got = run.read(address, count)
            if got != want:
                ra.fail("%s: read %s, not %s" % (what, got.hex(), want.hex()))
            print("%s: as the CPU sees it" % what)
        for address in (0x2000, 0x4016, 0x5FFF):
            reply = ra.wait_for("an answer for $%04X" % address, lambda: run.ask("READ_CORE_MEMORY %x 1" % address))
            if "-1" not in reply.split():
                ra.fail("the register at $%04X is mapped: %r" % (address, reply))
        print("the registers are not mapped")
    finally:
        run.stop()


main()
