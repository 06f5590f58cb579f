"""Runs the real RetroArch headless for the core's tests: a config file of the
test's own, commands and pad presses as UDP datagrams on loopback, and the
pictures it saves compared with lumavox's own.

RetroArch (Debian 12's 1.14) needs, to run in a script:
- DBUS_FATAL_WARNINGS=0, or the GameMode library aborts the start without a
  D-Bus session;
- the null video and input drivers together (no X server then);
- the core and its .info in the folders the config names, or it gets no
  save states;
- a loopback address for the core list that netplay fetches.
"""

import argparse
import atexit
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Waits are long: the machine may be busy with other builds.
DEADLINE = 60.0

# RetroPad button ids (RETRO_DEVICE_ID_JOYPAD_*).
BUTTONS = {"B": 0, "Y": 1, "SELECT": 2, "START": 3, "UP": 4, "DOWN": 5, "LEFT": 6, "RIGHT": 7, "A": 8, "X": 9}
RETRO_DEVICE_JOYPAD = 1


def options():
    """The folders and programs ctest hands every test."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--core-dir", required=True, help="folder of lumavox_libretro.so and its .info")
    parser.add_argument("--lumavox", required=True, help="the lumavox program")
    parser.add_argument("--roms", required=True, help="folder of the build's ROMs")
    parser.add_argument("--shared-roms", required=True, help="folder of the public test ROMs")
    return parser.parse_args()


# The test's folders, removed at the end unless the test failed.
work_dirs = []


def fail(message):
    print("FAIL: " + message, flush=True)
    for folder in work_dirs:
        print("kept for a look: " + folder)
    work_dirs.clear()
    sys.exit(1)


def skip(message):
    print("SKIP: " + message, flush=True)
    sys.exit(SKIP)


def need_retroarch():
    if shutil.which("retroarch") is None:
        skip("retroarch is not installed (scripts/deps.sh installs it)")


def free_port(kind=socket.SOCK_DGRAM):
    """A port nothing listens on now, of the kind asked for (UDP or TCP)."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_ports(count):
    """Count free UDP ports, one after the other (the network pad listens on a base port plus the player)."""
    for _ in range(200):
        base = free_port()
        try:
            held = []
            for p in range(base, base + count):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                held.append(s)
                s.bind(("127.0.0.1", p))
            return base
        except OSError:
            continue
        finally:
            for s in held:
                s.close()
    fail("no run of %d free ports" % count)


def wait_for(what, check, deadline=DEADLINE, step=0.05):
    """Polls check() until it returns something true; fails after the deadline."""
    end = time.monotonic() + deadline
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            fail("waited %.0f s for %s" % (deadline, what))
        time.sleep(step)


class RetroArch:
    """One RetroArch process playing a ROM on a core, in a folder of its own."""

    def __init__(self, core_dir, rom, work, name="ra", settings=None, args=()):
        self.work = os.path.join(work, name)
        os.makedirs(self.work, exist_ok=True)
        for sub in ("states", "saves", "shots", "system", "home"):
            os.makedirs(os.path.join(self.work, sub), exist_ok=True)
        self.cmd_port = free_port()
        config = {
            "video_driver": "null",
            "input_driver": "null",
            "audio_driver": "null",
            "video_gpu_screenshot": "false",
            "menu_show_start_screen": "false",
            "config_save_on_exit": "false",
            "core_info_cache_enable": "false",
            "quit_press_twice": "false",
            "pause_nonactive": "false",
            # Frames at the console's rate, as a player sees them (the null
            # drivers would otherwise run the game as fast as it goes).
            "vrr_runloop_enable": "true",
            "libretro_directory": core_dir,
            "libretro_info_path": core_dir,
            "savestate_directory": os.path.join(self.work, "states"),
            "savefile_directory": os.path.join(self.work, "saves"),
            "screenshot_directory": os.path.join(self.work, "shots"),
            "system_directory": os.path.join(self.work, "system"),
            "savestate_auto_index": "false",
            "savestate_thumbnail_enable": "false",
            "network_cmd_enable": "true",
            "network_cmd_port": str(self.cmd_port),
            "core_updater_buildbot_cores_url": "http://127.0.0.1:9/",
            "netplay_public_announce": "false",
            "netplay_nat_traversal": "false",
            "netplay_use_mitm_server": "false",
            "log_verbosity": "true",
            "libretro_log_level": "0",
            "frontend_log_level": "0",
        }
        config.update(settings or {})
        self.config_path = os.path.join(self.work, "retroarch.cfg")
        with open(self.config_path, "w") as f:
            for key, value in config.items():
                f.write('%s = "%s"\n' % (key, value))
        self.log_path = os.path.join(self.work, "log.txt")
        core = os.path.join(core_dir, "lumavox_libretro.so")
        env = dict(os.environ, DBUS_FATAL_WARNINGS="0", HOME=os.path.join(self.work, "home"))
        for variable in ("DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env.pop(variable, None)
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            ["retroarch", "--config", self.config_path, "--verbose", "-L", core, rom] + list(args),
            cwd=self.work, env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def send(self, command):
        self.sock.sendto(command.encode(), ("127.0.0.1", self.cmd_port))

    def ask(self, command, timeout=1.0):
        """Sends a command that RetroArch answers, and returns the answer (which
        starts with the command's name); None when none came in time. Answers
        to earlier commands are passed over."""
        self.send(command)
        name = command.split()[0]
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.sock.settimeout(max(0.01, end - time.monotonic()))
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                return None
            answer = data.decode(errors="replace").strip()
            if answer.split()[0:1] == [name]:
                return answer
        return None

    def status(self):
        """GET_STATUS's answer ("GET_STATUS PLAYING ...", "GET_STATUS PAUSED ..."), polled until one comes."""
        return wait_for("an answer to GET_STATUS", lambda: self.alive() and self.ask("GET_STATUS"))

    def wait_running(self):
        wait_for("the game to run", lambda: "PLAYING" in self.status() or "PAUSED" in self.status())

    def read(self, address, count):
        """Bytes of the system memory map, read through READ_CORE_MEMORY."""
        def answer():
            reply = self.ask("READ_CORE_MEMORY %x %d" % (address, count))
            if not reply:
                return None
            words = reply.split()
            if len(words) < 3 or words[0] != "READ_CORE_MEMORY" or words[2] == "-1":
                fail("READ_CORE_MEMORY %x %d answered %r" % (address, count, reply))
            return bytes(int(w, 16) for w in words[2:])
        return wait_for("READ_CORE_MEMORY %x" % address, answer)

    def write(self, address, value):
        """Writes a byte through WRITE_CORE_MEMORY and waits until it reads back."""
        self.send("WRITE_CORE_MEMORY %x %02x" % (address, value))
        wait_for("$%02x to read %02x" % (address, value), lambda: self.read(address, 1)[0] == value)

    def pause(self, paused):
        """Pauses or resumes, and waits until GET_STATUS says so."""
        want = "PAUSED" if paused else "PLAYING"
        if want not in self.status():
            self.send("PAUSE_TOGGLE")
        wait_for("GET_STATUS " + want, lambda: want in self.status())

    def screenshot(self):
        """The picture RetroArch saves on SCREENSHOT (the core's own frame): its pixels."""
        shots = os.path.join(self.work, "shots")
        for old in os.listdir(shots):
            os.remove(os.path.join(shots, old))
        self.send("SCREENSHOT")

        def saved():
            self.alive()
            names = [n for n in os.listdir(shots) if n.endswith(".png")]
            if not names:
                return None
            path = os.path.join(shots, names[0])
            try:  # the file may still be being written
                return pixels(path)
            except subprocess.CalledProcessError:
                return None
        return wait_for("a screenshot", saved, step=0.2)

    def alive(self):
        if self.proc.poll() is not None:
            fail("RetroArch ended (status %s); its log:\n%s" % (self.proc.returncode, self.log_text()[-4000:]))
        return True

    def wait_exit(self, deadline=DEADLINE * 2):
        try:
            return self.proc.wait(deadline)
        except subprocess.TimeoutExpired:
            self.stop()
            fail("RetroArch did not end within %.0f s" % deadline)

    def stop(self):
        if self.proc.poll() is None:
            self.send("QUIT")
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.sock.close()
        self.log.close()


def remote_pad_message(button, pressed):
    """A datagram of RetroArch's network pad: port, device, index, button id, state."""
    return struct.pack("<iiiiH2x", 0, RETRO_DEVICE_JOYPAD, 0, BUTTONS[button], 1 if pressed else 0)


def press(port, button, pressed):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(remote_pad_message(button, pressed), ("127.0.0.1", port))


def pixels(png):
    """A PNG's size and its pixels as RGB bytes (ImageMagick's convert decodes it)."""
    size = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True, text=True)
    raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return tuple(int(v) for v in size.stdout.split()), raw


def pixel(picture, x, y):
    """The RGB bytes of one pixel of pixels()'s picture."""
    (width, _), raw = picture
    start = (y * width + x) * 3
    return raw[start:start + 3]


def option_settings(work, name, values):
    """RetroArch settings that give the core these option values, from a core
    options file as RetroArch keeps them."""
    path = os.path.join(work, name + ".opt")
    with open(path, "w") as f:
        for key, value in values.items():
            f.write('%s = "%s"\n' % (key, value))
    return {"global_core_options": "true", "core_options_path": path}


def lumavox_picture(lumavox, rom, frames, work, presses=(), machine="faithful"):
    """lumavox's own frame `frames` of the ROM, from its headless runner, with --press options,
    on the machine the core plays by default (faithful) or the one named ("line")."""
    path = os.path.join(work, "lumavox-%s-%s-%d-%d.png" % (machine, os.path.basename(rom), frames, len(presses)))
    press_args = [arg for p in presses for arg in ("--press", p)]
    machine_args = ["--faithful"] if machine == "faithful" else []
    run = subprocess.run([lumavox, "--headless"] + machine_args + ["--frames", str(frames), "--screenshot", path]
                         + press_args + [rom],
                         capture_output=True, text=True, timeout=DEADLINE * 2)
    if not os.path.exists(path):
        fail("lumavox --headless made no screenshot: %s%s" % (run.stdout, run.stderr))
    return pixels(path)


def work_dir():
    folder = tempfile.mkdtemp(prefix="lumavox-retroarch-")
    if not work_dirs:
        atexit.register(lambda: [shutil.rmtree(f, ignore_errors=True) for f in work_dirs])
    work_dirs.append(folder)
    return folder
