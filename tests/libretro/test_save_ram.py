"""The battery-backed cartridge RAM is the core's save RAM: RetroArch writes
it to a .srm file when the game ends and gives it back at the next start.
cart_ram.nes counts its starts at $6000 (and copies the count to $0600), so
the second start counts 2."""

import os

import retroarch as ra

START_COUNT = 0x0600
DONE = 0x06FF
CART_RAM = 0x6000
CART_RAM_SIZE = 8192


def start(opts, rom, work, name, saves):
    run = ra.RetroArch(opts.core_dir, rom, work, name, settings={"savefile_directory": saves})
    run.wait_running()
    ra.wait_for("the program's end", lambda: run.read(DONE, 1)[0] == 1)
    return run


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "cart_ram.nes")
    saves = os.path.join(work, "saves")
    os.makedirs(saves)
    srm = os.path.join(saves, "cart_ram.srm")
    for starts in (1, 2):
        run = start(opts, rom, work, "start-%d" % starts, saves)
        try:
            if run.read(START_COUNT, 1)[0] != starts:
                ra.fail("start %d: the program counted %d starts" % (starts, run.read(START_COUNT, 1)[0]))
            if run.read(CART_RAM, 1)[0] != starts:
                ra.fail("start %d: $6000 reads %d through the memory map" % (starts, run.read(CART_RAM, 1)[0]))
        finally:
            run.stop()
        if not os.path.exists(srm):
            ra.fail("no save file after start %d" % starts)
        with open(srm, "rb") as f:
            data = f.read()
        if len(data) != CART_RAM_SIZE or data[0] != starts:
            ra.fail("the save file after start %d: %d bytes, first %d" % (starts, len(data), data[:1][0]))
        print("start %d counted, saved" % starts)


main()
