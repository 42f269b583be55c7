#!/usr/bin/python3
"""The fault table's Windows rows: the 32-bit Windows program under Wine, one row a run.

usage: wine_faults.py ZIP FAULT_PROGRAM HELPER ROW       (wine_faults.py --list prints the rows)
  ZIP            kvex2000-win32.zip; KVEX_WINDOWS_ZIP names another where set (./test: the release's)
  FAULT_PROGRAM  kvex2000-faults.exe, the same program with KVEX_FAIL_ALLOC
  HELPER         wine_window.exe (tests/wine/wine_window.c), which reads and presses the boxes

ctest -L fault in build-win32/ runs each row as a test of its own. A row runs
on a seat of its own (tests/wine/wine_session.py: Wine prefix, X display, home
with ALSA's null device as the default sound card), in the unpacked zip's
folder, with the settings saved in the registry (sound on, standard quality),
after breaking what the row says; the program starts windowed with its log
("w f"; "f", full screen, for a row that says so). The boxes are read and
pressed through HELPER, Escape goes through the window's messages. Prints a
PASS, FAIL or SKIP line; exit code 1 when the row failed.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from fault_table import DAMAGE, WINDOWS, apply, expect, rows_on, take_log_working_names  # noqa: E402
from run_demo import ERROR_BOX_TITLE, SETUP_BOX_TITLE, TITLE, Failure, check  # noqa: E402
from wine_session import Seat, program_zip, unpack  # noqa: E402

STANDARD = {"Sound": 1, "SampleRate": 44100, "Interpolation": 4, "Separation": 40}
# Without Wine's sound drivers there is no waveOut device.
NO_SOUND_DRIVERS = "winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv="
VK_ESCAPE = 27
SKIP_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "skip.sh")


class WineFaultRun:
    """One row on its seat: the unpacked program's folder, the registry, the program's environment."""

    def __init__(self, seat, zip_path, fault_program):
        self.seat = seat
        self.work = unpack(zip_path, seat.root)
        self.fault_program = fault_program
        self.program = "kvex2000.exe"
        self.switches = ["w", "f"]
        self.env = dict(seat.env)
        self.settings = dict(STANDARD)
        self.malformed = {}
        self.immutable = False
        self.skipped = None
        self.demo = None

    # -- what breaks

    def break_data(self, name, how):
        DAMAGE[how](os.path.join(self.work, "data", name))

    def break_settings(self, how):
        check(how == "corrupt", f"no Windows form of settings {how}")
        self.malformed["Interpolation"] = '"4"'  # a string where a number belongs: no usable settings

    def break_sound_off(self):
        self.settings["Sound"] = 0

    def break_no_sound_device(self):
        self.env["WINEDLLOVERRIDES"] = ";".join(filter(None, [self.env.get("WINEDLLOVERRIDES"), NO_SOUND_DRIVERS]))

    def break_fail_alloc(self, number):
        shutil.copy(self.fault_program, self.work)
        self.program = os.path.basename(self.fault_program)
        self.env["KVEX_FAIL_ALLOC"] = str(number)

    def break_full_screen(self):
        self.switches = ["f"]

    def break_log_working_names_taken(self):
        return take_log_working_names(self.work, self.seat.root)

    def break_log_folder_read_only(self):
        # Root writes through a plain chmod, so as root the folder is made immutable as well.
        os.chmod(self.work, 0o555)
        if os.geteuid() == 0:
            self.immutable = subprocess.run(["chattr", "+i", self.work], stderr=subprocess.DEVNULL).returncode == 0
        probe = os.path.join(self.work, "probe")
        try:
            open(probe, "w").close()
        except OSError:
            return
        os.remove(probe)
        self.skipped = "this user writes into a read-only folder (root without chattr)"

    # -- the program and the helper

    def start(self):
        self.seat.save_settings(self.settings, self.malformed)
        self.demo = self.seat.start(self.work, self.program, *self.switches, env=self.env)

    def wait_for(self, title):
        check(self.seat.client(title) is not None, f"no window '{title}'; the program says: {self.demo.said()}")

    def box_texts(self, title):
        texts = self.seat.texts(title)
        check(texts is not None, f"no box '{title}'; the program says: {self.demo.said()}")
        return texts

    def click(self, title, button):
        check(self.seat.click(title, button), f"no button '{button}' in '{title}'")

    def log(self):
        path = os.path.join(self.work, "kvex2000.log")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().replace("\r", "").splitlines()

    def expect_exit_code(self, expected):
        status = self.demo.finish()
        check(status == expected, f"exit code {status}, expected {expected}; the program says: {self.demo.said()}")

    def expect_exit_code_0(self):
        self.expect_exit_code(0)

    # -- the outcomes

    def expect_message(self, text, cause):
        # The cause goes to stderr, which the Linux rows read; here the box and the exit code count.
        texts = self.box_texts(ERROR_BOX_TITLE)
        self.click(ERROR_BOX_TITLE, "OK")
        self.expect_exit_code(1)
        check(text in texts, f"the box reads {texts}, not {text!r}")
        check(self.log() is None, "a log after an error")
        return f'"{text}" shown, exit code 1, no log'

    def expect_message_soon(self, text, cause, seconds):
        # Wine's own start takes longer than the bound; here the message is what counts.
        return self.expect_message(text, cause)

    def runs_to_escape(self, log_expected=True):
        # Escape waits in the window's queue until the main loop takes it, after its first frame.
        self.wait_for(TITLE)
        check(self.seat.key(TITLE, VK_ESCAPE), "Escape not sent")
        self.expect_exit_code_0()
        log = self.log()
        if log_expected:
            check(log is not None and len(log) > 2 and log[2].startswith("%% Effect 1 running"), f"log: {log}")
            return "runs, exit code 0, log written"
        left = [name for name in os.listdir(self.work) if name.startswith("kvex2000.log")]
        check(not left, f"log files in a folder that cannot be written: {left}")
        return "runs, exit code 0, no log"

    def expect_runs(self):
        return self.runs_to_escape()

    def expect_runs_without_log(self):
        return self.runs_to_escape(log_expected=False)

    def expect_setup_then_runs(self, saved):
        texts = self.box_texts(SETUP_BOX_TITLE)
        check("Standard" in texts, f"the setup reads {texts}")
        self.click(SETUP_BOX_TITLE, "Standard")
        outcome = "the setup asks, then " + self.runs_to_escape()
        if saved:
            text = self.seat.saved_settings() or ""
            check(re.search(r"Sound\s+REG_DWORD\s+0x1$", text, re.M) and
                  re.search(r"SampleRate\s+REG_DWORD\s+0xac44$", text, re.M), f"settings saved: {text!r}")
            outcome += ", the choice saved"
        return outcome

    def close(self):
        if self.demo is not None:
            self.demo.kill()
        if self.immutable:
            subprocess.run(["chattr", "-i", self.work])
        os.chmod(self.work, 0o755)


def run_row(r, zip_path, fault_program, helper):
    """The row's line: PASS, FAIL (with the reason on the line below it) or SKIP."""
    with Seat(helper) as seat:
        run = WineFaultRun(seat, zip_path, fault_program)
        try:
            afterwards = apply(run, r)
            if run.skipped:
                return skip_line(f"fault {r.name}", run.skipped)
            run.start()
            outcome = expect(run, r)
            for after in afterwards:
                after()
            return f"PASS: fault {r.name}: {outcome}"
        except Failure as failure:
            return f"FAIL: fault {r.name}\n  {failure}"
        except Exception as error:  # a fault or an outcome this runner does not know, a helper that hangs, ...
            return f"FAIL: fault {r.name}\n  {type(error).__name__}: {error}"
        finally:
            run.close()


def skip_line(suite, reason):
    """A case that cannot run here: SKIP, or FAIL under CI (scripts/skip.sh says which)."""
    done = subprocess.run([SKIP_SCRIPT, suite, reason], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = done.stdout.strip()
    return line if done.returncode == 0 else f"FAIL: {suite}\n  {line}"


def main(argv):
    rows = rows_on(WINDOWS)
    if argv[1:] == ["--list"]:
        print("\n".join(r.name for r in rows))
        return 0
    found = [r for r in rows if argv[4:] == [r.name]]
    if len(argv) != 5 or not found:
        print(__doc__, file=sys.stderr)
        return 2
    zip_path, fault_program, helper = program_zip(argv[1]), os.path.abspath(argv[2]), os.path.abspath(argv[3])
    line = run_row(found[0], zip_path, fault_program, helper)
    print(line, flush=True)
    return 1 if line.startswith("FAIL") else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
