"""A port set to "None" in RetroArch (RETRO_DEVICE_NONE) makes smaller
states inside the core: they still fill the size the core told at the start,
so SAVE_STATE and LOAD_STATE work, and RAM comes back as it was saved."""

import os

import retroarch as ra

# e2e_pad.nes only reads $10 (the block's colour); nothing but a write from
# outside changes it.
MARK = 0x10
SAVED, CHANGED = 0x11, 0x22


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    # The port's device is the game's remap file's, as RetroArch writes it
    # when "Device Type" is set to None in the Controls menu.
    remaps = os.path.join(work, "remaps")
    os.makedirs(os.path.join(remaps, "lumavox"))
    with open(os.path.join(remaps, "lumavox", "lumavox.rmp"), "w") as f:
        f.write('input_libretro_device_p1 = "1"\ninput_libretro_device_p2 = "0"\n')
    settings = {"savestate_file_compression": "false", "auto_remaps_enable": "true",
                "input_remapping_directory": remaps}
    run = ra.RetroArch(opts.core_dir, os.path.join(opts.roms, "e2e_pad.nes"), work, "none", settings)
    folder = os.path.join(run.work, "states")
    try:
        run.wait_running()
        for round in range(3):
            run.write(MARK, SAVED + round)
            run.send("SAVE_STATE")

            def saved():
                run.alive()
                names = [n for n in os.listdir(folder) if ".state" in n]
                return names and os.path.getsize(os.path.join(folder, names[0])) > 0
            ra.wait_for("a state file", saved)
            run.write(MARK, CHANGED)
            run.send("LOAD_STATE")
            ra.wait_for("the state to put $%02x back" % MARK, lambda: run.read(MARK, 1)[0] == SAVED + round)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        log = run.log_text()
        if "Core-specific remap found" not in log:
            ra.fail("RetroArch did not take the remap file that sets port 2 to None")
        for refusal in ("Invalid state file", "Failed to save", "Failed to load"):
            if refusal in log:
                ra.fail("RetroArch said \"%s\" with port 2 set to None" % refusal)
        print("Port 2 None: SAVE_STATE, a change, LOAD_STATE: RAM back, three times")
    finally:
        run.stop()


main()
