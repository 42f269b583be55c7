#!/usr/bin/python3
"""End-to-end runs of the real demo on a private Xvfb, with real key and close events.

usage: run_demo.py PROGRAM DATA_DIR CASE      (run_demo.py --list prints the cases ctest runs)

Each case starts its own Xvfb, a fresh working folder (the demo's current
directory, where the log goes) and a settings folder (XDG_CONFIG_HOME) with a
saved sound setup, runs PROGRAM with SDL's dummy audio driver, drives it with
xdotool and X client messages, and checks the exit code, stderr, the log,
the window and what the screen shows.
"""
import math
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display, protocol

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import parse_ppm  # noqa: E402

TITLE = "KVEX 2000 by Tamrel"
ERROR_BOX_TITLE = "KVEX 2000"
SETUP_BOX_TITLE = "KVEX 2000 sound setup"
SETTINGS = "sound=on\nrate=44100\ninterpolation=4\nseparation=40\n"
LOG_TITLE = "%% Logfile of KVEX 2000 by Tamrel"
TIMEOUT = 60


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Xserver:
    """Xvfb on the first free display, chosen by the server itself; with_parent: killed when this process
    ends, however it ends (setpriv --pdeathsig)."""

    def __init__(self, size="1024x768x24", with_parent=False):
        read_end, write_end = os.pipe()
        tied = ["setpriv", "--pdeathsig", "KILL"] if with_parent else []
        self.process = subprocess.Popen(
            [*tied, "Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.name = ":" + number
        self.x = display.Display(self.name)

    def close(self):
        self.x.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:  # a server stuck on its way out is no failure of the demo's
            self.process.kill()
            self.process.wait()

    def window_name(self, window):
        for prop in (self.x.intern_atom("_NET_WM_NAME"), Xatom.WM_NAME):
            try:
                value = window.get_full_property(prop, X.AnyPropertyType)
            except Exception:
                return None
            if value is not None and value.value:
                raw = value.value
                return raw.decode("utf-8", "replace") if isinstance(raw, bytes) else str(raw)
        return None

    def find(self, title):
        """The viewable top-level window with this exact name, or None; under a window manager the
        window is a child of the manager's frame."""
        def search(parent, depth):
            for window in parent.query_tree().children:
                if self.window_name(window) == title and window.get_attributes().map_state == X.IsViewable:
                    return window
                if depth > 0 and (found := search(window, depth - 1)) is not None:
                    return found
            return None
        try:
            return search(self.x.screen().root, 2)
        except Exception:
            pass  # a window went away while we looked
        return None

    def wait_for(self, title, demo, seconds=TIMEOUT):
        """The window once it has stood unchanged for half a second: SDL may replace the
        first X window it makes when the display opens on it."""
        deadline = time.monotonic() + seconds
        seen = None
        while time.monotonic() < deadline:
            window = self.find(title)
            if window is not None and seen is not None and window.id == seen.id:
                return window
            seen = window
            check(demo.poll() is None, f"the demo ended before '{title}' appeared: {demo.stderr_text()}")
            time.sleep(0.5 if window is not None else 0.05)
        raise Failure(f"no window '{title}' after {seconds} s")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, DISPLAY=self.name),
                       stdout=subprocess.DEVNULL)

    def keys(self, window, *names, delay=0.25):
        self.xdotool("windowfocus", "--sync", str(window.id))
        for name in names:
            self.xdotool("key", name)
            time.sleep(delay)

    def close_request(self, window):
        """WM_DELETE_WINDOW, as a window manager sends it when the user closes the window."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.x.flush()

    def size(self, window):
        """The window's width and height as xwininfo reports them."""
        info = subprocess.run(["xwininfo", "-id", str(window.id)], env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, text=True).stdout
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return int(fields.get("Width", -1)), int(fields.get("Height", -1))

    def cursor_shown(self, window):
        """Whether a cursor shows over the window: the pointer is moved to its middle, and XFixes'
        image of the cursor there has a pixel that is not transparent (SDL hides the cursor by
        giving its windows a blank one)."""
        width, height = self.size(window)
        self.xdotool("mousemove", "--window", str(window.id), str(width // 2), str(height // 2))
        self.x.xfixes_query_version()  # XFixes answers a client only after this
        image = self.x.xfixes_get_cursor_image(window)
        return any(pixel >> 24 for pixel in image.cursor_image)

    def pixels(self, window):
        """The window's pixels as rows of 0xRRGGBB."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        return [[int.from_bytes(data[(y * geometry.width + x) * 4:(y * geometry.width + x) * 4 + 3], "little")
                 for x in range(geometry.width)] for y in range(geometry.height)]


class Demo:
    def __init__(self, program, workdir, configdir, args, xserver, extra_env=None, cwd=None):
        env = dict(os.environ, DISPLAY=xserver.name, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=configdir,
                   HOME=workdir, **(extra_env or {}))
        # Under LeakSanitizer, the system libraries' lasting allocations are not ours to report.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={suppressions}",
                                                     "print_suppressions=0"]))
        self.stderr_path = os.path.join(workdir, "..", "stderr.txt")
        self.stderr_file = open(self.stderr_path, "w")
        self.process = subprocess.Popen([program, *args], cwd=cwd or workdir, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file)

    def poll(self):
        return self.process.poll()

    def stderr_text(self):
        self.stderr_file.flush()
        with open(self.stderr_path) as f:
            return f.read()

    def wait(self, seconds=TIMEOUT):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"the demo did not end within {seconds} s")

    def wait_for_stderr(self, text, seconds=TIMEOUT):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.stderr_text():
                return
            check(self.poll() is None, f"the demo ended without saying '{text}': {self.stderr_text()}")
            time.sleep(0.05)
        raise Failure(f"'{text}' never came on stderr")

    def kill(self):
        if self.poll() is None:
            self.process.kill()
            self.process.wait()


class Run:
    """The folders of one case: work/ (current directory), config/ (saved settings)."""

    def __init__(self, program, data, screen="1024x768x24"):
        self.program = program
        self.data = data
        self.root = tempfile.mkdtemp(prefix="kvex_e2e_")
        self.work = os.path.join(self.root, "work")
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.work)
        self.settings = os.path.join(self.config, "Velmoria", "KVEX", "sound.conf")
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, "w") as f:
            f.write(SETTINGS)
        self.xserver = Xserver(screen)
        self.demo = None

    def start(self, *args, env=None, cwd=None):
        self.demo = Demo(self.program, self.work, self.config, args, self.xserver, env, cwd)
        return self.demo

    def log(self):
        path = os.path.join(self.work, "kvex2000.log")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().splitlines()

    def close(self):
        if self.demo is not None:
            self.demo.kill()
        self.xserver.close()
        shutil.rmtree(self.root, ignore_errors=True)


def effect_lines(log):
    return [line for line in log if line.startswith("%% Effect ")]


def expect_exit(demo, expected):
    code = demo.wait()
    check(code == expected, f"exit code {code}, expected {expected}; stderr: {demo.stderr_text()}")


def expect_clean_exit(demo):
    expect_exit(demo, 0)


# ---- cases


def space_four_times(switches):
    """Space four times skips through the four effects to the end, and f's log has a line for each."""
    def case(run):
        demo = run.start(switches)
        window = run.xserver.wait_for(TITLE, demo)
        run.xserver.keys(window, "space", "space", "space", "space")
        expect_clean_exit(demo)
        log = run.log()
        check(log is not None, "no log")
        check(log[0] == LOG_TITLE and log[1] == "%% Console: 320x200 with 32 bpp", f"log: {log}")
        lines = effect_lines(log)
        check([line.split(" running")[0] for line in lines] == [f"%% Effect {i}" for i in (1, 2, 3, 4)],
              f"log: {log}")
        check(len(log) == 6, f"log: {log}")
        for line in log:
            print(line)
    return case


def escape_in_glow_field(run):
    demo = run.start("f")
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "space", delay=1.0)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    log = run.log()
    check(log is not None, "no log")
    check([line.split(" running")[0] for line in effect_lines(log)] == ["%% Effect 1", "%% Effect 2"], f"log: {log}")
    for line in log:
        print(line)


def close_request(run):
    demo = run.start("f")
    window = run.xserver.wait_for(TITLE, demo)
    time.sleep(1.0)
    run.xserver.close_request(window)
    expect_clean_exit(demo)
    check(run.log() is None, "a log was written")
    check(not os.listdir(run.work), f"files left: {os.listdir(run.work)}")


def console_640_by_480(run):
    demo = run.start("t f")
    window = run.xserver.wait_for(TITLE, demo)
    time.sleep(0.5)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    log = run.log()
    check(log is not None and log[1] == "%% Console: 640x480 with 32 bpp", f"log: {log}")
    for line in log:
        print(line)


def windowed_client_area(run):
    demo = run.start("w")
    window = run.xserver.wait_for(TITLE, demo)
    geometry = window.get_geometry()
    check((geometry.width, geometry.height) == (320, 200), f"client area {geometry.width}x{geometry.height}")
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    check(run.log() is None, "a log without f")


def wait_for_size(xserver, window, size, seconds=10):
    deadline = time.monotonic() + seconds
    while xserver.size(window) != size:
        check(time.monotonic() < deadline, f"the window is {xserver.size(window)}, not {size}")
        time.sleep(0.05)


def display_switch(switches, window_size, window_manager=False):
    """Alt+Enter switches between full screen and a window of the size the switches give, at any
    moment and as often as pressed; the cursor is hidden in full screen and shown in a window.
    Without a window manager the demo places the window itself; with one (openbox), the manager
    does, asked through _NET_WM_STATE."""
    def case(run):
        if window_manager:
            manager = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=run.xserver.name),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                root, check_atom = run.xserver.x.screen().root, run.xserver.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
                deadline = time.monotonic() + 10
                while root.get_full_property(check_atom, X.AnyPropertyType) is None:
                    check(time.monotonic() < deadline and manager.poll() is None, "openbox did not start")
                    time.sleep(0.05)
                switch_display(run, switches, window_size, managed=True)
            finally:
                manager.terminate()
                manager.wait()
        else:
            switch_display(run, switches, window_size)
    return case


def switch_display(run, switches, window_size, managed=False):
    screen = (1024, 768)
    x = run.xserver.x
    state_atom, full_screen_atom = x.intern_atom("_NET_WM_STATE"), x.intern_atom("_NET_WM_STATE_FULLSCREEN")
    demo = run.start(switches)
    window = run.xserver.wait_for(TITLE, demo)
    shown = screen if "w" not in switches else window_size
    wait_for_size(run.xserver, window, shown)
    for _ in range(3):
        # The size and the cursor are two requests of the demo's: a moment may lie between them.
        deadline = time.monotonic() + 5
        while run.xserver.cursor_shown(window) != (shown != screen):
            state = "hidden" if shown != screen else "shown"
            check(time.monotonic() < deadline, f"at {shown} the cursor is {state}")
            time.sleep(0.05)
        if managed:
            state = window.get_full_property(state_atom, X.AnyPropertyType)
            check((full_screen_atom in (state.value if state else [])) == (shown == screen),
                  f"at {shown} the window manager has the state {state.value if state else None}")
        print(f"{shown[0]}x{shown[1]}, cursor {'shown' if shown != screen else 'hidden'}")
        run.xserver.keys(window, "alt+Return", delay=0)
        shown = window_size if shown == screen else screen
        wait_for_size(run.xserver, window, shown)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)


def display_switch_leaves_the_log(run):
    """Space four times with f writes the same log lines with Alt+Enter pressed before each Space as
    without it (the frame rates aside): the switch is no key for the demo."""
    logs = []
    for keys in (["space"] * 4, ["alt+Return", "space"] * 4):
        demo = run.start("f")
        window = run.xserver.wait_for(TITLE, demo)
        run.xserver.keys(window, *keys, delay=0.4)
        expect_clean_exit(demo)
        log = run.log()
        check(log is not None, f"no log after {keys}")
        os.remove(os.path.join(run.work, "kvex2000.log"))
        logs.append([line.split(" running at ")[0] for line in log])
    check(logs[1] == logs[0], f"with Alt+Enter: {logs[1]}; without: {logs[0]}")
    check(len(logs[0]) == 6, f"log: {logs[0]}")
    for line in logs[1]:
        print(line)


def switch_letters_beside_long_options(run):
    """The long options are taken out and every other word goes to the shell as it stands: its
    letters count inside words, upper case counts for nothing."""
    for args, windowed, log in ((["WINDOW", "--aspect", "square", "fw"], True, True),
                                (["--scaling=smooth", "F", "window"], True, False),
                                (["TWF", "--scaling", "integer"], False, False)):
        demo = run.start(*args)
        window = run.xserver.wait_for(TITLE, demo)
        size = run.xserver.size(window)
        check(size == ((320, 200) if windowed else (1024, 768)), f"{args}: the window is {size}")
        run.xserver.keys(window, "Escape")
        expect_clean_exit(demo)
        check((run.log() is not None) == log, f"{args}: {'no' if log else 'a'} log")
        if log:
            os.remove(os.path.join(run.work, "kvex2000.log"))
        print(f"{args}: {'windowed' if windowed else 'full screen'}, {'a' if log else 'no'} log")


def read_initialisers(path):
    """The numbers of a C++ initialiser list, comment lines left out."""
    with open(path) as f:
        text = " ".join(line for line in f if not line.startswith("//"))
    return [int(word, 0) for word in text.replace(",", " ").split()]


def window_icon(run):
    """Both windows carry the program's icon as the desktop reads it (_NET_WM_ICON: width, height,
    pixels 0xAARRGGBB), the 64x64 one that kvex-content drew for them."""
    icons = os.environ.get("KVEX_ICONS")
    check(icons, "KVEX_ICONS names the folder of the generated icons")
    expected = read_initialisers(os.path.join(icons, "window_icon.inc"))
    for switches in ("w", ""):
        demo = run.start(switches)
        window = run.xserver.wait_for(TITLE, demo)
        prop = window.get_full_property(run.xserver.x.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
        run.xserver.keys(window, "Escape")
        expect_clean_exit(demo)
        check(prop is not None, f"'{switches}': no _NET_WM_ICON")
        shown = [int(v) & 0xFFFFFFFF for v in prop.value]
        check(shown[:2] == [64, 64], f"'{switches}': an icon of {shown[:2]}")
        check(shown == expected, f"'{switches}': the icon's pixels are not kvex-content's")
    print("both windows carry the 64x64 icon")


# The held clock's reading when the demo starts, and so where every effect's timer starts from.
HELD_START = 1000.0


def start_held(run, *args):
    """Starts kvex2000-held (KVEX_HELD), the demo whose timers read the clock from a file, with the
    clock held at HELD_START; returns the demo and hold(seconds), which moves the clock there."""
    held = os.environ.get("KVEX_HELD")
    check(held, "KVEX_HELD names the held-clock demo")
    clock = os.path.join(run.root, "clock")

    def hold(seconds):
        with open(clock + ".new", "w") as f:
            f.write(repr(seconds))
        os.replace(clock + ".new", clock)

    hold(HELD_START)
    run.program = held
    os.symlink(run.data, os.path.join(run.work, "data"))  # none beside the held-clock demo
    return run.start(*args, env={"KVEX_CLOCK_FILE": clock}), hold


def read_tga(path, width, height):
    """Rows top first of 0xRRGGBB, as the demo reads its pictures: 18 bytes skipped, rows bottom up."""
    with open(path, "rb") as f:
        data = f.read()[18:]
    rows = []
    for r in range(height):
        start = (height - 1 - r) * width * 3
        row = data[start:start + width * 3]
        rows.append([row[x * 3 + 2] << 16 | row[x * 3 + 1] << 8 | row[x * 3] for x in range(width)])
    return rows


def overlay(frame, logo):
    """The small logo over frame pixel (234, 153): green byte 0 transparent, 168 half-tone, else opaque."""
    out = [row[:] for row in frame]
    for y in range(47):
        for x in range(86):
            l, f = logo[y][x], out[153 + y][234 + x]
            key = (l >> 8) & 0xFF
            out[153 + y][234 + x] = f if key == 0 else ((f >> 1) & 0x7F7F7F) + 0x808080 if key == 0xA8 else l
    return out


def credits_frame(credits, scroll):
    """The credits at scroll position 200..686: frame row y shows picture row y + scroll - 200."""
    return [credits[y + scroll - 200][:] if 0 <= y + scroll - 200 < 686 else [0] * 320 for y in range(200)]


def credits_scroll_shown(shot, credits, logo):
    """The scroll position at which the screenshot is the credits frame, or a reason why it is none."""
    if len(shot) != 200 or len(shot[0]) != 320:
        return None, "the window is not 320x200"
    # The scroll position from the top row, then the whole frame.
    candidates = [s for s in range(200, 687) if credits[s - 200] == shot[0]]
    if not candidates:
        return None, "the top row is no row of the credits picture"
    for scroll in candidates:
        if overlay(credits_frame(credits, scroll), logo) == shot:
            return scroll, None
    differing = sum(a != b for ra, rb in zip(overlay(credits_frame(credits, candidates[0]), logo), shot)
                    for a, b in zip(ra, rb))
    return None, f"{differing} pixels differ from the credits at scroll {candidates[0]}"


def screenshot_of_credits(run):
    """Windowed, the screen shows the frame one to one: it must equal the credits at some scroll
    position with the small logo over them, pixel for pixel. The clock is held and, once the credits
    run, moved 8.5 s into them (28 picture rows a second: the picture fills the frame from 7.2 s on).
    A screenshot read while the display is being updated may mix two frames, so a few are taken."""
    credits = read_tga(os.path.join(run.data, "credits2.tga"), 320, 686)
    logo = read_tga(os.path.join(run.data, "logo.tga"), 86, 47)
    demo, hold = start_held(run, "w")
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "space", "space", "space", delay=0.3)
    hold(HELD_START + 8.5)
    reasons = []
    for _ in range(25):  # the first may still show the frame before the clock moved
        scroll, reason = credits_scroll_shown(run.xserver.pixels(window), credits, logo)
        if scroll is not None:
            break
        reasons.append(reason)
        time.sleep(0.2)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    check(scroll is not None, f"the screen is no credits frame: {reasons}")
    print(f"screen equals the credits frame at scroll position {scroll}")
    render = os.environ.get("KVEX_RENDER")
    if render:
        # The same frame from the renderer tool, for a clock reading inside that scroll position.
        out = os.path.join(run.root, "frame.ppm")
        subprocess.run([render, "frame", "--effect", "3", "--time", repr((scroll + 0.5) / 400), "--logo",
                        "--data", run.data, "--out", out], check=True, stdout=subprocess.DEVNULL)
        check(read_ppm(out) == overlay(credits_frame(credits, scroll), logo), "kvex-render draws another frame")
        print("and equals kvex-render's frame")


def read_ppm(path):
    """Rows of 0xRRGGBB from a binary P6 file without comments."""
    with open(path, "rb") as f:
        try:
            width, height, pixels = parse_ppm(f.read())
        except ValueError as e:
            raise Failure(f"{path}: {e}")
    return [[pixels[(y * width + x) * 3] << 16 | pixels[(y * width + x) * 3 + 1] << 8 | pixels[(y * width + x) * 3 + 2]
             for x in range(width)] for y in range(height)]


def glow_field_on_screen(run):
    """Full screen: the glow field fills the screen with its coloured blobs at the 4:3 shape, the
    clock held 1.5 s into the glow field."""
    demo, hold = start_held(run, "")
    window = run.xserver.wait_for(TITLE, demo)
    geometry = window.get_geometry()
    check((geometry.width, geometry.height) == (1024, 768), f"full screen {geometry.width}x{geometry.height}")
    run.xserver.keys(window, "space", delay=0.3)
    hold(HELD_START + 1.5)
    for _ in range(10):  # the first may still show the frame before the clock moved
        colours = {p for row in run.xserver.pixels(window)[::8] for p in row[::8]}
        if len(colours) > 200:
            break
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    check(len(colours) > 200, f"only {len(colours)} colours on the screen")
    print(f"{len(colours)} colours in a 1/64 sample of the full screen")


def installed(run):
    """cmake --install into a fresh prefix; the installed program, started elsewhere, finds its data."""
    build = os.path.dirname(run.program)
    prefix = os.path.join(run.root, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    run.program = os.path.join(prefix, "bin", "kvex2000")
    check(os.path.isfile(os.path.join(prefix, "share", "kvex2000", "data", "amg1.tga")), "no data installed")
    demo = run.start("f w")
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    log = run.log()
    check(log is not None and effect_lines(log)[0].startswith("%% Effect 1 running at"), f"log: {log}")


def desktop_entry_value(path, group, key):
    """A key's value in a group of a desktop entry, its backslash escapes undone."""
    inside = False
    with open(path) as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                inside = line == f"[{group}]"
            elif inside and line.startswith(key + "="):
                value = line[len(key) + 1:]
                return re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), value)
    return None


def desktop_entry(run):
    """Installed, the demo starts as a desktop starts it from its entry, in the folder the entry names,
    whatever a data/ folder in the home directory holds; the entry's Sound setup action shows the setup."""
    build = os.path.dirname(run.program)
    prefix = os.path.join(run.root, "prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    entry = os.path.join(prefix, "share", "applications", "org.velmoria.kvex2000.desktop")
    os.makedirs(os.path.join(run.work, "data"))
    with open(os.path.join(run.work, "data", "amg1.tga"), "w") as f:
        f.write("not the demo's texture")
    folder = desktop_entry_value(entry, "Desktop Entry", "Path")
    for group in ("Desktop Entry", "Desktop Action sound-setup"):
        words = shlex.split(desktop_entry_value(entry, group, "Exec").replace("%%", "%"))
        check(words[0] == os.path.join(prefix, "bin", "kvex2000"), f"{group}: Exec runs {words}")
        run.program = words[0]
        demo = run.start(*words[1:], cwd=folder)
        if words[1:] == ["s"]:
            box = run.xserver.wait_for(SETUP_BOX_TITLE, demo)
            run.xserver.keys(box, "Return")
        window = run.xserver.wait_for(TITLE, demo)
        run.xserver.keys(window, "Escape")
        expect_clean_exit(demo)
        print(f"{group}: {' '.join(words[1:]) or 'no switches'}, started in {folder}")


def terminate_signal(run):
    """SIGTERM (and Ctrl+C's SIGINT) is a close request: exit 0, no log."""
    for sig in (15, 2):
        demo = run.start("f w")
        run.xserver.wait_for(TITLE, demo)
        demo.process.send_signal(sig)
        expect_clean_exit(demo)
        check(run.log() is None, f"a log after signal {sig}")


def process_states():
    """Every process's (parent id, state letter), by id."""
    states = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            states[int(entry)] = (int(fields[1]), fields[0])
        except (OSError, IndexError, ValueError):
            pass  # gone meanwhile
    return states


def descendants(pid):
    """The ids of the process's children, theirs, and so on."""
    states = process_states()
    found, parents = [], {pid}
    while parents:
        children = [child for child, (parent, _) in states.items() if parent in parents and child not in found]
        found += children
        parents = set(children)
    return found


def living(pids):
    """Those of the processes that still run (neither gone nor a zombie)."""
    states = process_states()
    return [pid for pid in pids if pid in states and states[pid][1] != "Z"]


def gone(xserver, title, seconds=5):
    """True once no window of that title is left."""
    deadline = time.monotonic() + seconds
    while xserver.find(title) is not None:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def setup_with(run, saved, args):
    """The demo started and showing its sound setup, and the box: without a settings file (saved None),
    or with one of that text and s."""
    if saved is None:
        if os.path.exists(run.settings):
            os.remove(run.settings)
    else:
        with open(run.settings, "w") as f:
            f.write(saved)
    demo = run.start(*args)
    return demo, run.xserver.wait_for(SETUP_BOX_TITLE, demo)


def settings_left(run):
    if not os.path.exists(run.settings):
        return None
    with open(run.settings) as f:
        return f.read()


def setup_cancelled(run):
    """Escape in the sound setup and a close request to it are Cancel: "Tunra: abort" in a box, exit 0,
    nothing saved."""
    for saved, args in ((None, ["f"]), (SETTINGS, ["s f"])):
        for how in ("Escape", "close request"):
            demo, box = setup_with(run, saved, args)
            if how == "Escape":
                run.xserver.keys(box, "Escape")
            else:
                run.xserver.close_request(box)
            error = run.xserver.wait_for(ERROR_BOX_TITLE, demo)
            run.xserver.keys(error, "Return")
            expect_clean_exit(demo)
            last = demo.stderr_text().strip().splitlines()[-1]
            check(last == "Tunra: abort", f"{how}: last line on stderr {last!r}")
            check(settings_left(run) == saved, f"{how}: settings now {settings_left(run)!r}")
            check(run.log() is None, f"{how}: a log")


def setup_ended_by_signal(run):
    """SIGTERM or SIGINT while the sound setup shows ends the program as Cancel does: "Tunra: abort",
    exit 0, nothing saved; and at once, with no box left on the screen or waiting for an answer, and
    no process of the box left behind."""
    for saved, args in ((None, ["f"]), (SETTINGS, ["s f"])):
        for sig in (signal.SIGTERM, signal.SIGINT):
            demo, _ = setup_with(run, saved, args)
            box_processes = descendants(demo.process.pid)
            sent = time.monotonic()
            demo.process.send_signal(sig)
            code = demo.wait(10)
            took = time.monotonic() - sent
            name = f"{sig.name}{'' if saved is None else ' with s'}"
            check(code == 0, f"{name}: exit code {code}; stderr: {demo.stderr_text()}")
            last = demo.stderr_text().strip().splitlines()[-1]
            check(last == "Tunra: abort", f"{name}: last line on stderr {last!r}")
            check(settings_left(run) == saved, f"{name}: settings now {settings_left(run)!r}")
            check(gone(run.xserver, SETUP_BOX_TITLE), f"{name}: the setup box is still shown")
            check(run.xserver.find(ERROR_BOX_TITLE) is None, f"{name}: an error box is shown")
            check(box_processes, f"{name}: the box has no process of its own")
            left = living(box_processes)
            check(not left, f"{name}: processes of the box left: {left}")
            print(f"{name}: ended {took:.2f} s after the signal")


def loop_switch(run):
    """With l the sequence starts again after the credits; Escape then ends it in order."""
    demo = run.start("l f w")
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "space", "space", "space", "space", delay=0.3)
    time.sleep(1.0)
    check(demo.poll() is None, "the demo ended after the credits despite l")
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    log = run.log()
    check(log is not None and len(effect_lines(log)) == 4, f"log: {log}")
    for line in log:
        print(line)


# ---- the display choices, read back from the screen


# The screen of these cases, and for each choice the picture rectangle (x, y, width, height) on it
# and how the frame gets there: ("nearest", kx, ky) whole factors; ("linear",) bilinear straight
# from the frame; ("nearest", kx, ky, "linear") the whole factors, then bilinear to the rectangle.
PICTURE_SCREEN = (960, 800)
PICTURE_CHOICES = {
    ("4:3", "sharp"): ((0, 40, 960, 720), ("nearest", 3, 4, "linear")),
    ("4:3", "integer"): ((0, 0, 960, 800), ("nearest", 3, 4)),
    ("4:3", "smooth"): ((0, 40, 960, 720), ("linear",)),
    ("square", "sharp"): ((0, 100, 960, 600), ("nearest", 3, 3, "linear")),
    ("square", "integer"): ((0, 100, 960, 600), ("nearest", 3, 3)),
    ("square", "smooth"): ((0, 100, 960, 600), ("linear",)),
}
PICTURE_TIMER = 40.0  # timer seconds into the rotozoom scene: fine detail everywhere
# A channel of a bilinear blend may differ by this much from ours: the renderer rounds its weights
# and sums in its own way (Mesa's GL on Xvfb by 1 at most, SDL's software renderer by 5); a wrong
# rule differs by more than 100.
BLEND_TOLERANCE = 6


def scale_nearest(image, kx, ky):
    return [[p for p in row for _ in range(kx)] for row in image for _ in range(ky)]


def linear_taps(source, size):
    """For each of size output pixels along an axis: the two source pixels and the weight of the
    second, as a linear texture filter takes them (pixel centres, edges clamped)."""
    taps = []
    for i in range(size):
        u = (i + 0.5) * source / size - 0.5
        first = math.floor(u)
        taps.append((min(max(first, 0), source - 1), min(first + 1, source - 1), u - first))
    return taps


def scale_linear(image, width, height):
    channels = [[((p >> 16) & 255, (p >> 8) & 255, p & 255) for p in row] for row in image]
    columns = linear_taps(len(image[0]), width)
    out = []
    for r0, r1, fy in linear_taps(len(image), height):
        top_row, bottom_row = channels[r0], channels[r1]
        row = []
        for c0, c1, fx in columns:
            a, b, c, d = top_row[c0], top_row[c1], bottom_row[c0], bottom_row[c1]
            pixel = 0
            for ch in range(3):
                top = a[ch] + (b[ch] - a[ch]) * fx
                bottom = c[ch] + (d[ch] - c[ch]) * fx
                pixel = pixel << 8 | int(top + (bottom - top) * fy + 0.5)
            row.append(pixel)
        out.append(row)
    return out


def expected_screen(frame, rect, steps):
    """The whole screen as the rule draws it: black, the picture in its rectangle."""
    x, y, width, height = rect
    picture = frame
    if steps[0] == "nearest":
        picture = scale_nearest(frame, steps[1], steps[2])
    if steps[-1] == "linear":
        picture = scale_linear(picture, width, height)
    screen_width, screen_height = PICTURE_SCREEN
    screen = [[0] * screen_width for _ in range(screen_height)]
    for row in range(height):
        screen[y + row][x:x + width] = picture[row]
    return screen


def channel_difference(a, b):
    return max(abs(((a >> s) & 255) - ((b >> s) & 255)) for s in (16, 8, 0))


def picture_choice(aspect, scaling):
    """Full screen on a 960x800 screen, the clock held in the rotozoom scene: the screen is
    kvex-render's frame of that moment scaled by the choice's rule. Whole factors and the black bars
    exactly, pixel for pixel; bilinear blends within BLEND_TOLERANCE per channel."""
    def case(run):
        render = os.environ.get("KVEX_RENDER")
        check(render, "KVEX_RENDER names kvex-render")
        rect, steps = PICTURE_CHOICES[(aspect, scaling)]
        demo, hold = start_held(run, "f", "--aspect", aspect, "--scaling", scaling)
        window = run.xserver.wait_for(TITLE, demo)
        geometry = window.get_geometry()
        check((geometry.width, geometry.height) == PICTURE_SCREEN, f"full screen {geometry.width}x{geometry.height}")
        run.xserver.keys(window, "space", "space", delay=0.5)  # the rotozoom scene, its clock set at HELD_START
        hold(HELD_START + PICTURE_TIMER)
        time.sleep(0.5)
        shot = run.xserver.pixels(window)
        run.xserver.keys(window, "Escape")
        expect_clean_exit(demo)

        demo_time = PICTURE_TIMER / (1000.0 / 118)  # demoTime() of the rotozoom scene's tempo
        out = os.path.join(run.root, "frame.ppm")
        subprocess.run([render, "frame", "--effect", "2", "--time", repr(demo_time), "--logo", "--data", run.data,
                        "--out", out], check=True, stdout=subprocess.DEVNULL)
        expected = expected_screen(read_ppm(out), rect, steps)
        blended = steps[-1] == "linear"
        x0, y0, width, height = rect
        differing, largest, outside = 0, 0, 0
        for y in range(PICTURE_SCREEN[1]):
            for x in range(PICTURE_SCREEN[0]):
                a, b = shot[y][x], expected[y][x]
                if a == b:
                    continue
                if not (x0 <= x < x0 + width and y0 <= y < y0 + height):
                    outside += 1
                differing += 1
                largest = max(largest, channel_difference(a, b))
        print(f"{aspect} {scaling}: picture {width}x{height} at {x0},{y0}; {differing} pixels differ from the rule,"
              f" by at most {largest} in a channel; {outside} outside the picture")
        check(outside == 0, f"{outside} pixels of the bars are not black")
        if blended:
            check(largest <= BLEND_TOLERANCE, f"a blend differs by {largest} > {BLEND_TOLERANCE}")
        else:
            check(differing == 0, f"{differing} pixels differ from the whole-factor picture")
    return case


CASES = {
    "space_four_times": space_four_times("f"),
    "windowed_space_four_times": space_four_times("w f"),  # scripts/test-release.py
    "escape_in_glow_field": escape_in_glow_field,
    "close_request": close_request,
    "console_640_by_480": console_640_by_480,
    "windowed_client_area": windowed_client_area,
    "display_switch": display_switch("", (320, 200)),
    "display_switch_640_by_480": display_switch("t", (640, 480)),
    "display_switch_from_window": display_switch("w", (320, 200)),
    "display_switch_under_a_window_manager": display_switch("t", (640, 480), window_manager=True),
    "display_switch_leaves_the_log": display_switch_leaves_the_log,
    "switch_letters_beside_long_options": switch_letters_beside_long_options,
    "window_icon": window_icon,
    "screenshot_of_credits": screenshot_of_credits,
    "glow_field_on_screen": glow_field_on_screen,
    "installed": installed,
    "desktop_entry": desktop_entry,
    "terminate_signal": terminate_signal,
    "loop_switch": loop_switch,
    "setup_cancelled": setup_cancelled,
    "setup_ended_by_signal": setup_ended_by_signal,
}
for (_aspect, _scaling) in PICTURE_CHOICES:
    CASES[f"picture_{'four_three' if _aspect == '4:3' else _aspect}_{_scaling}"] = picture_choice(_aspect, _scaling)
# Cases for the release alone, run by scripts/test-release.py on the unpacked archive: not listed.
RELEASE_CASES = {"windowed_space_four_times"}


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(name for name in CASES if name not in RELEASE_CASES))
        return 0
    program, data, case = sys.argv[1:4]
    screen = "%dx%dx24" % PICTURE_SCREEN if case.startswith("picture_") else "1024x768x24"
    run = Run(os.path.abspath(program), os.path.abspath(data), screen)
    try:
        CASES[case](run)
    except Failure as failure:
        print(f"{case}: {failure}", file=sys.stderr)
        return 1
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
