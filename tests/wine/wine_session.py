#!/usr/bin/python3
"""A Wine session of its own for a test of the Windows program: prefix, X display, home.

usage: wine_session.py PROGRAM [ARG...]     runs a Windows console program (a test program) in a session
                                            of its own; its output and exit code pass through (ctest's
                                            emulator in build-win32/)
       wine_session.py --template FOLDER    makes the prefix that sessions start from (ctest's wine_prefix)

A Seat is one session: a Wine prefix (WINEARCH=win32), a private Xvfb and a
HOME whose asound.conf (ALSA_CONFIG_PATH, the whole of ALSA's configuration)
makes ALSA's null device the default sound card, so that waveOut has a
device and nothing is heard; under a file, where the Seat is
given one, so that what was played can be measured. The prefix is a copy of
the one KVEX_WINE_TEMPLATE names (made once by --template: wineboot takes
seconds, the copy a moment), else wineboot makes it. The Seat reads and
presses the program's windows through wine_window.exe (tests/wine/wine_window.c)
as a user would, and presses real keys through X (xdotool).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_demo import Failure, Xserver, check  # noqa: E402

KEY = r"HKEY_CURRENT_USER\Software\Velmoria\KVEX"
# No Mono or Gecko prompt at the prefix's start; none of Wine's messages.
WINE_ENV = {"WINEARCH": "win32", "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
PROGRAM_SECONDS = 90
SCRATCH = "kvex_wine_"


def windows_path(path):
    """The path through Wine's Z: drive, which is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def program_zip(default):
    """The zip whose program is tested: KVEX_WINDOWS_ZIP's where set (./test: the release's), else DEFAULT."""
    return os.path.abspath(os.environ.get("KVEX_WINDOWS_ZIP") or default)


def unpack(zip_path, into):
    """The zip unpacked into the folder; its kvex2000 folder (kvex2000.exe, data/)."""
    subprocess.run(["unzip", "-q", zip_path, "-d", into], check=True)
    return os.path.join(into, "kvex2000")


def write_asoundrc(home, sound_file=None):
    """ALSA's whole configuration for a home, HOME/asound.conf (ALSA_CONFIG_PATH): the null device the default
    sound card, or the null device with what is played written to SOUND_FILE. None of the system's: a sound
    server's hook there (pulseaudio's) loads a plugin that a 32-bit ALSA may lack, and then ALSA takes no
    configuration at all ("Unknown PCM default")."""
    with open(os.path.join(home, "asound.conf"), "w") as f:
        f.write("pcm.null {\n  type null\n}\n")
        if sound_file is None:
            f.write("pcm.!default {\n  type null\n}\n")
        else:
            f.write(f'pcm.!default {{\n  type file\n  slave.pcm "null"\n  file "{sound_file}"\n  format "raw"\n}}\n')


def alsa_env(home):
    return {"ALSA_CONFIG_PATH": os.path.join(home, "asound.conf")}


def scratch_folder():
    """A new folder for a test's files: beside the template where there is one (its files are linked, not
    copied, and the next template's making clears what a killed test left), else in the system's."""
    template = os.environ.get("KVEX_WINE_TEMPLATE")
    return tempfile.mkdtemp(prefix=SCRATCH, dir=os.path.dirname(os.path.abspath(template)) if template else None)


def make_template(folder):
    """A prefix as wineboot leaves it, in FOLDER/pfx, its home FOLDER/home."""
    shutil.rmtree(folder, ignore_errors=True)
    for left in glob.glob(os.path.join(os.path.dirname(folder), SCRATCH + "*")):
        shutil.rmtree(left, ignore_errors=True)
    home = os.path.join(folder, "home")
    os.makedirs(home)
    write_asoundrc(home)
    xserver = Xserver()
    env = dict(os.environ, **WINE_ENV, **alsa_env(home), DISPLAY=xserver.name, HOME=home,
               WINEPREFIX=os.path.join(folder, "pfx"))
    try:
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=120)
        subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=60)  # the registry written out
    finally:
        xserver.close()


def copy_prefix(template, prefix, home):
    """The template's prefix as a seat's own. Its files are hard links but for the registry's, which are
    copies: Wine writes no other file of a prefix, and replaces the registry files rather than writing into
    them. The links of the user's folders (Desktop, Documents, ...) point at the seat's home."""
    source_prefix, source_home = os.path.join(template, "pfx"), os.path.join(template, "home")
    for folder, folders, files in os.walk(source_prefix):
        into = os.path.join(prefix, os.path.relpath(folder, source_prefix))
        os.makedirs(into, exist_ok=True)
        for name in folders + files:
            source, target = os.path.join(folder, name), os.path.join(into, name)
            if os.path.islink(source):
                link = os.readlink(source)
                os.symlink(home if link == source_home else link, target)
            elif name in files:
                (shutil.copy2 if name.endswith(".reg") else os.link)(source, target)


class Seat:
    """One Wine prefix, X display and home."""

    def __init__(self, helper=None, screen="1024x768x24", sound_file=None):
        template = os.environ.get("KVEX_WINE_TEMPLATE")
        self.root = scratch_folder()
        self.helper_program = helper
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        write_asoundrc(home, sound_file)
        self.xserver = None
        prefix = os.path.join(self.root, "pfx")
        try:
            self.xserver = Xserver(screen)
            self.env = dict(os.environ, **WINE_ENV, **alsa_env(home), DISPLAY=self.xserver.name, HOME=home,
                            WINEPREFIX=prefix)
            self.env.pop("KVEX_FAIL_ALLOC", None)
            if template:
                copy_prefix(template, prefix, home)
            else:
                subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               check=True, timeout=120)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.xserver is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            xserver, self.xserver = self.xserver, None
            xserver.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def wine(self, *args, seconds=60, env=None):
        """A Windows program run to its end: its exit code and its standard output without carriage returns."""
        done = subprocess.run(["wine", *args], env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=seconds)
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")

    def start(self, folder, program, *args, env=None):
        """PROGRAM of FOLDER started there in the background."""
        return Program(self, folder, program, args, env)

    # -- the helper: the program's windows as a user sees and presses them

    def helper(self, *args):
        return self.wine(self.helper_program, *args)

    def client(self, title, seconds=30):
        """The client area's size once the window shows, "640x480"; None if it never does."""
        status, size = self.helper("client", title, str(seconds))
        return size.strip() if status == 0 else None

    def texts(self, title, seconds=30):
        """The texts of the window's controls once it shows; None if it never does."""
        status, texts = self.helper("texts", title, str(seconds))
        return texts.splitlines() if status == 0 else None

    def click(self, title, button):
        return self.helper("click", title, button)[0] == 0

    def key(self, title, vk):
        """A key-down and key-up of the virtual key through the window's messages."""
        return self.helper("key", title, str(vk))[0] == 0

    def altkey(self, title, vk, repeats):
        return self.helper("altkey", title, str(vk), str(repeats))[0] == 0

    def close_window(self, title):
        return self.helper("close", title)[0] == 0

    def state(self, title):
        """"popup 1280x720 at 0,0 cursor hidden" or "window 320x200 cursor shown" (wine_window.c)."""
        return self.helper("state", title)[1].strip()

    def x_keys(self, title, *keys):
        """Real key presses through X on the window of that title, looked up for each key: a change between
        window and full screen may give it another X window."""
        found = [None]

        def shown():
            found[0] = self.xserver.find(title)
            return found[0] is not None
        for key in keys:
            check(wait_until(shown, 10), f"no window '{title}' for {key}")
            window = found[0]
            env = dict(os.environ, DISPLAY=self.xserver.name)
            subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], env=env, stderr=subprocess.DEVNULL,
                           timeout=10)
            subprocess.run(["xdotool", "key", key], env=env, check=True, timeout=10)

    # -- the sound settings in the registry

    def save_settings(self, values, raw=None):
        """The key with these REG_DWORD values, and the RAW ones as .reg text ('"4"' is a string)."""
        lines = {name: f"dword:{value:08x}" for name, value in values.items()}
        lines.update(raw or {})
        text = ["REGEDIT4", "", f"[-{KEY}]", "", f"[{KEY}]", *(f'"{n}"={v}' for n, v in lines.items()), ""]
        reg = os.path.join(self.root, "settings.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(text))
        status, _ = self.wine("reg", "import", windows_path(reg))
        check(status == 0, "reg import failed")

    def saved_settings(self):
        """What reg query says of the key, None when there is none."""
        status, text = self.wine("reg", "query", KEY)
        return text if status == 0 else None


class Program:
    """A Windows program running under a seat, its output in a file."""

    def __init__(self, seat, folder, program, args, env):
        handle, self.output = tempfile.mkstemp(prefix="program_", suffix=".out", dir=seat.root)
        with os.fdopen(handle, "w") as out:
            self.process = subprocess.Popen(["wine", program, *args], cwd=folder, env=env or seat.env, stdout=out,
                                            stderr=subprocess.STDOUT)

    def finish(self, seconds=PROGRAM_SECONDS):
        """The exit code; a Failure when the program has not ended within the seconds."""
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"the program did not end within {seconds} s")

    def ended(self):
        return self.process.poll() is not None

    def said(self):
        with open(self.output, errors="replace") as f:
            return f.read().strip()[-2000:]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def wait_until(condition, seconds, step=0.05):
    """True once condition() is, False when the seconds pass first."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True


def main(argv):
    if len(argv) == 3 and argv[1] == "--template":
        make_template(os.path.abspath(argv[2]))
        return 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with Seat() as seat:
        status = subprocess.run(["wine", *argv[1:]], env=seat.env).returncode
    if status != 0:  # told in words too, for a test whose pass pattern stands in for the exit code
        print(f"wine_session: the program ended with exit code {status}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
