"""The release's tarball on viewers' systems: bare Debian roots, and a host with no display.

Rows of scripts/test-release.py's table (rows()). Each root case runs the
unpacked tarball in a minimal Debian system (debootstrap --variant=minbase,
made once per machine by scripts/debian-root.sh in the third-party cache)
against a private Xvfb of the host. The program runs under chroot in a mount
namespace and a PID namespace of its own (unshare): the root is bound
read-only over itself, /proc is mounted, /dev bound (its sound devices
hidden behind an empty folder), a tmpfs on /tmp holds the host's
/tmp/.X11-unix, the unpacked tarball, a HOME (XDG_CONFIG_HOME under it) and
the working folder, bound in from the case's scratch folder. So nothing of
the cached root changes, the mounts go with the namespace, and every process
of the run ends when it does (the namespace's first process dies with
unshare). Its environment is only what the case gives: PATH, DISPLAY, HOME,
XDG_CONFIG_HOME and, where the case does not test sound, SDL's dummy audio.

The roots of all the cases are made in parallel when the first case asks for
one; a case that cannot run here (not root, no debootstrap to be had, the
namespace refused) raises CannotRun: skipped, but under CI a failure.
"""
import concurrent.futures
import contextlib
import dataclasses
import functools
import importlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TITLE = "KVEX 2000 by Tamrel"
ERROR_BOX_TITLE = "KVEX 2000"
SETUP_BOX_TITLE = "KVEX 2000 sound setup"
# The standard settings, sound on, as the program writes them (tunra::formatSettings).
SETTINGS = b"# KVEX 2000 sound settings\nsound=on\nrate=44100\ninterpolation=4\nseparation=40\n"
EFFECT_LINE = re.compile(r"%% Effect ([0-9]+) running at ([0-9]+\.[0-9]{3}) fps")
TIMEOUT = 60         # s, for what has no bound of its own: a window to come, a run to end
ROOT_TIMEOUT = 900   # s, for debootstrap of one root
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
X_LIBS = ("libx11-6", "libxext6")

# In the namespaces, as sh: ROOT PROGRAM_FOLDER HOME WORK COMMAND...; COMMAND runs in ROOT with /tmp/work as
# its current folder and the environment sh has. set -e: a mount that fails stops the run before it starts.
JAIL = r"""
set -eu
root=$1 program=$2 home=$3 work=$4
shift 4
mount --bind "$root" "$root"
mount -o remount,bind,ro "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
if [ -d "$root/dev/snd" ]; then mount -t tmpfs -o ro,mode=755 tmpfs "$root/dev/snd"; fi
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mkdir "$root/tmp/.X11-unix" "$root/tmp/kvex2000" "$root/tmp/home" "$root/tmp/work"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --bind "$program" "$root/tmp/kvex2000"
mount --bind "$home" "$root/tmp/home"
mount --bind "$work" "$root/tmp/work"
set +e
chroot "$root" /usr/bin/env -C /tmp/work "$@"
status=$?
exit $status
"""
UNSHARE = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child"]
# A run's first process dies with this one, however it ends (in a root the namespaces' processes with it).
WITH_US = ["setpriv", "--pdeathsig", "KILL"]


class Failure(AssertionError):
    """A case's assertion, with the reason."""


class CannotRun(Exception):
    """What this machine lacks for the case: a right, a tool, a root that cannot be made."""


@dataclasses.dataclass(frozen=True)
class System:
    suite: str
    packages: tuple = ()

    def __str__(self):
        return f"{self.suite} root with {' '.join(self.packages)}" if self.packages else \
            f"bare {self.suite} root"


BULLSEYE_X = System("bullseye", X_LIBS)
BOOKWORM = System("bookworm")
BOOKWORM_X = System("bookworm", X_LIBS)
# With the X libraries too: on a viewer's desktop the error comes in a box, which the case sees and answers.
BOOKWORM_SOUND = System("bookworm", ("libasound2",) + X_LIBS)


# ---- the roots, made once per machine

def debootstrap_there():
    return bool(shutil.which("debootstrap") or os.access("/usr/sbin/debootstrap", os.X_OK))


class Roots:
    """The folders of the systems, from scripts/debian-root.sh: all of them started together the first time
    one is asked for (after a first one alone where debootstrap is still to be installed)."""

    def __init__(self, systems):
        self.systems = list(dict.fromkeys(systems))
        self.lock = threading.Lock()
        self.made = None  # {system: future of its folder}
        self.pool = None

    @staticmethod
    def make(system):
        # Its output in files, not pipes: on a time-out the script is killed, and debootstrap, which may
        # still hold them, is not waited for.
        start = time.monotonic()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                done = subprocess.run([os.path.join(ROOT, "scripts", "debian-root.sh"), system.suite,
                                       *system.packages], stdout=out, stderr=err, timeout=ROOT_TIMEOUT,
                                      stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                raise CannotRun(f"scripts/debian-root.sh {system.suite} did not end within {ROOT_TIMEOUT} s")
            out.seek(0)
            err.seek(0)
            stdout, stderr = (f.read().decode(errors="replace").strip() for f in (out, err))
        seconds = time.monotonic() - start
        folder = (stdout.splitlines() or [""])[-1]
        if done.returncode != 0 or not os.path.isdir(folder):
            raise CannotRun(f"no {system} (scripts/debian-root.sh, exit code {done.returncode}): {stderr[-2000:]}")
        made = "debootstrap" in stderr  # it says so when it makes the root; a cached one it only names
        print(f"release_roots: the {system} {'made' if made else 'from the cache'} in {seconds:.1f} s: {folder}",
              flush=True)
        return folder

    def folder(self, system):
        """The root's folder."""
        if os.geteuid() != 0:
            raise CannotRun("the roots need root (debootstrap, mount namespaces)")
        with self.lock:
            if self.made is None:
                self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=len(self.systems))
                first = self.pool.submit(self.make, self.systems[0])
                if not debootstrap_there():  # the first one installs it; apt-get runs once
                    concurrent.futures.wait([first])
                self.made = {self.systems[0]: first,
                             **{system: self.pool.submit(self.make, system) for system in self.systems[1:]}}
        return self.made[system].result()


# ---- one run of the program

@functools.lru_cache(maxsize=None)
def run_demo():
    """tests/e2e/run_demo.py as a module, for its Xvfb and its windows (python3-xlib)."""
    folder = os.path.join(ROOT, "tests", "e2e")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    return importlib.import_module("run_demo")


class Run:
    """The unpacked program started in a fresh scratch folder's HOME (with XDG_CONFIG_HOME in it) and
    working folder, in a root or on the host; its stdout and stderr in files there."""

    def __init__(self, release, root=None):
        self.release, self.root = release, root
        self.folder = tempfile.mkdtemp(dir=release.scratch, prefix="run-")
        self.home, self.work = os.path.join(self.folder, "home"), os.path.join(self.folder, "work")
        os.makedirs(self.work)
        self.config = os.path.join(self.home, ".config")
        self.settings_folder = os.path.join(self.config, "Velmoria", "KVEX")
        self.settings = os.path.join(self.settings_folder, "sound.conf")
        os.makedirs(self.config)
        self.process = None
        self.started = None

    def save_settings(self, text=SETTINGS):
        os.makedirs(self.settings_folder, exist_ok=True)
        with open(self.settings, "wb") as f:
            f.write(text)

    def start(self, args, env):
        """Runs the program with the switches args and only the environment env, HOME and XDG_CONFIG_HOME
        added (and PATH in a root)."""
        if self.root is None:
            command = [*WITH_US, self.release.program, *args]
            env = dict(env, HOME=self.home, XDG_CONFIG_HOME=self.config)
        else:
            command = [*WITH_US, *UNSHARE, "sh", "-c", JAIL, "sh", self.root, self.release.unpacked, self.home,
                       self.work, "/tmp/kvex2000/kvex2000", *args]
            env = dict(env, PATH=PATH, HOME="/tmp/home", XDG_CONFIG_HOME="/tmp/home/.config")
        with open(os.path.join(self.folder, "stdout"), "wb") as out, \
                open(os.path.join(self.folder, "stderr"), "wb") as err:
            self.started = time.monotonic()
            self.process = subprocess.Popen(command, cwd=self.work, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=err, start_new_session=True)

    def poll(self):
        return self.process.poll()

    def stderr_text(self):
        with open(os.path.join(self.folder, "stderr"), errors="replace") as f:
            return f.read()

    def wait(self, seconds=TIMEOUT):
        """(exit code, seconds since the start), or (None, seconds) when it is killed for not having ended
        within seconds of its start."""
        try:
            code = self.process.wait(max(0.0, self.started + seconds - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.kill()
            code = None
        return code, time.monotonic() - self.started

    def kill(self):
        """The run's process group killed: in a root, the namespaces' processes die with unshare."""
        if self.process is not None and self.process.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def log(self):
        """The lines of kvex2000.log in the working folder, or None."""
        path = os.path.join(self.work, "kvex2000.log")
        if not os.path.exists(path):
            return None
        with open(path, errors="replace") as f:
            return f.read().splitlines()

    def saved(self):
        """The files under the settings folder, by path below it, with their bytes."""
        found = {}
        for folder, _, files in os.walk(self.settings_folder):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.settings_folder)] = f.read()
        return found


@functools.lru_cache(maxsize=None)
def jail_refused(root):
    """Why the namespaces and mounts of a run cannot be had here, or None: a run of true."""
    try:
        done = subprocess.run([*UNSHARE, "sh", "-c", JAIL, "sh", root, "/tmp", "/tmp", "/tmp", "true"],
                              capture_output=True, text=True, timeout=30, env={"PATH": PATH},
                              stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        return str(error)
    return None if done.returncode == 0 else f"exit code {done.returncode}: {done.stderr.strip()}"


class Stopped(KeyboardInterrupt):
    """SIGTERM or SIGHUP: as Ctrl+C, it ends the whole test (unittest lets it through), cleaning up on its way."""


@contextlib.contextmanager
def stopped_as_interrupt():
    """While it lasts, SIGTERM and SIGHUP raise Stopped, so that what the case started is ended."""
    def stop(number, _):
        raise Stopped(f"signal {number}")
    previous = {number: signal.signal(number, stop) for number in (signal.SIGTERM, signal.SIGHUP)}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


@contextlib.contextmanager
def session(release, roots, system, display=True):
    """(the Run, the Xvfb or None); the program, the Xvfb and with them the namespaces
    are gone when it is left, on every path. run_demo's failures (a window that never came) are the case's."""
    root = roots.folder(system) if system else None
    if root is not None and (refused := jail_refused(root)):
        raise CannotRun(f"the namespaces and mounts of a run in the root are refused: {refused}")
    run = Run(release, root)
    with contextlib.ExitStack() as stack:
        stack.enter_context(stopped_as_interrupt())
        xserver = None
        if display:
            xserver = run_demo().Xserver(with_parent=True)
            stack.callback(xserver.close)
        stack.callback(run.kill)  # first: the program goes before its display
        try:
            yield run, xserver
        except Exception as error:
            if display and isinstance(error, run_demo().Failure):
                stderr = run.stderr_text().strip()
                raise Failure(str(error) if stderr in str(error) else f"{error}; stderr: {stderr!r}") from None
            raise


def ended(code, seconds, expected):
    """What is wrong with the exit code, or None."""
    if code is None:
        return f"no end within {seconds:.0f} s"
    return None if code == expected else f"exit code {code}, not {expected}"


def expect(problems, run):
    problems = [problem for problem in problems if problem]
    if problems:
        raise Failure("; ".join(problems) + f"\nstderr: {run.stderr_text().strip()!r}")


def effects(log):
    """(effect number, frame rate) of each effect line of the log."""
    return [(int(m.group(1)), float(m.group(2))) for line in log or [] if (m := EFFECT_LINE.fullmatch(line))]


def stderr_lines(run, pattern):
    return [line for line in run.stderr_text().splitlines() if re.search(pattern, line)]


# ---- the cases: each case(run, xserver) returns what to show under PASS

def setup_then_space_four_times(run, xserver):
    """No settings saved: the sound setup comes first, its Return takes the default choice; then w f and Space
    four times end the demo with the log's four effect lines, and the choice is saved."""
    run.start(["w", "f"], {"DISPLAY": xserver.name, "SDL_AUDIODRIVER": "dummy"})
    box = xserver.wait_for(SETUP_BOX_TITLE, run)
    xserver.keys(box, "Return")
    window = xserver.wait_for(TITLE, run)
    xserver.keys(window, "space", "space", "space", "space")
    code, seconds = run.wait()
    log = run.log()
    expect([ended(code, seconds, 0),
            log is None and "no kvex2000.log",
            log is not None and [n for n, _ in effects(log)] != [1, 2, 3, 4] and f"the log's effect lines: {log}",
            "sound.conf" not in run.saved() and "the setup's choice was not saved"], run)
    return "\n".join(log)


def paced_without_gl(run, xserver):
    """Saved settings, w f, each effect left to run 3 s before Space: no GL, so no vsync, and still each
    effect at 55 to 65 fps."""
    run.save_settings()
    run.start(["w", "f"], {"DISPLAY": xserver.name, "SDL_AUDIODRIVER": "dummy"})
    window = xserver.wait_for(TITLE, run)
    for _ in range(4):
        time.sleep(3)
        xserver.keys(window, "space", delay=0)
    code, seconds = run.wait()
    log = run.log()
    rates = effects(log)
    expect([ended(code, seconds, 0),
            log is None and "no kvex2000.log",
            log is not None and [n for n, _ in rates] != [1, 2, 3, 4] and f"the log's effect lines: {log}",
            *[not 55 <= fps <= 65 and f"effect {n} at {fps:.3f} fps, not 55 to 65" for n, fps in rates]], run)
    return "\n".join(log)


def no_x_libraries(run, xserver):
    """No settings saved, w f, and no libX11 on the system: no setup box can be shown and no window made;
    exit 1 within 5 s naming libX11, no log, nothing saved."""
    run.start(["w", "f"], {"DISPLAY": xserver.name, "SDL_AUDIODRIVER": "dummy"})
    code, seconds = run.wait(5)
    named = stderr_lines(run, r"libX11")
    saved = run.saved()
    expect([ended(code, seconds, 1),
            not named and "no line on stderr names libX11",
            run.log() is not None and "a kvex2000.log was written",
            saved and f"saved: {', '.join(saved)}"], run)
    return f"exit code 1 after {seconds:.2f} s: {named[0]}"


def no_sound_device(run, xserver):
    """Settings saved with the sound on, SDL left to find a sound device, and none there: "Tunra: could not
    init" with the advice to start with s and choose No sound, in the error box (answered with Return) and on
    stderr; exit 1; the settings file as it was, nothing beside it."""
    run.save_settings()
    run.start(["w", "f"], {"DISPLAY": xserver.name})
    box = xserver.wait_for(ERROR_BOX_TITLE, run)
    xserver.keys(box, "Return")
    code, seconds = run.wait()
    text = run.stderr_text()
    advice = text.partition("Tunra: could not init")[2]
    saved = run.saved()
    expect([ended(code, seconds, 1),
            "Tunra: could not init" not in text and "no 'Tunra: could not init' on stderr",
            # s as a word of its own, quoted or not ("it's" is no s)
            not re.search(r"(?<![\w'’])[`'\"‘“]?s[`'\"’”]?(?![\w'’-])", advice) and
            "the text after it does not name the switch s",
            "No sound" not in advice and "the text after it does not name the choice \"No sound\"",
            saved != {"sound.conf": SETTINGS} and f"the settings folder now holds {saved}",
            run.log() is not None and "a kvex2000.log was written"], run)
    return text[text.index("Tunra: could not init"):].strip()  # the sound library's own lines before it aside


def no_display(run, _):
    """On the host, saved settings, w f, with neither DISPLAY nor WAYLAND_DISPLAY (and an empty runtime
    folder, so no Wayland socket is found by its default name): exit 1 within 5 s, "no display: " on stderr."""
    runtime = os.path.join(run.folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    run.save_settings()
    run.start(["w", "f"], dict(env, XDG_RUNTIME_DIR=runtime, LD_LIBRARY_PATH="", SDL_AUDIODRIVER="dummy"))
    code, seconds = run.wait(5)
    said = stderr_lines(run, r"no display: ")
    expect([ended(code, seconds, 1),
            not said and "no line on stderr with 'no display: '",
            run.log() is not None and "a kvex2000.log was written"], run)
    return f"exit code 1 after {seconds:.2f} s: {said[0]}"


ROOT_TOOLS = ("Xvfb", "xdotool", "python3-xlib", "unshare", "chroot", "mount", "setpriv")
CASES = [
    # (system or None for the host, what the name says after it, case)
    (BULLSEYE_X, "the setup's Return, w f, Space four times: four effect lines", setup_then_space_four_times),
    (BOOKWORM, "w f: exit code 1 within 5 s, libX11 named, no log, nothing saved", no_x_libraries),
    (BOOKWORM_X, "no GL: w f, each effect 3 s, all four at 55-65 fps", paced_without_gl),
    (BOOKWORM_SOUND, "no sound device, sound on: could not init with the advice, exit code 1, settings kept",
     no_sound_device),
]


def rows():
    """(name, check of the Release fixture, tools) of each case; the roots are shared by the cases."""
    roots = Roots(system for system, _, _ in CASES)

    def check(system, case):
        def run(release):
            with session(release, roots, system) as (demo, xserver):
                return case(demo, xserver)
        return run

    def on_host(release):
        with session(release, roots, None, display=False) as (demo, _):
            return no_display(demo, None)

    return [*[(f"the tarball's demo in a {system}: {what}", check(system, case), ROOT_TOOLS)
              for system, what, case in CASES],
            ("the tarball's demo on the host with no DISPLAY nor WAYLAND_DISPLAY: exit code 1 within 5 s, "
             "'no display: '", on_host, ("setpriv",))]
