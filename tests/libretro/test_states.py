"""States through RetroArch's commands: SAVE_STATE, then a change to RAM, then
LOAD_STATE puts RAM back. A state of another game, or a damaged one, is
refused by the core and changes nothing."""

import os
import shutil

import retroarch as ra

# e2e_pad.nes only reads $10 (the block's colour); nothing but a write from
# outside changes it.
MARK = 0x10
SAVED, CHANGED = 0x11, 0x22


def state_file(run):
    folder = os.path.join(run.work, "states")

    def found():
        run.alive()
        names = [n for n in os.listdir(folder) if ".state" in n]
        return os.path.join(folder, names[0]) if names else None
    return ra.wait_for("a state file", found)


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    settings = {"savestate_file_compression": "false", "block_sram_overwrite": "false"}
    run = ra.RetroArch(opts.core_dir, os.path.join(opts.roms, "e2e_pad.nes"), work, "pad", settings)
    other = None
    try:
        run.wait_running()
        run.write(MARK, SAVED)
        run.send("SAVE_STATE")
        saved = state_file(run)
        ra.wait_for("the state file to be written", lambda: os.path.getsize(saved) > 0)
        run.write(MARK, CHANGED)
        run.send("LOAD_STATE")
        ra.wait_for("the state to put $%02x back" % MARK, lambda: run.read(MARK, 1)[0] == SAVED)
        print("SAVE_STATE, a change, LOAD_STATE: RAM back")

        good = saved + ".good"
        shutil.copyfile(saved, good)

        # A state of another game in this game's slot.
        other = ra.RetroArch(opts.core_dir, os.path.join(opts.roms, "headless.nes"), work, "other", settings)
        other.wait_running()
        other.send("SAVE_STATE")
        foreign = state_file(other)
        ra.wait_for("the other game's state file", lambda: os.path.getsize(foreign) > 0)
        other.stop()
        # A damaged state of this game: its first bytes overwritten.
        with open(good, "rb") as f:
            damaged = b"\xff" * 8 + f.read()[8:]
        for what, refusal, source in [("another game's state", "State is for another game", foreign),
                                      ("a damaged state", "Invalid state file", None)]:
            if source:
                shutil.copyfile(source, saved)
            else:
                with open(saved, "wb") as f:
                    f.write(damaged)
            run.write(MARK, CHANGED)
            run.send("LOAD_STATE")
            ra.wait_for("the core to refuse " + what, lambda: refusal in run.log_text())
            if run.read(MARK, 1)[0] != CHANGED:
                ra.fail("%s, refused, changed RAM" % what)
            print(what + " refused, RAM as it was")
    finally:
        run.stop()
        if other:
            other.stop()


main()
