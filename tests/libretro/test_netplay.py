"""Two RetroArch instances play the core in netplay on loopback, each with a
pad of its own (the host's is pad 1, the client's pad 2). netplay_pads.nes
counts each pad's presses; once both instances have every press, their RAM
is the same and so is their picture, and neither logs a desync (RetroArch
compares the two cores' states every few frames)."""

import os
import socket

import retroarch as ra

COUNT1, COUNT2, LAST1, LAST2 = 0x00, 0x01, 0x02, 0x03
HOST_PRESSES = ["A", "START", "RIGHT"]
CLIENT_PRESSES = ["B", "UP"]
CHECK_FRAMES = 10


def play(run, pad_port, buttons, count_at, last_at):
    """Presses and lets go of each button in turn, each time waiting until the
    instance's own game counts the press and sees the pad let go."""
    for button in buttons:
        before = run.read(count_at, 1)[0]
        ra.press(pad_port, button, True)
        ra.wait_for(button + " counted", lambda: run.read(count_at, 1)[0] == before + 1)
        ra.press(pad_port, button, False)
        ra.wait_for(button + " let go", lambda: run.read(last_at, 1)[0] == 0)


def main():
    opts = ra.options()
    ra.need_retroarch()
    work = ra.work_dir()
    rom = os.path.join(opts.roms, "netplay_pads.nes")
    port = ra.free_port(socket.SOCK_STREAM)
    pads = {}
    runs = {}

    def start(name, args):
        pads[name] = ra.free_ports(1)
        runs[name] = ra.RetroArch(opts.core_dir, rom, work, name, settings={
            "network_remote_enable": "true",
            "network_remote_enable_user_p1": "true",
            "network_remote_base_port": str(pads[name]),
            "netplay_check_frames": str(CHECK_FRAMES),
        }, args=args)
        runs[name].wait_running()

    try:
        start("host", ["--host", "--port", str(port)])
        start("client", ["--connect", "127.0.0.1", "--port", str(port)])
        host, client = runs["host"], runs["client"]
        ra.wait_for("the client to join", lambda: "You have joined as player 2" in client.log_text())
        first = host.screenshot()

        play(host, pads["host"], HOST_PRESSES, COUNT1, LAST1)
        play(client, pads["client"], CLIENT_PRESSES, COUNT2, LAST2)
        counts = bytes([len(HOST_PRESSES), len(CLIENT_PRESSES)])
        for run in (host, client):
            ra.wait_for("both counts", lambda: run.read(COUNT1, 2) == counts)
        ram = ra.wait_for("equal RAM", lambda: host.read(0, 0x800) == client.read(0, 0x800) and host.read(0, 0x800))
        picture = host.screenshot()
        if picture == first:
            ra.fail("the presses did not change the picture")
        ra.wait_for("equal pictures", lambda: client.screenshot() == picture)
        for name, run in runs.items():
            for line in run.log_text().splitlines():
                if "desync" in line.lower() or "mismatch" in line.lower():
                    ra.fail("%s: %s" % (name, line))
            if run.read(0, 0x800) != ram:
                ra.fail("%s's RAM changed after the presses" % name)
        print("host and client: presses %s, equal RAM and pictures, no desync" % list(counts))
    finally:
        for run in runs.values():
            run.stop()


main()
