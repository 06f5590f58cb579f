"""The core in RetroArch: its picture after N frames, as RetroArch saves it,
equals lumavox's own frame N of the same ROM (lumavox --headless --frames N
--screenshot)."""

import os

import retroarch as ra

# (ROM, frames): the bundled demo early and later, the test ROMs that draw
# sprites and backgrounds, and nestest's menu from the public ROMs.
CASES = [
    ("demo.nes", 1),
    ("demo.nes", 200),
    ("e2e_pad.nes", 90),
    ("ppu_frame.nes", 30),
    ("headless.nes", 60),
    ("shared:nestest.nes", 60),
]


def rom_path(opts, name):
    if name.startswith("shared:"):
        return os.path.join(opts.shared_roms, name[len("shared:"):])
    return os.path.join(opts.roms, name)


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    compared = 0
    for name, frames in CASES:
        rom = rom_path(opts, name)
        if name.startswith("shared:") and not os.path.isdir(opts.shared_roms):
            print("note: %s not there, %s not compared" % (opts.shared_roms, name))
            continue
        shot = os.path.join(work, "retroarch-%s-%d.png" % (os.path.basename(rom), frames))
        run = ra.RetroArch(opts.core_dir, rom, work, name="%s-%d" % (os.path.basename(rom), frames),
                           args=["--max-frames=%d" % frames, "--max-frames-ss", "--max-frames-ss-path=" + shot])
        status = run.wait_exit()
        run.stop()
        if not os.path.exists(shot):
            ra.fail("RetroArch (status %d) saved no picture of %s:\n%s" % (status, name, run.log_text()[-3000:]))
        theirs = ra.pixels(shot)
        ours = ra.lumavox_picture(opts.lumavox, rom, frames, work)
        if theirs[0] != (256, 240):
            ra.fail("RetroArch's picture of %s is %dx%d, not 256x240" % (name, *theirs[0]))
        if theirs != ours:
            differ = sum(1 for i in range(0, len(ours[1]), 3) if ours[1][i:i + 3] != theirs[1][i:i + 3])
            ra.fail("%s frame %d: %d pixels differ from lumavox's (%s)" % (name, frames, differ, shot))
        print("%s frame %d: equal" % (name, frames))
        compared += 1
    print("%d pictures equal" % compared)


main()
