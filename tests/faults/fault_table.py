#!/usr/bin/python3
"""The fault table: the real demo program against broken files, settings, devices and memory.

usage: fault_table.py PROGRAM FAULT_PROGRAM DATA_DIR CASE     (fault_table.py --list prints the cases)

Each case runs PROGRAM (FAULT_PROGRAM for the allocation failures, the same
demo with KVEX_FAIL_ALLOC) on a private Xvfb with SDL's dummy audio, in a
fresh working folder with a copy of the data folder and saved settings, after
breaking one thing. It then expects one of three outcomes:
  message   the error box with the given text, also the last line on stderr;
            while the box is up no sound thread is left; Return closes it
  runs      the demo window; Escape ends the run in order (the log is written
            when it can be)
  setup     the sound setup box first (the saved settings cannot be used);
            Return takes the standard choice, then as for runs
and in every case exit code 0 within the time limit, no sanitizer report on
stderr, and no process of the demo's left behind.
"""
import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_demo import (ERROR_BOX_TITLE, SETUP_BOX_TITLE, TITLE, Demo, Failure, Run, check,  # noqa: E402
                      expect_clean_exit)

DATA_FILES = ["amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga", "sleeping.mod"]
NOBODY = 65534
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: ")


# ---- what breaks


def data_file(name, how):
    def breaks(run):
        path = os.path.join(run.work, "data", name)
        if how == "missing":
            os.remove(path)
        elif how == "empty":
            open(path, "wb").close()
        elif how == "half":
            os.truncate(path, os.path.getsize(path) // 2)
        elif how == "random":
            size = os.path.getsize(path)
            with open(path, "wb") as f:
                f.write(random.Random(name).randbytes(size))
    return breaks


def settings_corrupt(run):
    with open(run.settings, "wb") as f:
        f.write(b"\x00\xffsound=maybe\nrate=-3\n" * 20)


def settings_unreadable(run):
    os.chmod(run.settings, 0)
    run.as_nobody = True  # root reads any file


def settings_directory(run):
    os.remove(run.settings)
    os.mkdir(run.settings)


def log_folder_read_only(run):
    run.work_read_only = True
    run.as_nobody = True  # root writes anywhere


def environment(**values):
    def breaks(run):
        run.env.update(values)
    return breaks


def sound_off(run):
    with open(run.settings, "w") as f:
        f.write("sound=off\nrate=44100\ninterpolation=4\nseparation=40\n")


def both(*steps):
    def breaks(run):
        for step in steps:
            step(run)
    return breaks


# ---- outcomes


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


def expect_message(text):
    def outcome(run, demo):
        demo.wait_for_stderr(text)
        run.xserver.wait_for(ERROR_BOX_TITLE, demo)
        playing = sound_threads(demo.process.pid)
        check(not playing, f"sound threads while the message is shown: {playing}")
        press(run, demo, ERROR_BOX_TITLE, "Return")
        expect_clean_exit(demo)
        last = demo.stderr_text().strip().splitlines()[-1]
        check(last == text, f"last line on stderr {last!r}, expected {text!r}")
        check(run.log() is None, "a log after an error")
        return f'message "{text}"'
    return outcome


def expect_message_without_display(text):
    def outcome(run, demo):
        expect_clean_exit(demo)
        last = demo.stderr_text().strip().splitlines()[-1]
        check(last == text, f"last line on stderr {last!r}, expected {text!r}")
        return f'message "{text}" (stderr; no display for the box)'
    return outcome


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


def runs_to_escape(run, demo, log_expected=True):
    run.xserver.wait_for(TITLE, demo)
    time.sleep(0.5)
    press(run, demo, TITLE, "Escape")
    expect_clean_exit(demo)
    log = run.log()
    if log_expected:
        check(log is not None and log[0] == "%% Logfile of KVEX 2000 by Tamrel", f"log: {log}")
    else:
        check(log is None, "a log in a folder that cannot be written")
    return "runs, Escape ends it in order" + (", log written" if log_expected else ", no log, nothing left")


def expect_runs(run, demo):
    return runs_to_escape(run, demo)


def expect_runs_without_log(run, demo):
    outcome = runs_to_escape(run, demo, log_expected=False)
    check(sorted(os.listdir(run.work)) == ["data"], f"files left: {os.listdir(run.work)}")
    return outcome


def expect_setup_then_runs(run, demo):
    run.xserver.wait_for(SETUP_BOX_TITLE, demo)
    press(run, demo, SETUP_BOX_TITLE, "Return")
    return "sound setup shown, then " + runs_to_escape(run, demo)


# ---- the table: name, what breaks, the outcome, the program ("fault" for FAULT_PROGRAM)

CASES = {}


def case(name, breaks, outcome, program="demo"):
    CASES[name] = (breaks, outcome, program)


for name in DATA_FILES:
    stem = name.split(".")[0]
    picture = name.endswith(".tga")
    case(f"{stem}_missing", data_file(name, "missing"),
         expect_message("could not load image" if picture else "could not load module"))
    # A short picture is read as far as it goes; the rest stays black.
    case(f"{stem}_empty", data_file(name, "empty"), expect_runs if picture else expect_message("could not load module"))
    case(f"{stem}_half", data_file(name, "half"), expect_runs)  # libopenmpt plays a cut module as far as it goes
    case(f"{stem}_random", data_file(name, "random"),
         expect_runs if picture else expect_message("could not load module"))
case("settings_corrupt", settings_corrupt, expect_setup_then_runs)
case("settings_unreadable", settings_unreadable, expect_setup_then_runs)
case("settings_directory", settings_directory, expect_setup_then_runs)
case("log_folder_read_only", log_folder_read_only, expect_runs_without_log)
case("no_audio_device_sound_on", environment(SDL_AUDIODRIVER="kvex_no_such_driver"),
     expect_message("Tunra: could not init"))
case("no_audio_device_sound_off", both(sound_off, environment(SDL_AUDIODRIVER="kvex_no_such_driver")), expect_runs)
case("no_display", environment(SDL_VIDEODRIVER="x11", DISPLAY=":kvex_none"),
     expect_message_without_display("could not create window"))
for number, block in ((1, "inv_dist_table"), (2, "texture_map"), (3, "big_logo_map")):
    case(f"no_memory_{block}", environment(KVEX_FAIL_ALLOC=str(number)), expect_message("out of memory"), "fault")


class FaultDemo(Demo):
    """The demo with the case's environment over the usual one (dummy audio, the test's display)."""

    def __init__(self, command, run):
        env = dict(os.environ, DISPLAY=run.xserver.name, SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=run.config,
                   HOME=run.work)
        env.update(run.env)
        self.stderr_path = os.path.join(run.root, "stderr.txt")
        self.stderr_file = open(self.stderr_path, "w")
        self.process = subprocess.Popen(command, cwd=run.work, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file)


class FaultRun(Run):
    def __init__(self, program, data):
        super().__init__(program, data)
        # The data folder in the current directory, which the demo then uses.
        subprocess.run(["cp", "-r", data, os.path.join(self.work, "data")], check=True)
        self.env = {}
        self.as_nobody = False
        self.work_read_only = False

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
        print("\n".join(CASES))
        return 0
    program, fault_program, data, name = sys.argv[1:5]
    breaks, outcome, which = CASES[name]
    run = FaultRun(os.path.abspath(program if which == "demo" else fault_program), os.path.abspath(data))
    try:
        breaks(run)
        demo = run.start("f")
        try:
            result = outcome(run, demo)
        finally:
            demo.kill()
        errors = [line for line in demo.stderr_text().splitlines() if line.startswith(SANITIZER_MARKS)]
        check(not errors, f"sanitizer report: {errors}")
        left = processes_in(run.root)
        check(not left, f"processes left in the working folder: {left}")
        print(f"{name}: exit 0, {result}")
    except Failure as failure:
        print(f"{name}: {failure}", file=sys.stderr)
        return 1
    finally:
        run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
