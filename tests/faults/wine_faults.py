#!/usr/bin/python3
"""The fault table's Windows rows: the 32-bit Windows program under Wine.

usage: wine_faults.py RUN_DIR FAULT_PROGRAM HELPER [CASE...]      (scripts/test-windows.sh runs it)
  RUN_DIR        the unpacked zip's kvex2000 folder (kvex2000.exe, data/)
  FAULT_PROGRAM  kvex2000-faults.exe, the same program with KVEX_FAIL_ALLOC
  HELPER         wine_window.exe (tests/wine/wine_window.c), which reads and presses the boxes

The rows run on a few seats at once (KVEX_WINE_SEATS; one for every two CPUs,
three at most, by default), each its own Wine prefix, X display and home with
ALSA's null device as the default sound card, so that no seat sees another's
windows. Each case starts the
program windowed with its log ("w f") in a fresh copy of RUN_DIR, with the
settings saved in the registry (sound on, standard quality), after breaking
what the row says. The boxes are read and pressed through HELPER, Escape goes
through the window's messages. WINEARCH, WINEDEBUG and WINEDLLOVERRIDES come
from the caller. Prints a PASS, FAIL or SKIP line a case; exit code 1 when any
failed.
"""
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from fault_table import DAMAGE, WINDOWS, apply, expect, rows_on
from run_demo import ERROR_BOX_TITLE, SETUP_BOX_TITLE, TITLE, Failure, Xserver, check

KEY = r"HKEY_CURRENT_USER\Software\Velmoria\KVEX"
STANDARD = {"Sound": 1, "SampleRate": 44100, "Interpolation": 4, "Separation": 40}
# Without Wine's sound drivers there is no waveOut device.
NO_SOUND_DRIVERS = "winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv="
VK_ESCAPE = 27
PROGRAM_SECONDS = 90
SKIP_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "skip.sh")


def windows_path(path):
    """The path through Wine's Z: drive, which is /."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Seat:
    """One Wine prefix, X display and home; runs one case at a time."""

    def __init__(self, root, number):
        self.root = os.path.join(root, f"seat{number}")
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n  type null\n}\n')
        self.xserver = Xserver("1024x768x24")
        self.env = dict(os.environ, DISPLAY=self.xserver.name, HOME=home, WINEPREFIX=os.path.join(self.root, "pfx"))
        self.env.pop("KVEX_FAIL_ALLOC", None)
        self.cases = 0
        try:
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True, timeout=120)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.xserver is None:
            return
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        xserver, self.xserver = self.xserver, None
        xserver.close()

    def wine(self, *args, seconds=60, env=None):
        """A Windows program run to its end; its standard output without the carriage returns."""
        done = subprocess.run(["wine", *args], env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=seconds)
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")


class WineFaultRun:
    """One case on a seat: the copy of the program's folder, the registry, the program's environment."""

    def __init__(self, seat, run_dir, fault_program, helper):
        self.seat = seat
        self.helper = helper
        seat.cases += 1
        self.work = os.path.join(seat.root, f"case{seat.cases}")
        shutil.copytree(run_dir, self.work)
        self.fault_program = fault_program
        self.program = "kvex2000.exe"
        self.env = dict(seat.env)
        self.settings = dict(STANDARD)
        self.malformed = {}
        self.immutable = False
        self.skipped = None
        self.process = None
        self.output = os.path.join(seat.root, f"case{seat.cases}.out")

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

    def save_settings(self):
        values = {name: f"dword:{value:08x}" for name, value in self.settings.items()}
        values.update(self.malformed)
        lines = ["REGEDIT4", "", f"[-{KEY}]", "", f"[{KEY}]", *(f'"{n}"={v}' for n, v in values.items()), ""]
        reg = os.path.join(self.seat.root, "settings.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(lines))
        status, _ = self.seat.wine("reg", "import", windows_path(reg))
        check(status == 0, "reg import failed")

    def start(self, *args):
        self.save_settings()
        with open(self.output, "w") as out:
            self.process = subprocess.Popen(["wine", self.program, *args], cwd=self.work, env=self.env, stdout=out,
                                            stderr=subprocess.STDOUT)

    def finish(self):
        try:
            return self.process.wait(PROGRAM_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"the program did not end within {PROGRAM_SECONDS} s")

    def helper_run(self, *args):
        return self.seat.wine(self.helper, *args)

    def wait_for(self, title):
        status, _ = self.helper_run("client", title, "30")
        check(status == 0, f"no window '{title}'; the program says: {self.program_output()}")

    def box_texts(self, title):
        status, texts = self.helper_run("texts", title, "30")
        check(status == 0, f"no box '{title}'; the program says: {self.program_output()}")
        return texts.splitlines()

    def click(self, title, button):
        status, _ = self.helper_run("click", title, button)
        check(status == 0, f"no button '{button}' in '{title}'")

    def program_output(self):
        with open(self.output, errors="replace") as f:
            return f.read().strip()[-2000:]

    def log(self):
        path = os.path.join(self.work, "kvex2000.log")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().replace("\r", "").splitlines()

    def expect_exit_code_0(self):
        status = self.finish()
        check(status == 0, f"exit code {status}; the program says: {self.program_output()}")

    # -- the outcomes

    def expect_message(self, text):
        texts = self.box_texts(ERROR_BOX_TITLE)
        self.click(ERROR_BOX_TITLE, "OK")
        self.expect_exit_code_0()
        check(text in texts, f"the box reads {texts}, not {text!r}")
        check(self.log() is None, "a log after an error")
        return f'"{text}" shown, exit code 0, no log'

    def expect_message_soon(self, text, seconds):
        # Wine's own start takes longer than the bound; here the message is what counts.
        return self.expect_message(text)

    def runs_to_escape(self, log_expected=True):
        self.wait_for(TITLE)
        time.sleep(0.8)
        status, _ = self.helper_run("key", TITLE, str(VK_ESCAPE))
        check(status == 0, "Escape not sent")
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

    def expect_setup_then_runs(self):
        texts = self.box_texts(SETUP_BOX_TITLE)
        check("Standard" in texts, f"the setup reads {texts}")
        self.click(SETUP_BOX_TITLE, "Standard")
        return "the setup asks, then " + self.runs_to_escape()

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.immutable:
            subprocess.run(["chattr", "-i", self.work])
        os.chmod(self.work, 0o755)
        shutil.rmtree(self.work, ignore_errors=True)


def run_case(seat, r, run_dir, fault_program, helper):
    """The case's line: PASS, FAIL (with the reason on the lines below it) or SKIP."""
    run = WineFaultRun(seat, run_dir, fault_program, helper)
    try:
        apply(run, r)
        if run.skipped:
            return skip_line(f"fault {r.name}", run.skipped)
        run.start("w", "f")
        return f"PASS: fault {r.name}: {expect(run, r)}"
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


def main():
    run_dir, fault_program, helper = (os.path.abspath(a) for a in sys.argv[1:4])
    names = sys.argv[4:]
    rows = [r for r in rows_on(WINDOWS) if not names or r.name in names]
    check(len(rows) == len(names) or not names, f"no such Windows rows: {set(names) - {r.name for r in rows}}")
    todo = queue.Queue()
    for r in rows:
        todo.put(r)
    lines = []
    lock = threading.Lock()
    root = tempfile.mkdtemp(prefix="kvex_wine_faults_")

    seats = []

    def ended(signum, frame):  # the caller gave up: no prefix, display or program left behind
        try:
            for seat in list(seats):
                try:
                    seat.close()
                except Exception:
                    pass
        finally:
            shutil.rmtree(root, ignore_errors=True)
            os._exit(128 + signum)

    signal.signal(signal.SIGTERM, ended)

    def work(number):
        seat = None
        try:
            seat = Seat(root, number)
            seats.append(seat)
            while True:
                try:
                    r = todo.get_nowait()
                except queue.Empty:
                    return
                line = run_case(seat, r, run_dir, fault_program, helper)
                with lock:
                    print(line, flush=True)
                    lines.append(line)
        except Exception as error:  # a seat that cannot start: its cases are left to the others
            with lock:
                print(f"FAIL: fault seat {number} ({error})", flush=True)
                lines.append("FAIL")
        finally:
            if seat is not None:
                seats.remove(seat)
                seat.close()

    # Beside the script's own cases: a seat for every two CPUs, three at most.
    count = max(1, int(os.environ.get("KVEX_WINE_SEATS", min(3, (os.cpu_count() or 2) // 2))))
    threads = [threading.Thread(target=work, args=(n,)) for n in range(min(count, len(rows)))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    shutil.rmtree(root, ignore_errors=True)
    failed = sum(line.startswith("FAIL") for line in lines)
    if failed == 0 and len(lines) < len(rows):
        print(f"FAIL: fault table: {len(rows) - len(lines)} cases never ran")
        failed = 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
