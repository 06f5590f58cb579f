"""A ROM the loader refuses is refused by the core too: RetroArch's log has
the loader's message, and nothing crashes."""

import os

import retroarch as ra

# (file name, bytes, the message's start)
CASES = [
    ("text.nes", b"this is not a cartridge image\n" * 40, "Invalid ROM format: "),
    ("mapper1.nes", b"NES\x1a\x02\x01\x10\x00" + bytes(8) + bytes(2 * 16384 + 8192), "Unsupported mapper: "),
]


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    for name, data, message in CASES:
        rom = os.path.join(work, name)
        with open(rom, "wb") as f:
            f.write(data)
        run = ra.RetroArch(opts.core_dir, rom, work, "retroarch-" + name)
        # RetroArch ends when the content it was started with does not load.
        try:
            ra.wait_for("the loader's message for " + name, lambda: message + rom in run.log_text())
            status = run.wait_exit()
        finally:
            run.stop()
        if status < 0:
            ra.fail("RetroArch ended by signal %d on %s" % (-status, name))
        print("%s refused: %s%s" % (name, message, rom))


main()
