#!/usr/bin/python3
"""The Windows suite: the 32-bit program of the zip under Wine, as a user runs it, one case a run.

usage: windows_suite.py ZIP HELPER VERSION CASE       (windows_suite.py --list prints the cases)
  ZIP      kvex2000-win32.zip; KVEX_WINDOWS_ZIP names another where set (./test: the release's)
  HELPER   wine_window.exe (tests/wine/wine_window.c)
  VERSION  the project's version

ctest -L wine in build-win32/ runs each case as a test of its own. A case
unpacks the zip into a folder of its own and runs the program there on a seat
of its own (wine_session.py): Wine prefix, X display of 1280x720 (16:9, so
that full screen has black bars left and right) and a home whose sound card is
ALSA's null device under a file, so that what the program played through
waveOut can be measured. Nothing of one case is seen by another. Prints a
PASS or FAIL line for each of the case's checks; exit code 1 when one failed.
"""
import os
import re
import shutil
import subprocess
import sys
import time

from wine_session import Failure, Seat, program_zip, scratch_folder, unpack, wait_until, windows_path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_demo import ERROR_BOX_TITLE as BOX, LOG_TITLE, SETUP_BOX_TITLE as SETUP, TITLE  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = "1280x720"
POPUP = "popup 1280x720 at 0,0 cursor hidden"
VK_SPACE, VK_ESCAPE, VK_RETURN = 32, 27, 13
# Keys that end an effect come this far apart: the log's frame rate of an effect is its frames over its
# seconds, and nothing outside the demo shows how long an effect has run.
PACE = 0.3
SHOTS = 3
# Only DLLs that every Windows has: the system's own, no compiler runtime.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "winmm.dll", "ole32.dll", "rpcrt4.dll",
               "msvcrt.dll"}


class Case:
    """One case's unpacked program, its seat (made when first needed) and its checks."""

    def __init__(self, zip_path, helper, version):
        self.root = scratch_folder()
        self.folder = unpack(zip_path, self.root)
        self.exe = os.path.join(self.folder, "kvex2000.exe")
        self.sound = os.path.join(self.root, "sound.raw")
        self.helper_program = helper
        self.version = version
        self._seat = None
        self.failed = 0

    @property
    def seat(self):
        if self._seat is None:
            self._seat = Seat(self.helper_program, screen=SCREEN + "x24", sound_file=self.sound)
        return self._seat

    def close(self):
        if self._seat is not None:
            self._seat.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def check(self, name, ok, detail=None):
        print(f"{'PASS' if ok else 'FAIL'}: {name}", flush=True)
        if not ok:
            self.failed += 1
            if detail:
                print("  " + str(detail).replace("\n", "\n  "), flush=True)

    # -- the program

    def settings(self, sound, rate, interpolation, separation):
        self.seat.save_settings({"Sound": sound, "SampleRate": rate, "Interpolation": interpolation,
                                 "Separation": separation})

    def start(self, *args):
        """kvex2000.exe started in its folder, where no log is yet."""
        if os.path.exists(os.path.join(self.folder, "kvex2000.log")):
            os.remove(os.path.join(self.folder, "kvex2000.log"))
        return self.seat.start(self.folder, "kvex2000.exe", *args)

    def log(self):
        path = os.path.join(self.folder, "kvex2000.log")
        if not os.path.exists(path):
            return None
        with open(path, errors="replace") as f:
            return f.read().replace("\r", "").splitlines()

    def check_log(self, name, size, least, most):
        """The log: the title, the console of that size, then effects 1 to k, least <= k <= most, each with
        its frame rate."""
        log = self.log()
        effects = len(log) - 2 if log else 0
        ok = (log is not None and log[:1] == [LOG_TITLE] and log[1:2] == [f"%% Console: {size} with 32 bpp"]
              and least <= effects <= most
              and all(re.fullmatch(rf"%% Effect {i} running at [0-9]+\.[0-9]{{3}} fps", log[i + 1])
                      for i in range(1, effects + 1)))
        self.check(name, ok, "no kvex2000.log" if log is None else "unexpected kvex2000.log:\n" + "\n".join(log))
        return log

    def check_paced(self, log):
        """"synchronized update": one frame per refresh of the display (60 Hz under Wine), never the hundreds
        a frame takes to draw; an upper bound only, the machine may be slow."""
        rates = [float(m[1]) for line in log or [] if (m := re.search(r"running at ([0-9.]+)", line))]
        self.check("synchronized update: no effect beyond 75 fps", rates and max(rates) <= 75, log)
        for line in log or []:
            print("  " + line)

    def spaces(self, count):
        for n in range(count):
            if n:
                time.sleep(PACE)
            self.seat.x_keys(TITLE, "space")

    def settled(self, expected, seconds=10):
        """The window's state once it is the expected one, or the last one seen after the seconds: the kind,
        the size and the cursor change one after the other."""
        seen = [None]

        def reached():
            seen[0] = self.seat.state(TITLE)
            return seen[0] == expected
        wait_until(reached, seconds, step=0)
        print("  " + seen[0])
        return seen[0]

    def screenshot(self, name):
        path = os.path.join(self.root, name)
        subprocess.run(["import", "-window", "root", path], env=self.seat.env, stderr=subprocess.DEVNULL, timeout=30)
        return path

    def ended_or_asked(self, demo):
        """Waits for the program's end or its sound setup, whichever comes first; True for the setup."""
        asked = [False]

        def over():
            asked[0] = self.seat.xserver.find(SETUP) is not None
            return asked[0] or demo.ended()
        wait_until(over, 30)
        return asked[0]


def lit(picture, crop):
    """ImageMagick's largest red + green + blue in the crop of the picture, "0" where all is black."""
    return subprocess.run(["convert", picture, "-crop", crop, "-format", "%[fx:maxima.r+maxima.g+maxima.b]", "info:"],
                          capture_output=True, text=True).stdout.strip()


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


# ---- the exe


def exe_kind(c):
    kind = subprocess.run(["file", c.exe], capture_output=True, text=True).stdout
    c.check("exe is a 32-bit GUI program", "PE32 executable (GUI) Intel 80386" in kind, kind)


def exe_imports(c):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", c.exe], capture_output=True, text=True).stdout
    dlls = sorted({name.lower() for name in re.findall(r"^\s*DLL Name: (.*)$", dump, re.M)})
    print("imports: " + " ".join(dlls))
    foreign = [name for name in dlls if name not in SYSTEM_DLLS]
    c.check("exe imports only Windows' own DLLs" + (f" (not: {' '.join(foreign)})" if foreign else ""),
            dlls and not foreign)


def exe_icon(c):
    status, said = c.seat.helper("icon", windows_path(c.exe), "IDI_MAIN")
    print(said.strip())
    c.check("exe has the icon IDI_MAIN that the window classes load", status == 0)


def quad(version):
    """The version as Windows' four numbers: 1.0 is 1.0.0.0."""
    return ".".join((version.split(".") + ["0"] * 3)[:4])


def exe_manifest(c):
    """The manifest read back from the exe through the resource calls that Windows' loader uses."""
    _, manifest = c.seat.helper("manifest", windows_path(c.exe))
    path = os.path.join(c.root, "manifest.xml")
    with open(path, "w") as f:
        f.write(manifest)
    lines = subprocess.run([sys.executable, os.path.join(HERE, "manifest_lines.py"), path], capture_output=True,
                           text=True).stdout.splitlines()
    for line in lines:
        print("  manifest: " + line)
    q = quad(c.version)
    c.check("manifest: per-monitor DPI aware (PerMonitorV2, then PerMonitor; dpiAware true/pm before Windows 10)",
            "dpiAwareness PerMonitorV2, PerMonitor" in lines and "dpiAware true/pm" in lines)
    c.check("manifest: supportedOS Vista, 7, 8, 8.1, 10 and 11", "supportedOS vista 7 8 8.1 10" in lines)
    c.check(f"manifest: the program's name and version {q}, run as the user",
            f"identity Tamrel.KVEX2000 {q} x86" in lines and "execution asInvoker" in lines)


def exe_version_information(c):
    """The version information as Explorer reads it, through the version calls."""
    _, text = c.seat.helper("version", windows_path(c.exe))
    lines = text.splitlines()
    for line in lines:
        print("  version information: " + line)
    v = c.version
    expected = ["ProductName: KVEX 2000", "CompanyName: Tamrel", f"ProductVersion: {v}", f"FileVersion: {v}",
                f"FixedVersion: {quad(v)}", "FileDescription: KVEX 2000, a real-time demo by Tamrel"]
    missing = [line for line in expected if line not in lines]
    c.check(f"version information: KVEX 2000 by Tamrel, version {v}, a description", not missing,
            f"missing: {missing}")


# ---- the runs


def full_screen_space_x4(c):
    """Full screen, Space pressed four times on the X keyboard: the whole sequence, four effect lines; the
    4:3 picture in the middle of the 16:9 screen, black bars left and right."""
    c.settings(0, 44100, 4, 40)
    demo = c.start("f")
    client = c.seat.client(TITLE)
    # Once the demo draws, a fresh screenshot for the checks: the first light may be the window's own.
    wait_until(lambda: lit(c.screenshot("drawing.png"), "960x720+160+0") not in ("", "0"), 20)
    shot = c.screenshot("fullscreen.png")
    c.spaces(4)
    status = demo.finish()
    c.check("f, Space x4: exit code 0", status == 0, demo.said())
    c.check("f, Space x4: full-screen client is the screen", client == SCREEN, client)
    log = c.check_log("f, Space x4: log with title, 320x200 console and four effects", "320x200", 4, 4)
    bars, picture = lit(shot, "160x720+0+0"), lit(shot, "960x720+160+0")
    c.check("full screen: black bar left of the picture", bars == "0", bars)
    c.check("full screen: the picture is drawn", picture not in ("", "0"), picture)
    c.check_paced(log)


def windowed_640x480_sound(c):
    """Windowed at 640x480, Space then Escape: the lines of effects 1 and 2 (of 3, should the first effect
    have ended by itself before Space came). The music plays (high quality) through ALSA's null device;
    Wine plays whatever the device takes as 16-bit stereo at the chosen 48 kHz."""
    c.settings(1, 48000, 8, 40)
    demo = c.start("w", "t", "f")
    client = c.seat.client(TITLE)
    wait_until(lambda: file_size(c.sound) >= 48000 * 4 * 3 // 2, 30)  # a second and a half of music played
    c.seat.key(TITLE, VK_SPACE)
    time.sleep(PACE)
    c.seat.key(TITLE, VK_ESCAPE)
    status = demo.finish()
    c.check("w t f, Space, Escape: exit code 0", status == 0, demo.said())
    c.check("w t f: client area 640x480", client == "640x480", client)
    stats = subprocess.run(["sox", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2", c.sound, "-n",
                            "stats"], capture_output=True, text=True)
    rms = next((line.split()[3] for line in (stats.stdout + stats.stderr).splitlines()
                if line.startswith("RMS lev dB")), None)
    print(f"music through waveOut: {rms or 'no'} dB RMS")
    c.check("high quality: the music plays through waveOut", rms is not None and float(rms) > -40)
    log = c.check_log("w t f, Space, Escape: log with 640x480 console and the effects that ran", "640x480", 2, 3)
    c.check_paced(log)


def close_request(c):
    """Windowed 320x200 and a close request through the window: no log. The music plays (standard) and is
    closed by the window procedure."""
    c.settings(1, 44100, 4, 40)
    demo = c.start("w", "f")
    client = c.seat.client(TITLE)
    wait_until(lambda: file_size(c.sound) > 0, 30)  # the music plays
    c.seat.close_window(TITLE)
    status = demo.finish()
    c.check("w f, window closed: exit code 0, no log", status == 0 and c.log() is None, demo.said())
    c.check("w: client area 320x200", client == "320x200", client)


# ---- the sound setup


def setup_cancelled(c):
    """Without saved settings the setup asks; Cancel is "Tunra: abort"."""
    demo = c.start("w")
    setup = c.seat.texts(SETUP) or []
    c.check("no settings: the setup offers its four choices",
            all(choice in setup for choice in ("High quality", "Standard", "No sound", "Cancel")), setup)
    c.seat.click(SETUP, "Cancel")
    box = c.seat.texts(BOX) or []
    c.seat.click(BOX, "OK")
    status = demo.finish()
    c.check('setup cancelled: "Tunra: abort", exit code 0', "Tunra: abort" in box and status == 0, (box, status))
    c.check("setup cancelled: nothing saved", c.seat.saved_settings() is None)


def setup_completed(c):
    """Completing the setup saves the choice; the next start does not ask again."""
    demo = c.start("w", "f")
    c.seat.texts(SETUP)
    c.seat.click(SETUP, "No sound")
    c.seat.client(TITLE)
    c.seat.key(TITLE, VK_ESCAPE)
    status = demo.finish()
    log = c.log() or []
    c.check("setup completed: the demo runs, exit code 0, log written",
            status == 0 and any("Effect 1 running" in line for line in log), (status, log))
    saved = c.seat.saved_settings() or ""
    c.check("setup completed: the choice is in the registry",
            all(re.search(pattern, saved, re.M) for pattern in
                (r"Sound\s+REG_DWORD\s+0x0$", r"SampleRate\s+REG_DWORD\s+0xac44$", r"Interpolation\s+REG_DWORD\s+0x4$",
                 r"Separation\s+REG_DWORD\s+0x28$")), saved)
    demo = c.start("w", "f")
    c.seat.client(TITLE)
    # The setup comes before the demo's window: with that window shown, a setup would be up now.
    asked = c.seat.helper("absent", SETUP, "0")[0] != 0
    c.seat.key(TITLE, VK_ESCAPE)
    status = demo.finish()
    c.check("saved settings: the next start does not ask", not asked and status == 0, (asked, status))


def setup_s_switch(c):
    """With s the setup runs although settings are saved."""
    c.settings(0, 44100, 4, 40)
    demo = c.start("w", "s")
    shown = c.seat.texts(SETUP) is not None
    c.seat.click(SETUP, "Cancel")
    c.seat.texts(BOX)
    c.seat.click(BOX, "OK")
    status = demo.finish()
    c.check("s switch: the setup asks", shown and status == 0, (shown, status))


# ---- Alt+Enter and Alt+F4 on the X keyboard


def alt_enter_from_full_screen(c):
    """Alt+Enter switches between the full-screen popup and a window with the switches' client area, the
    cursor hidden over the popup, shown over the window (the helper moves the mouse into the client area
    before it reads the cursor that GetCursorInfo reports). The console takes the key: Space x4 with
    Alt+Enter between them logs the lines of the run without."""
    c.settings(0, 44100, 4, 40)
    demo = c.start("f")
    c.seat.client(TITLE)
    expected = [POPUP, "window 320x200 cursor shown", POPUP, "window 320x200 cursor shown"]
    states = [c.settled(expected[0])]
    for state in expected[1:]:
        c.seat.x_keys(TITLE, "space", "alt+Return")
        states.append(c.settled(state))
    c.seat.x_keys(TITLE, "space")
    status = demo.finish()
    c.check("Alt+Enter x3 from full screen: window 320x200, full screen, window; cursor hidden only in full screen",
            states == expected, states)
    c.check("f, Space x4 with Alt+Enter between: exit code 0", status == 0, demo.said())
    c.check_log("f, Space x4 with Alt+Enter between: the log of the run without, title, 320x200 console and four "
                "effects", "320x200", 4, 4)


def alt_enter_from_window(c):
    c.settings(0, 44100, 4, 40)
    demo = c.start("w", "t", "f")
    c.seat.client(TITLE)
    expected = ["window 640x480 cursor shown", POPUP, "window 640x480 cursor shown"]
    states = [c.settled(expected[0])]
    for state in expected[1:]:
        c.seat.x_keys(TITLE, "alt+Return")
        states.append(c.settled(state))
    c.spaces(4)
    status = demo.finish()
    c.check("w t, Alt+Enter x2: full screen, then the window again at 640x480", states == expected, states)
    c.check("w t f, Alt+Enter x2, Space x4: exit code 0", status == 0, demo.said())
    c.check_log("w t f, Alt+Enter x2, Space x4: log with the 640x480 console and four effects", "640x480", 4, 4)


def alt_enter_held(c):
    """Held down, Alt+Enter repeats: the key-down and five repeats of it switch once."""
    c.settings(0, 44100, 4, 40)
    demo = c.start("w")
    c.seat.client(TITLE)
    c.settled("window 320x200 cursor shown")
    c.seat.altkey(TITLE, VK_RETURN, 5)
    # The repeats stand in the window's queue right behind the key-down: once its switch shows, the state
    # read afterwards is the one they left.
    c.settled(POPUP)
    state = c.seat.state(TITLE)
    c.seat.x_keys(TITLE, "Escape")
    demo.finish()
    c.check("w, Alt+Enter held (five repeats): one switch, to full screen", state == POPUP, state)


def alt_f4(switches):
    """Alt+F4 is a close request, which the console passes on to the window procedure: exit code 0, no log."""
    def case(c):
        c.settings(0, 44100, 4, 40)
        demo = c.start(*switches.split())
        c.seat.client(TITLE)
        c.seat.x_keys(TITLE, "alt+F4")
        status = demo.finish()
        c.check(f"{switches}, Alt+F4: exit code 0, no log", status == 0 and c.log() is None, demo.said())
    return case


# ---- the display choices on the screen


def display_choice(name, args, rect, checks):
    """Full screen on the 1280x720 screen, a screenshot in the rotozoom scene, whose frames have no black
    pixel (tests/wine/picture_check.py): the bars black and the picture filling pictureRect's rectangle,
    exactly; integer: every 3x3 block one frame pixel, exactly; sharp at 4:3: the frame enlarged 3x4 and
    shown at that width, so runs of 3 along the rows, exactly, and whole rows blended at their edges down
    the columns; sharp when square (4x4 fitted to 3.6x3.6): whole pixels blended at their edges both ways;
    smooth: a blend at almost every pixel. Where the console blends (picture_fit.h, tested pixel by pixel in
    picture_fit_test) only the shares of equal neighbours are compared: the frame on the screen is not known
    here."""
    def case(c):
        c.settings(0, 44100, 4, 40)
        demo = c.start(*args.split())
        c.seat.client(TITLE)
        c.seat.x_keys(TITLE, "space", "space")
        time.sleep(2.5)  # the scene's first second is one flat colour; nothing outside the demo shows its clock
        # Wine puts a frame on the X screen in pieces: a screenshot taken meanwhile mixes two frames, so
        # up to three are taken, the first that passes counts.
        for _ in range(SHOTS):
            found = subprocess.run([sys.executable, os.path.join(HERE, "picture_check.py"), c.screenshot("choice.png"),
                                    *rect.split(), *checks.split()], capture_output=True, text=True)
            for line in (found.stdout + found.stderr).splitlines():
                print("  " + line)
            if found.returncode == 0:
                break
        c.seat.x_keys(TITLE, "Escape")
        demo.finish()
        c.check(f"full screen 1280x720, {name}: picture at {rect.replace(' ', ',')}", found.returncode == 0)
    return case


# ---- the command line's own options


USAGE_FIRST = "usage: kvex2000 [SWITCHES] [--aspect 4:3|square] [--scaling sharp|integer|smooth]"
USAGE_LINES = ("Data: data\\ in the current folder, else the one beside kvex2000.exe.",
               "Sound settings: the registry, HKEY_CURRENT_USER\\Software\\Velmoria\\KVEX.",
               "  --scaling sharp    whole-pixel enlargement, then smooth to the size (default)")


def option(args, code, line):
    """The command line's own options open nothing: the usage, the version or a bad option's one line in a
    message box, then exit code 0 (2 for an error). Without saved settings, a program that went on would
    ask for them: it neither asks nor saves."""
    def case(c):
        demo = c.start(*args.split())
        box = c.seat.texts(BOX) or []
        c.seat.click(BOX, "OK")
        asked = c.ended_or_asked(demo)
        if asked:
            c.seat.click(SETUP, "Cancel")
            c.seat.texts(BOX)
            c.seat.click(BOX, "OK")
        status = demo.finish()
        saved = c.seat.saved_settings()
        c.check(f'{args}: the box reads "{line}", exit code {code}, nothing else opened',
                line in box and status == code and not asked and saved is None, (box, status, asked, saved))
        if args == "/?":
            c.check("/?: the usage tells the keys with Alt+Enter, the data folder and the registry key",
                    any("small logo, Alt+Enter switches between full screen and a window." in text for text in box)
                    and all(text in box for text in USAGE_LINES), box)
    return case


def version_option(c):
    option("w --version", 0, f"kvex2000 {c.version}")(c)


CASES = {
    "exe_kind": exe_kind,
    "exe_imports": exe_imports,
    "exe_icon": exe_icon,
    "exe_manifest": exe_manifest,
    "exe_version_information": exe_version_information,
    "full_screen_space_x4": full_screen_space_x4,
    "windowed_640x480_sound": windowed_640x480_sound,
    "close_request": close_request,
    "setup_cancelled": setup_cancelled,
    "setup_completed": setup_completed,
    "setup_s_switch": setup_s_switch,
    "alt_enter_from_full_screen": alt_enter_from_full_screen,
    "alt_enter_from_window": alt_enter_from_window,
    "alt_enter_held": alt_enter_held,
    "alt_f4_full_screen": alt_f4("f"),
    "alt_f4_window": alt_f4("w f"),
    "display_4_3_sharp": display_choice("4:3, sharp (the default)", "", "160 0 960 720", "--runs 3 --sharp-down 3.6"),
    "display_4_3_smooth": display_choice("4:3, smooth", "--scaling smooth", "160 0 960 720", "--smooth 3"),
    "display_4_3_integer": display_choice("4:3, integer", "--scaling integer", "160 60 960 600", "--blocks 3 3"),
    "display_square_sharp": display_choice("square, sharp", "--aspect square", "64 0 1152 720",
                                           "--sharp 3.6 --sharp-down 3.6"),
    "display_square_smooth": display_choice("square, smooth", "--aspect=square --scaling=smooth", "64 0 1152 720",
                                            "--smooth 3.6"),
    "display_square_integer": display_choice("square, integer", "--scaling integer --aspect square", "160 60 960 600",
                                             "--blocks 3 3"),
    "option_slash_question": option("/?", 0, USAGE_FIRST),
    "option_h": option("-h", 0, USAGE_FIRST),
    "option_help": option("--help", 0, USAGE_FIRST),
    "option_version": version_option,
    "option_aspect_wide": option("--aspect wide", 2, "kvex2000: unknown --aspect 'wide' (accepted: 4:3, square)"),
    # A value is repeated as one line of printable text: the escape byte spelled out, not sent raw.
    "option_aspect_control_bytes": option("--aspect \x1b[31mred", 2,
                                          "kvex2000: unknown --aspect '\\x1b[31mred' (accepted: 4:3, square)"),
    "option_scaling_without_value": option("--scaling", 2,
                                           "kvex2000: --scaling needs a value (accepted: sharp, integer, smooth)"),
    "option_unknown": option("f --bogus w", 2,
                             "kvex2000: unknown option '--bogus' (accepted: --aspect, --scaling, --help, --version)"),
}


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(argv) != 5 or argv[4] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    zip_path = program_zip(argv[1])
    print(f"the program of {zip_path}")
    c = Case(zip_path, os.path.abspath(argv[2]), argv[3])
    try:
        CASES[argv[4]](c)
    except Failure as failure:
        c.check(argv[4], False, failure)
    except Exception as error:  # a helper that hangs, a tool that is missing, ...
        c.check(argv[4], False, f"{type(error).__name__}: {error}")
    finally:
        c.close()
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
