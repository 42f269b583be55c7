#!/usr/bin/python3
"""End-to-end runs of the real demo on a private Xvfb, with real key and close events.

usage: run_demo.py PROGRAM DATA_DIR CASE      (run_demo.py --list prints the cases)

Each case starts its own Xvfb, a fresh working folder (the demo's current
directory, where the log goes) and a settings folder (XDG_CONFIG_HOME) with a
saved sound setup, runs PROGRAM with SDL's dummy audio driver, drives it with
xdotool and X client messages, and checks the exit code, stderr, the log,
the window and what the screen shows.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display, protocol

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
    """Xvfb on the first free display, chosen by the server itself."""

    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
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
        """The viewable top-level window with this exact name, or None."""
        try:
            for window in self.x.screen().root.query_tree().children:
                if self.window_name(window) == title and window.get_attributes().map_state == X.IsViewable:
                    return window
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

    def pixels(self, window):
        """The window's pixels as rows of 0xRRGGBB."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        return [[int.from_bytes(data[(y * geometry.width + x) * 4:(y * geometry.width + x) * 4 + 3], "little")
                 for x in range(geometry.width)] for y in range(geometry.height)]


class Demo:
    def __init__(self, program, workdir, configdir, args, xserver):
        env = dict(os.environ, DISPLAY=xserver.name, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=configdir,
                   HOME=workdir)
        # Under LeakSanitizer, the system libraries' lasting allocations are not ours to report.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={suppressions}",
                                                     "print_suppressions=0"]))
        self.stderr_path = os.path.join(workdir, "..", "stderr.txt")
        self.stderr_file = open(self.stderr_path, "w")
        self.process = subprocess.Popen([program, *args], cwd=workdir, env=env, stdout=subprocess.DEVNULL,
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

    def __init__(self, program, data):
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
        self.xserver = Xserver()
        self.demo = None

    def copy_data_without(self, name):
        """A data folder in the current directory, which the demo then uses, lacking one file."""
        shutil.copytree(self.data, os.path.join(self.work, "data"))
        os.remove(os.path.join(self.work, "data", name))

    def start(self, *args):
        self.demo = Demo(self.program, self.work, self.config, args, self.xserver)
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


def expect_clean_exit(demo):
    code = demo.wait()
    check(code == 0, f"exit code {code}; stderr: {demo.stderr_text()}")


# ---- cases


def space_four_times(run):
    demo = run.start("f")
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "space", "space", "space", "space")
    expect_clean_exit(demo)
    log = run.log()
    check(log is not None, "no log")
    check(log[0] == LOG_TITLE and log[1] == "%% Console: 320x200 with 32 bpp", f"log: {log}")
    lines = effect_lines(log)
    check([line.split(" running")[0] for line in lines] == [f"%% Effect {i}" for i in (1, 2, 3, 4)], f"log: {log}")
    check(len(log) == 6, f"log: {log}")
    for line in log:
        print(line)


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


def missing_file(name, message):
    def case(run):
        run.copy_data_without(name)
        demo = run.start("f")
        demo.wait_for_stderr(message)
        box = run.xserver.wait_for(ERROR_BOX_TITLE, demo)
        run.xserver.keys(box, "Return")
        expect_clean_exit(demo)
        check(demo.stderr_text().strip().splitlines()[-1] == message, f"stderr: {demo.stderr_text()}")
        check(run.log() is None, "a log after an error")
    return case


def corrupt_settings(run):
    with open(run.settings, "wb") as f:
        f.write(b"\x00\xffsound=maybe\nrate=-3\n" * 20)
    demo = run.start("f")
    box = run.xserver.wait_for(SETUP_BOX_TITLE, demo)
    run.xserver.keys(box, "Return")  # the standard choice
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    with open(run.settings) as f:
        saved = f.read()
    check("sound=on" in saved and "rate=44100" in saved, f"settings saved: {saved!r}")
    check(run.log() is not None, "no log")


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
    position with the small logo over them, pixel for pixel. A screenshot read while the display
    is being updated may mix two frames, so a few are taken."""
    credits = read_tga(os.path.join(run.data, "credits2.tga"), 320, 686)
    logo = read_tga(os.path.join(run.data, "logo.tga"), 86, 47)
    demo = run.start("w")
    window = run.xserver.wait_for(TITLE, demo)
    run.xserver.keys(window, "space", "space", "space", delay=0.3)
    time.sleep(8.5)  # 28 picture rows a second: the picture fills the frame from 7.2 s on
    reasons = []
    for _ in range(5):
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
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:  # magic, width, height, maximum, then one blank before the pixels
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height, pixels = int(fields[1]), int(fields[2]), data[at + 1:]
    check(fields[0] == b"P6" and len(pixels) == width * height * 3, f"{path} is no P6 picture")
    return [[pixels[(y * width + x) * 3] << 16 | pixels[(y * width + x) * 3 + 1] << 8 | pixels[(y * width + x) * 3 + 2]
             for x in range(width)] for y in range(height)]


def glow_field_on_screen(run):
    """Full screen: the glow field fills the screen with its coloured blobs at the 4:3 shape."""
    demo = run.start("")
    window = run.xserver.wait_for(TITLE, demo)
    geometry = window.get_geometry()
    check((geometry.width, geometry.height) == (1024, 768), f"full screen {geometry.width}x{geometry.height}")
    run.xserver.keys(window, "space", delay=1.5)
    shot = run.xserver.pixels(window)
    run.xserver.keys(window, "Escape")
    expect_clean_exit(demo)
    colours = {p for row in shot[::8] for p in row[::8]}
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


def terminate_signal(run):
    """SIGTERM (and Ctrl+C's SIGINT) is a close request: exit 0, no log."""
    for sig in (15, 2):
        demo = run.start("f w")
        run.xserver.wait_for(TITLE, demo)
        demo.process.send_signal(sig)
        expect_clean_exit(demo)
        check(run.log() is None, f"a log after signal {sig}")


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


CASES = {
    "space_four_times": space_four_times,
    "escape_in_glow_field": escape_in_glow_field,
    "close_request": close_request,
    "console_640_by_480": console_640_by_480,
    "windowed_client_area": windowed_client_area,
    "missing_amg1": missing_file("amg1.tga", "could not load image"),
    "missing_biglogo": missing_file("biglogo.tga", "could not load image"),
    "missing_logo": missing_file("logo.tga", "could not load image"),
    "missing_credits2": missing_file("credits2.tga", "could not load image"),
    "missing_module": missing_file("sleeping.mod", "could not load module"),
    "corrupt_settings": corrupt_settings,
    "screenshot_of_credits": screenshot_of_credits,
    "glow_field_on_screen": glow_field_on_screen,
    "installed": installed,
    "terminate_signal": terminate_signal,
    "loop_switch": loop_switch,
}


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    program, data, case = sys.argv[1:4]
    run = Run(os.path.abspath(program), os.path.abspath(data))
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
