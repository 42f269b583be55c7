#!/usr/bin/python3
"""The fault table: the real demo program against broken files, settings, devices and memory.

usage: fault_table.py PROGRAM FAULT_PROGRAM DATA_DIR CASE     (fault_table.py --list prints the cases)

One table for both programs: each row names what is broken, the outcome and
the platforms it runs on. This file also runs the Linux rows, one case a run
(ctest -L fault); wine_faults.py beside it runs the Windows rows under Wine,
one a run too (ctest -L fault in build-win32/).

Each case runs the demo (FAULT_PROGRAM for the allocation failures, the same
demo with KVEX_FAIL_ALLOC) on a private X display, in a fresh working folder
with a copy of the data folder and saved settings (sound on, standard
quality), after breaking what the row says. It then expects one of:
  message   the error box with the given text (on Linux also the last line on
            stderr, the text then what it was about, and while the box is up
            no sound thread is left); the box's button closes it; no log
  message_soon       as message, and on Linux the text on stderr within a
            second of the start
  message_box_only   the error box alone, exit code 1, its stderr closed
            (Linux: /dev/null on descriptors 0, 1 and 2 while it is shown)
  runs      the demo window; Escape ends the run in order, the log written
            (with the standard descriptors closed at the start, /dev/null on
            0, 1 and 2 while it runs)
  runs_without_log   as runs, but the folder cannot take a log: none is left
  setup_then_runs    the sound setup box first (the saved settings cannot be
            used); the standard choice, then as for runs; the choice saved,
            unless the row says that it cannot be
and what a fault asks for afterwards (break_KIND may return a check); in
every case the exit code within the time limit: 1 for a reported error, 0
for a run (on Linux also no sanitizer report on stderr and no process of
the demo's left behind).

A row is one line: row(NAME, FAULT or [FAULT, ...], OUTCOME[, on=PLATFORM]).
A new way to break a data file is one more entry in DAMAGE.
"""
import collections
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_demo import (ERROR_BOX_TITLE, SETUP_BOX_TITLE, TITLE, Demo, Failure, Run, check,  # noqa: E402
                      expect_clean_exit, expect_exit)

DATA_FILES = ["amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga", "sleeping.mod"]
LOG_TITLE = "%% Logfile of KVEX 2000 by Tamrel"


# ---- how a data file is broken: the same on both platforms, the data folder is a Linux folder


def random_bytes(path):
    size = os.path.getsize(path)
    with open(path, "wb") as f:
        f.write(random.Random(os.path.basename(path)).randbytes(size))


def in_its_place(make):
    """The file replaced by something that is no regular file, made by make(path)."""
    def damage(path):
        os.remove(path)
        make(path)
    return damage


DAMAGE = {
    "missing": os.remove,
    "empty": lambda path: open(path, "wb").close(),
    "half": lambda path: os.truncate(path, os.path.getsize(path) // 2),
    "random": random_bytes,
    # No regular file in its place. Wine opens a Unix link to /dev/null as Windows' NUL.
    "fifo": in_its_place(os.mkfifo),  # no writer ever comes
    "folder": in_its_place(os.mkdir),
    "dev_null": in_its_place(lambda path: os.symlink("/dev/null", path)),
    "dev_zero": in_its_place(lambda path: os.symlink("/dev/zero", path)),
    "link_loop": in_its_place(lambda path: os.symlink(os.path.basename(path), path)),
}


# ---- the faults and outcomes a row names; each runner has a break_KIND and an expect_KIND for them

Fault = collections.namedtuple("Fault", "kind args")
Outcome = collections.namedtuple("Outcome", "kind args")


def data(name, how):
    """The data file NAME damaged as DAMAGE[how] does."""
    return Fault("data", (name, how))


def settings(how):
    """The saved settings unusable: "corrupt" (garbage where the settings are; on Windows a value of the
    wrong type), "unreadable" (a file nobody may read), "directory" (a folder where the file should be)."""
    return Fault("settings", (how,))


def fail_alloc(number):
    """The FAULT_PROGRAM, failing the NUMBERth heap block of the demo data."""
    return Fault("fail_alloc", (number,))


SOUND_OFF = Fault("sound_off", ())                        # the saved settings say no sound
NO_SOUND_DEVICE = Fault("no_sound_device", ())            # SDL's audio driver or Wine's sound drivers missing
NO_DISPLAY = Fault("no_display", ())                      # an X display that cannot be opened
LOG_FOLDER_READ_ONLY = Fault("log_folder_read_only", ())  # the working folder, where the log goes
LOG_WORKING_NAMES_TAKEN = Fault("log_working_names_taken", ())  # see take_log_working_names
FULL_SCREEN = Fault("full_screen", ())                    # started in full screen, where Windows rows use a window
NO_DATA_FOLDER = Fault("no_data_folder", ())              # no data/ anywhere: a program copied away from it
# Started with descriptors 0, 1 and 2 closed, as a service may start it: no file or connection the demo opens may
# take their numbers (an error line written to "stderr" would go into it).
STANDARD_STREAMS_CLOSED = Fault("standard_streams_closed", ())


def take_log_working_names(folder, outside):
    """The log's first working names in FOLDER taken: kvex2000.log.part by a link to a file in OUTSIDE,
    kvex2000.log.1.part by a link to nothing. The check returned: neither was written through, both are
    still links."""
    elsewhere, nothing = os.path.join(outside, "elsewhere.txt"), os.path.join(outside, "nothing.txt")
    links = [os.path.join(folder, "kvex2000.log.part"), os.path.join(folder, "kvex2000.log.1.part")]
    with open(elsewhere, "w") as f:
        f.write("not a log\n")
    os.symlink(elsewhere, links[0])
    os.symlink(nothing, links[1])

    def untouched():
        with open(elsewhere) as f:
            text = f.read()
        check(text == "not a log\n", f"written through the link: {text!r}")
        check(not os.path.exists(nothing), "a file made through the link to nothing")
        check(all(os.path.islink(link) for link in links), "a working name's link is gone")
    return untouched


def message(text, cause=""):
    """The error box with TEXT, exit code 1; on Linux the stderr line is TEXT, ": " and a cause that holds
    CAUSE (what the error was about: the file, the device, the display)."""
    return Outcome("message", (text, cause))


def message_soon(text, cause="", seconds=1.0):
    """The error box as for message, its text on stderr within the seconds after the start (Linux): five
    times as many in the sanitized tree, whose program takes most of a second to start on a loaded machine."""
    return Outcome("message_soon", (text, cause, seconds * (5 if os.environ.get("KVEX_SANITIZED") == "1" else 1)))


def message_without_display(text, cause):
    """The error on stderr alone, exit code 1: there is no display for the box."""
    return Outcome("message_without_display", (text, cause))


def message_box_only(text):
    """The error box with TEXT, exit code 1, nothing on a stderr that is closed."""
    return Outcome("message_box_only", (text,))


def setup_then_runs(saved=True):
    return Outcome("setup_then_runs", (saved,))


RUNS = Outcome("runs", ())
RUNS_WITHOUT_LOG = Outcome("runs_without_log", ())

LINUX, WINDOWS = "linux", "windows"
BOTH = (LINUX, WINDOWS)


# ---- the table

Row = collections.namedtuple("Row", "name faults outcome platforms")
ROWS = []


def row(name, faults, outcome, on=BOTH):
    ROWS.append(Row(name, tuple(faults) if isinstance(faults, list) else (faults,), outcome,
                    (on,) if isinstance(on, str) else tuple(on)))


# What the stderr line says of a data file that is broken so; the data folder is the current folder's.
WHY = {
    "missing": "No such file or directory",
    "empty": "empty",
    "random": "not a module libopenmpt can play",
    "fifo": "a FIFO, not a file",
    "folder": "a folder, not a file",
    "dev_null": "a device, not a file",
    "dev_zero": "a device, not a file",
    "link_loop": "Too many levels of symbolic links",
}
DATA_FOLDER_CHOICE = "; the data folder is '{work}/data', the current folder's, which comes first"

for name in DATA_FILES:
    stem = name.split(".")[0]
    picture = name.endswith(".tga")
    error = "could not load image" if picture else "could not load module"

    def unusable(how, soon=False):
        cause = f"'data/{name}': {WHY[how]}{DATA_FOLDER_CHOICE}"
        return message_soon(error, cause) if soon else message(error, cause)

    # A short or garbled picture is read as far as it goes, the rest stays black; libopenmpt plays a cut
    # module as far as it goes.
    row(f"{stem}_missing", data(name, "missing"), unusable("missing"))
    row(f"{stem}_empty", data(name, "empty"), RUNS if picture else unusable("empty"))
    row(f"{stem}_half", data(name, "half"), RUNS)
    row(f"{stem}_random", data(name, "random"), RUNS if picture else unusable("random"))
    # No regular file: refused at once, as a missing file is; a FIFO does not hold the demo.
    for how in ("fifo", "folder", "dev_null", "dev_zero", "link_loop"):
        row(f"{stem}_{how}", data(name, how), unusable(how, soon=True))
# The Linux rows start in full screen, the Windows rows in a window: the box after the full-screen display.
row("logo_missing_full_screen", [data("logo.tga", "missing"), FULL_SCREEN], message("could not load image"),
    on=WINDOWS)
row("settings_corrupt", settings("corrupt"), setup_then_runs())
# Windows keeps the settings in the registry, which has neither file modes under Wine nor a file to replace.
row("settings_unreadable", settings("unreadable"), setup_then_runs(), on=LINUX)
# The folder in the settings file's place is not the program's to replace.
row("settings_directory", settings("directory"), setup_then_runs(saved=False), on=LINUX)
row("log_folder_read_only", LOG_FOLDER_READ_ONLY, RUNS_WITHOUT_LOG)
row("log_working_names_taken", LOG_WORKING_NAMES_TAKEN, RUNS)
# The box says what to do; on Linux the stderr line names the driver that failed.
row("no_audio_device_sound_on", NO_SOUND_DEVICE,
    message("Tunra: could not init", "no sound: SDL found no audio driver that works"))
row("no_audio_device_sound_off", [SOUND_OFF, NO_SOUND_DEVICE], RUNS)
# Wine itself needs a display to start a window program; the Windows program always has a desktop.
row("no_display", NO_DISPLAY, message_without_display("could not create window", "no display: DISPLAY ':kvex_none'"),
    on=LINUX)
for number, block in ((1, "inv_dist_table"), (2, "texture_map"), (3, "big_logo_map")):
    row(f"no_memory_{block}", fail_alloc(number), message("out of memory"))
row("standard_streams_closed", STANDARD_STREAMS_CLOSED, RUNS, on=LINUX)
row("standard_streams_closed_logo_missing", [STANDARD_STREAMS_CLOSED, data("logo.tga", "missing")],
    message_box_only("could not load image"), on=LINUX)
row("no_data_folder", NO_DATA_FOLDER, message("could not load image", "no data folder: none in the current folder"),
    on=LINUX)


def rows_on(platform):
    return [r for r in ROWS if platform in r.platforms]


def apply(runner, r):
    """Breaks what the row says, through the runner's break_KIND methods; the checks that they return, for
    after the outcome."""
    afterwards = (getattr(runner, "break_" + fault.kind)(*fault.args) for fault in r.faults)
    return [after for after in afterwards if after is not None]


def expect(runner, r, *context):
    """The row's outcome through the runner's expect_KIND method; its one-line description."""
    return getattr(runner, "expect_" + r.outcome.kind)(*context, *r.outcome.args)


# ---- the Linux runner: build/kvex2000 on a private Xvfb with SDL's dummy audio

NOBODY = 65534
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: ")


def sound_threads(pid):
    """Names of the process's SDL audio threads."""
    names = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            if name.startswith("SDLAudio"):
                names.append(name)
    except OSError:
        pass
    return names


def processes_in(folder):
    """Processes whose current directory is the folder or inside it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if cwd == folder or cwd.startswith(folder + os.sep):
            found.append(pid)
    return found


def press(run, demo, title, key):
    """The key to the window of that title; the window is looked up again should it be replaced meanwhile."""
    for _ in range(20):
        window = run.xserver.wait_for(title, demo)
        try:
            run.xserver.keys(window, key)
            return
        except subprocess.CalledProcessError:
            time.sleep(0.2)
    raise Failure(f"could not press {key} in '{title}'")


class FaultDemo(Demo):
    """The demo with the case's environment over the usual one (dummy audio, the test's display)."""

    def __init__(self, command, run):
        env = dict(os.environ, DISPLAY=run.xserver.name, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=run.config,
                   HOME=run.work)
        env.update(run.env)
        self.stderr_path = os.path.join(run.root, "stderr.txt")
        self.stderr_file = open(self.stderr_path, "w")
        self.started = time.monotonic()
        closed = run.standard_streams_closed
        self.process = subprocess.Popen(command, cwd=run.work, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file,
                                        preexec_fn=(lambda: os.closerange(0, 3)) if closed else None)


class LinuxFaultRun(Run):
    def __init__(self, program, fault_program, data_dir):
        super().__init__(program, data_dir)
        self.fault_program = fault_program
        # The data folder in the current directory, which the demo then uses.
        subprocess.run(["cp", "-r", data_dir, os.path.join(self.work, "data")], check=True)
        self.env = {}
        self.as_nobody = False
        self.work_read_only = False
        self.standard_streams_closed = False

    # -- what breaks

    def break_data(self, name, how):
        DAMAGE[how](os.path.join(self.work, "data", name))

    def break_settings(self, how):
        if how == "corrupt":
            with open(self.settings, "wb") as f:
                f.write(b"\x00\xffsound=maybe\nrate=-3\n" * 20)
        elif how == "unreadable":
            os.chmod(self.settings, 0)
            self.as_nobody = True  # root reads any file
        elif how == "directory":
            os.remove(self.settings)
            os.mkdir(self.settings)
        else:
            raise ValueError(how)

    def break_sound_off(self):
        with open(self.settings, "w") as f:
            f.write("sound=off\nrate=44100\ninterpolation=4\nseparation=40\n")

    def break_no_sound_device(self):
        self.env["SDL_AUDIODRIVER"] = "kvex_no_such_driver"

    def break_no_display(self):
        self.env.update(SDL_VIDEODRIVER="x11", DISPLAY=":kvex_none")

    def break_no_data_folder(self):
        """No data/ in the working folder, and the program a copy in a folder of its own, with none beside it
        (an installed data folder of the machine's would still be found)."""
        subprocess.run(["rm", "-rf", os.path.join(self.work, "data")], check=True)
        folder = os.path.join(self.root, "program")
        os.mkdir(folder)
        copy = os.path.join(folder, os.path.basename(self.program))
        subprocess.run(["cp", self.program, copy], check=True)
        self.program = copy

    def break_fail_alloc(self, number):
        self.program = self.fault_program
        self.env["KVEX_FAIL_ALLOC"] = str(number)

    def break_log_working_names_taken(self):
        return take_log_working_names(self.work, self.root)

    def break_standard_streams_closed(self):
        self.standard_streams_closed = True

    def break_log_folder_read_only(self):
        self.work_read_only = True
        self.as_nobody = True  # root writes anywhere

    # -- the outcomes

    def expect_message(self, demo, text, cause):
        demo.wait_for_stderr(text)
        self.xserver.wait_for(ERROR_BOX_TITLE, demo)
        playing = sound_threads(demo.process.pid)
        check(not playing, f"sound threads while the message is shown: {playing}")
        press(self, demo, ERROR_BOX_TITLE, "Return")
        expect_exit(demo, 1)
        line = self.expect_last_stderr_line(demo, text, cause)
        check(self.log() is None, "a log after an error")
        return f'message "{text}", exit 1, stderr {line!r}'

    def expect_message_box_only(self, demo, text):
        self.xserver.wait_for(ERROR_BOX_TITLE, demo)
        self.expect_standard_streams_kept(demo)
        press(self, demo, ERROR_BOX_TITLE, "Return")
        expect_exit(demo, 1)
        check(self.log() is None, "a log after an error")
        check(demo.stderr_text() == "", f"stderr was closed, yet it holds {demo.stderr_text()!r}")
        return f'message "{text}", exit 1, nothing on the closed stderr, /dev/null on descriptors 0 to 2'

    def expect_message_soon(self, demo, text, cause, seconds):
        demo.wait_for_stderr(text, seconds=seconds)
        took = time.monotonic() - demo.started
        return self.expect_message(demo, text, cause) + f" after {took:.2f} s"

    def expect_message_without_display(self, demo, text, cause):
        expect_exit(demo, 1)
        line = self.expect_last_stderr_line(demo, text, cause)
        return f'exit 1, stderr {line!r} (no display for the box)'

    def expect_last_stderr_line(self, demo, text, cause):
        """The last line on stderr: the box's first line, then ": " and what it was about."""
        lines = demo.stderr_text().strip().splitlines()
        last = lines[-1] if lines else ""
        first = text.splitlines()[0]
        expected = cause.format(work=self.work)
        check(last == first or last.startswith(first + ": "), f"last line on stderr {last!r}, expected {first!r}")
        check(expected in last, f"last line on stderr {last!r} does not say {expected!r}")
        return last



    def expect_standard_streams_kept(self, demo):
        """Started with 0, 1 and 2 closed, the demo holds /dev/null there: nothing it opened took them."""
        if not self.standard_streams_closed:
            return
        held = {fd: os.readlink(f"/proc/{demo.process.pid}/fd/{fd}") for fd in (0, 1, 2)
                if os.path.exists(f"/proc/{demo.process.pid}/fd/{fd}")}
        check(held == {0: "/dev/null", 1: "/dev/null", 2: "/dev/null"}, f"descriptors 0, 1, 2: {held}")

    def runs_to_escape(self, demo, log_expected=True):
        self.xserver.wait_for(TITLE, demo)
        self.expect_standard_streams_kept(demo)
        time.sleep(0.5)
        press(self, demo, TITLE, "Escape")
        expect_clean_exit(demo)
        log = self.log()
        if log_expected:
            check(log is not None and log[0] == LOG_TITLE, f"log: {log}")
            # Nothing but its own lines: no stray output took the log's descriptor.
            check(all(line.startswith("%% ") for line in log), f"log: {log}")
        else:
            check(log is None, "a log in a folder that cannot be written")
        return "runs, Escape ends it in order, exit 0" + (", log written" if log_expected else ", no log, nothing left")

    def expect_runs(self, demo):
        return self.runs_to_escape(demo)

    def expect_runs_without_log(self, demo):
        outcome = self.runs_to_escape(demo, log_expected=False)
        check(sorted(os.listdir(self.work)) == ["data"], f"files left: {os.listdir(self.work)}")
        return outcome

    def expect_setup_then_runs(self, demo, saved):
        self.xserver.wait_for(SETUP_BOX_TITLE, demo)
        press(self, demo, SETUP_BOX_TITLE, "Return")  # the standard choice
        outcome = "sound setup shown, then " + self.runs_to_escape(demo)
        if saved:
            with open(self.settings) as f:
                text = f.read()
            check("sound=on" in text and "rate=44100" in text, f"settings saved: {text!r}")
            outcome += ", the choice saved"
        return outcome

    # -- the start

    def start(self, *args):
        command = [self.program, *args]
        if self.as_nobody and os.geteuid() == 0:
            settings_folder = os.path.dirname(self.settings)
            for folder in (self.root, self.work, self.config, os.path.dirname(settings_folder), settings_folder):
                os.chmod(folder, 0o777)
            command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]
        if self.work_read_only:
            os.chmod(self.work, 0o555)
        self.demo = FaultDemo(command, self)
        return self.demo

    def close(self):
        if os.path.isdir(self.work):
            os.chmod(self.work, 0o755)
        super().close()


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(r.name for r in rows_on(LINUX)))
        return 0
    program, fault_program, data_dir, name = sys.argv[1:5]
    r = next(r for r in rows_on(LINUX) if r.name == name)
    run = LinuxFaultRun(os.path.abspath(program), os.path.abspath(fault_program), os.path.abspath(data_dir))
    try:
        afterwards = apply(run, r)
        demo = run.start("f")
        try:
            result = expect(run, r, demo)
            for after in afterwards:
                after()
        finally:
            demo.kill()
        errors = [line for line in demo.stderr_text().splitlines() if line.startswith(SANITIZER_MARKS)]
        check(not errors, f"sanitizer report: {errors}")
        left = processes_in(run.root)
        check(not left, f"processes left in the working folder: {left}")
        print(f"{name}: {result}")
    except Failure as failure:
        print(f"{name}: {failure}", file=sys.stderr)
        return 1
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
