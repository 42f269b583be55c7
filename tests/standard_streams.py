#!/usr/bin/python3
"""Every program's standard output checked, and its messages one printable line: the real programs run as a
careless or hostile user runs them.

usage: standard_streams.py KVEX2000 KVEX_RENDER KVEX_CAPTURE KVEX_CONTENT

One row a case: the program, its words, where its standard output goes, and what must come of it. A --help or
--version whose text cannot reach stdout (a full disk, /dev/full; stdout closed) is an error: exit code 1 and
one line on stderr naming the reason (it used to exit 0, the text lost). A value repeated in an error stays
one line of printable text. Prints "N passed, N failed".
"""
import os
import subprocess
import sys

FULL = "full"      # stdout is /dev/full: every write fails with ENOSPC
CLOSED = "closed"  # stdout is not open at all
FILE = "file"      # stdout is a file

NO_SPACE = "cannot write the standard output: No space left on device"
NOT_OPEN = "cannot write the standard output: Bad file descriptor"


def rows():
    table = []
    for program in ("kvex2000", "kvex-render", "kvex-capture", "kvex-content"):
        for words in (["--help"], ["--version"]):
            table.append((program, words, FULL, 1, f"{program}: {NO_SPACE}\n"))
        table.append((program, ["--version"], CLOSED, 1, f"{program}: {NOT_OPEN}\n"))
    # Control bytes escaped, the message one line.
    table += [
        ("kvex2000", ["--aspect", "4:3\nsquare"], FILE, 2,
         "kvex2000: unknown --aspect '4:3\\nsquare' (accepted: 4:3, square)\n"),
        ("kvex2000", ["--aspect", "\x1b[31mred"], FILE, 2,
         "kvex2000: unknown --aspect '\\x1b[31mred' (accepted: 4:3, square)\n"),
        ("kvex2000", ["--scaling=" + "x" * 300], FILE, 2,
         "kvex2000: unknown --scaling '" + "x" * 200 + "\u2026' (accepted: sharp, integer, smooth)\n"),
        ("kvex-render", ["frame", "--effect", "0", "--time", "1\n2", "--out", "x.png"], FILE, 2,
         "kvex-render: bad value '1\\n2' for --time\n"),
        ("kvex-capture", ["--key", "\x1b]0;title\x07@1", "--frames", "f"], FILE, 2,
         "kvex-capture: unknown key '\\x1b]0;title\\x07' (Escape, Space or S)\n"),
    ]
    return table


def run(path, words, stdout):
    if stdout == FULL:
        out = open("/dev/full", "w")
    elif stdout == FILE:
        out = subprocess.DEVNULL
    else:
        out = None
    env = dict(os.environ, SDL_AUDIODRIVER="no-such-driver")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    closed = (lambda: os.close(1)) if stdout == CLOSED else None
    done = subprocess.run([path, *words], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, env=env,
                          preexec_fn=closed, timeout=60)
    if stdout == FULL:
        out.close()
    return done.returncode, done.stderr.decode("utf-8", "replace")


def main():
    programs = dict(zip(("kvex2000", "kvex-render", "kvex-capture", "kvex-content"), sys.argv[1:5]))
    passed = failed = 0
    for program, words, stdout, code, err in rows():
        got_code, got_err = run(programs[program], words, stdout)
        # The usage that follows a refused word is not the case's.
        first = got_err.splitlines(keepends=True)[0] if got_err else ""
        if got_code == code and (got_err == err or (code == 2 and first == err)):
            passed += 1
        else:
            failed += 1
            print(f"FAIL: {program} {words!r} with stdout {stdout}: exit {got_code} (not {code}), "
                  f"stderr {got_err!r} (not {err!r})")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
