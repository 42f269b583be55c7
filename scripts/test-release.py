#!/usr/bin/python3
"""The release's archives as they ship, against dist/release-manifest.txt.

usage: scripts/test-release.py [--dir DIR] [-k PATTERN]... [--list]
  without --dir, makes the release without the videos (./release --no-video)
  into a folder of its own, build-release/archives/ (not out/release/), first;
  --dir DIR tests the archives already in DIR; -k runs only the checks whose
  name holds PATTERN (a shell pattern, any case; -k tar: the tarball's
  alone); --list prints the checks.

The checks: SHA256SUMS and BUILD-INFO.txt agree with the files and the commit;
each archive holds exactly the manifest's members (the tarball its folders
too), those from the source tree with its bytes; the Windows zip lists them in
byte order; each file_id.diz is plain ASCII of at most 40 columns and 10
lines; the zips' texts have CR LF line ends; the tarball's entries are owned
by 0:0, its desktop entry is valid and its icons are PNGs of their folder's
size; its program needs nothing but the C library (ldd, and the NEEDED
entries), names SDL's backends for dlopen, is stripped and holds no build
path; and unpacked, started from another folder with an empty
LD_LIBRARY_PATH on a private Xvfb, the demo runs windowed with the log (w f)
through its four effects on Space, with SDL's X11 backend opened at run time
(SDL_VIDEODRIVER=x11, libX11 loaded by dlopen); each archive holds a notice
of each third-party part that its program was linked from (the link's record
in the tree that made it: LINK_ROWS) or that its members hold (MEMBER_ROWS),
and of nothing else. On viewers' systems
(scripts/release_roots.py): in a bullseye root with only libX11 and libXext
added, the sound setup's Return, then w f and Space four times give the four
effect lines; in a bare bookworm root it ends at once with exit code 1 naming
libX11, nothing written; in a bookworm root with the X libraries and no GL
every effect runs at 55-65 fps; with a sound library and no sound device,
saved settings with the sound on end in "Tunra: could not init" with its
advice, exit code 1, the settings kept; on the host with no display it ends
at once with exit code 1 and "no display: ". ./test then runs the zips'
programs: scripts/test-windows.sh with KVEX_WINDOWS_ZIP, scripts/test-web.sh
with KVEX_WEB_ZIP.

A check is a row of the table checks(): its name, a function of the Release
fixture that raises Failure with the reason or returns what to show under
PASS, and the tools it needs. The fixture unpacks the tarball, runs the demo
and reads the program's strings once, when a check first asks. Each check is
a unittest case, counted by unittest. A check whose tools are missing is
skipped (scripts/skip.sh: under CI that fails), and so is one that cannot run
here for another reason (release_roots.CannotRun: not root, no root to be
made, mounts refused), and the whole test when the release cannot be made.
"""
import argparse
import collections
import contextlib
import dataclasses
import fnmatch
import functools
import glob
import hashlib
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import traceback
import unittest
import zipfile

import release_roots  # beside this script

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MANIFEST = os.path.join(ROOT, "dist", "release-manifest.txt")
SUITE = "test-release"

WINDOWS_ZIP = "kvex2000-win32.zip"
TARBALL = "kvex2000-linux-x86_64.tar.gz"
APP_ID = "org.velmoria.kvex2000"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# The C library's own parts, and nothing else.
LIBC = re.compile(r"linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|/lib64/ld-linux-x86-64\.so\.2"
                  r"|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|libresolv\.so\.2")
# What SDL opens at run time; the names are in the program, in no NEEDED entry.
SDL_BACKENDS = ("libX11.so.6", "libwayland-client.so.0", "libasound.so.2", "libpulse-simple.so.0",
                "libpipewire-0.3.so.0")
# The oldest C library the program runs on (Debian 11, Ubuntu 20.04): no symbol of a newer version.
GLIBC_FLOOR = (2, 31)
GLIBC_FLOOR_NAME = "GLIBC_" + ".".join(map(str, GLIBC_FLOOR))


class Failure(AssertionError):
    """A check's assertion, with the reason."""


# ---- the manifest

@dataclasses.dataclass
class Member:
    path: str    # under the archive's folder
    origin: str  # source:P or binary:P
    crlf: bool


@dataclasses.dataclass
class Archive:
    name: str
    folder: str
    members: list  # of Member, the data folder spelled out

    def entries(self, with_folders):
        """The archive's entry names; with_folders: also every folder above a file, as tar lists them."""
        files = [f"{self.folder}/{m.path}" for m in self.members]
        if not with_folders:
            return files
        folders = {path[:i + 1] for path in files for i, c in enumerate(path) if c == "/"}
        return files + sorted(folders)


def read_manifest(path):
    """(the data folder's names, {archive name: Archive}) of the manifest; ValueError names a bad line."""
    data, archives, listed = [], {}, []
    archive = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            words = line.split()
            if not words or line.startswith("#"):
                continue
            if line[0] == " " and archive and 2 <= len(words) <= 3 and re.fullmatch(r"(source|binary):\S+", words[1]) \
                    and words[2:] in ([], ["crlf"]):
                listed.append((archive, words[0], words[1], words[2:] == ["crlf"]))
            elif words[0] == "data" and len(words) == 2:
                data.append(words[1])
            elif words[0] == "archive" and len(words) == 3 and "/" not in words[2]:
                archive = archives[words[1]] = Archive(words[1], words[2], [])
            else:
                raise ValueError(f"{path}:{number}: not 'data NAME', 'archive FILE FOLDER' nor an indented "
                                 f"'PATH source:P|binary:P [crlf]' after an archive: {line!r}")
    for archive, member, origin, crlf in listed:
        if member.endswith("/") != origin.endswith("/"):
            raise ValueError(f"{path}: {archive.name}'s {member} from {origin}: "
                             "a folder (.../) comes from a folder, a file from a file")
        names = data if member.endswith("/") else [""]
        archive.members += [Member(member + name, origin + name, crlf) for name in names]
    return data, archives


# ---- the fixture: the archives of one folder

def run(command, **options):
    """The command's stdout; a failure to run it, or its failure, is the check's."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, **options)
    except OSError as error:
        raise Failure(f"{command[0]} did not start: {error}")
    if done.returncode != 0:
        raise Failure(f"{' '.join(command)} failed (exit code {done.returncode}): {done.stderr.strip()}")
    return done.stdout


class Release:
    def __init__(self, folder, archives, scratch):
        self.folder, self.archives, self.scratch = folder, archives, scratch

    def path(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.isfile(path):
            raise Failure(f"no {name} in {self.folder}")
        return path

    def file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    @contextlib.contextmanager
    def opened(self, archive):
        """The archive as a ZipFile or a TarFile."""
        try:
            with (zipfile.ZipFile if archive.endswith(".zip") else tarfile.open)(self.path(archive)) as opened:
                yield opened
        except (zipfile.BadZipFile, tarfile.TarError, OSError) as error:
            raise Failure(f"{archive} cannot be read: {error}")

    @functools.lru_cache(maxsize=None)
    def entries(self, archive):
        """The entry names in the archive's order, a folder's with its slash (as unzip -Z1 and tar -t list them)."""
        with self.opened(archive) as opened:
            if archive.endswith(".zip"):
                return opened.namelist()
            return [m.name + "/" if m.isdir() else m.name for m in opened.getmembers()]

    def read(self, archive, member):
        """The bytes of FOLDER/member in the archive."""
        name = f"{self.archives[archive].folder}/{member}"
        with self.opened(archive) as opened:
            try:
                return opened.read(name) if archive.endswith(".zip") else opened.extractfile(name).read()
            except (KeyError, AttributeError):  # a tar's folder has no file to read
                raise Failure(f"{archive} has no file {name}")

    def tar_members(self, archive):
        with self.opened(archive) as opened:
            return opened.getmembers()

    @functools.cached_property
    def unpacked(self):
        """The tarball's folder, unpacked as a user does (tar -xzf)."""
        into = tempfile.mkdtemp(dir=self.scratch, prefix="unpacked-")
        run(["tar", "-xzf", self.path(TARBALL), "-C", into])
        return os.path.join(into, self.archives[TARBALL].folder)

    @property
    def program(self):
        return os.path.join(self.unpacked, "kvex2000")

    @functools.cached_property
    def strings(self):
        return run(["strings", self.program]).splitlines()

    @functools.cached_property
    def demo_run(self):
        """run_demo.py's case starts the program in a fresh working folder of its own, with no data/ in it, and
        checks the log written there; the loader's record (LD_DEBUG=files, a trace.PID of each process) shows
        what was opened and by whom. (why it failed or None, its output, the trace files' folder)"""
        traces = tempfile.mkdtemp(dir=self.scratch, prefix="ld-")
        env = dict(os.environ, LD_LIBRARY_PATH="", SDL_VIDEODRIVER="x11", LD_DEBUG="files",
                   LD_DEBUG_OUTPUT=os.path.join(traces, "trace"))
        command = ["/usr/bin/python3", os.path.join(ROOT, "tests", "e2e", "run_demo.py"), self.program,
                   os.path.join(self.unpacked, "data"), "windowed_space_four_times"]
        try:
            done = subprocess.run(command, cwd=ROOT, env=env, capture_output=True, text=True, timeout=600)
        except subprocess.TimeoutExpired:  # the case's own time limits should have ended it long before
            return "no end within 600 s", "", traces
        failed = f"exit code {done.returncode}: {done.stderr.strip()}" if done.returncode != 0 else None
        return failed, done.stdout, traces


# ---- the checks

def sums_right(release):
    expected = sorted([*release.archives, "BUILD-INFO.txt"])
    lines = release.file("SHA256SUMS").decode(errors="replace").splitlines()
    sums = {}
    for number, line in enumerate(lines, 1):
        m = re.fullmatch(r"([0-9a-f]{64}) [ *](.+)", line)
        if not m:
            raise Failure(f"SHA256SUMS line {number} is not 'SUM  NAME': {line!r}")
        sums.setdefault(m.group(2), []).append(m.group(1))
    names = sorted(name for name, found in sums.items() for _ in found)
    if names != expected:
        raise Failure(f"SHA256SUMS names {names}, not {expected}")
    wrong = []
    for name, (expected_sum,) in sums.items():
        if hashlib.sha256(release.file(name)).hexdigest() != expected_sum:
            wrong.append(name)
    if wrong:
        raise Failure(f"the sum of {', '.join(wrong)} is not the one in SHA256SUMS")


def build_info_right(release):
    commit = run(["git", "-C", ROOT, "rev-parse", "HEAD"]).strip()
    state = "dirty" if run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=normal"]) else "clean"
    lines = release.file("BUILD-INFO.txt").decode(errors="replace").splitlines()
    wanted = {f"the line 'commit: {commit}'": lambda line: line == f"commit: {commit}",
              f"a line 'tree: {state}...'": lambda line: line.startswith(f"tree: {state}"),
              "the mingw-w64 gcc": lambda line: line.startswith("  mingw-w64 gcc: "),
              "emcc": lambda line: line.startswith("  emcc: "),
              "the libopenmpt source's version": lambda line: re.match(r"  libopenmpt [0-9]", line),
              "the libsdl2 source's version": lambda line: re.match(r"  libsdl2 [0-9]", line)}
    missing = [what for what, found in wanted.items() if not any(found(line) for line in lines)]
    if missing:
        raise Failure(f"BUILD-INFO.txt lacks {', '.join(missing)}")
    return f"commit {commit[:7]}, tree {state}"


def holds_exactly(archive):
    def check(release):
        # tar lists the folders too; the zips (scripts/pack-zip.sh) hold files only.
        expected = collections.Counter(release.archives[archive].entries(with_folders=archive.endswith(".tar.gz")))
        entries = collections.Counter(release.entries(archive))
        missing, extra = sorted((expected - entries).elements()), sorted((entries - expected).elements())
        if missing or extra:
            raise Failure(f"{archive}'s entries differ from the manifest's:"
                          + "".join(f"\n< {name}" for name in missing) + "".join(f"\n> {name}" for name in extra))
        return f"{sum(entries.values())} entries"
    return check


def sources_kept(archive):
    def check(release):
        members = [m for m in release.archives[archive].members if m.origin.startswith("source:")]
        changed = []
        for member in members:
            with open(os.path.join(ROOT, member.origin[len("source:"):]), "rb") as f:
                source = f.read()
            packed = release.read(archive, member.path)
            if member.crlf:  # the line ends are the CR LF check's
                source, packed = source.replace(b"\r\n", b"\n"), packed.replace(b"\r\n", b"\n")
            if packed != source:
                changed.append(f"{member.path} is not {member.origin}")
        if changed:
            raise Failure("; ".join(changed))
        return ", ".join(m.path for m in members)
    return check


def in_byte_order(archive):
    def check(release):
        entries = release.entries(archive)
        for before, after in zip(entries, entries[1:]):
            if after < before:
                raise Failure(f"{archive} lists {after} after {before}")
    return check


def diz_fits(archive, line_end):
    """Plain printable ASCII, every line ended by line_end, at most 10 lines of at most 40 columns."""
    def check(release):
        text = release.read(archive, "file_id.diz")
        problems = []
        lines = text.split(line_end)
        if lines[-1] == b"":
            lines.pop()
        else:
            problems.append(f"its end is not a line end ({line_end!r})")
        if len(lines) > 10:
            problems.append(f"{len(lines)} lines (at most 10)")
        for number, line in enumerate(lines, 1):
            if re.search(rb"[^ -~]", line):
                problems.append(f"line {number} has characters other than printable ASCII: {line!r}")
            if len(line) > 40:
                problems.append(f"line {number} has {len(line)} columns (at most 40): {line!r}")
        if problems:
            raise Failure(f"{archive}'s file_id.diz: " + "; ".join(problems))
        return f"{len(lines)} lines, at most {max(map(len, lines), default=0)} columns"
    return check


def crlf_ends(archive, members):
    """Every line ends in CR LF, the last one too."""
    def check(release):
        wrong = []
        for member in members:
            text = release.read(archive, member)
            if not text or not text.endswith(b"\r\n") or text.count(b"\n") != text.count(b"\r\n"):
                bare = sum(1 for line in text.split(b"\n")[:-1] if not line.endswith(b"\r"))
                end = "" if text.endswith(b"\n") else ", no line end at its end"
                wrong.append(f"{member} ({len(text)} bytes, {bare} lines without CR{end})")
        if wrong:
            raise Failure(f"not all CR LF in {archive}: {', '.join(wrong)}")
    return check


def owned_by_root(release):
    owners = sorted({f"{m.uid}/{m.gid}" for m in release.tar_members(TARBALL)})
    if owners != ["0/0"]:
        raise Failure(f"owners in {TARBALL}: {' '.join(owners)}")


def desktop_entry_valid(release):
    entry = os.path.join(release.unpacked, "share", "applications", f"{APP_ID}.desktop")
    done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"desktop-file-validate refuses the entry: {(done.stdout + done.stderr).strip()}")
    return (done.stdout + done.stderr).strip() or None


def icons_sized(release):
    wrong = []
    for size in ICON_SIZES:
        icon = os.path.join(release.unpacked, "share", "icons", "hicolor", f"{size}x{size}", "apps", f"{APP_ID}.png")
        kind = run(["file", "-b", icon]).strip()
        if not kind.startswith(f"PNG image data, {size} x {size},"):
            wrong.append(f"{size}x{size}: {kind}")
    if wrong:
        raise Failure(f"icons not of their folder's size: {'; '.join(wrong)}")
    return "PNG at " + " ".join(map(str, ICON_SIZES))


def only_libc(listed, what):
    others = [name for name in listed if not LIBC.fullmatch(name)]
    if others:
        raise Failure(f"{what} names more than the C library: {' '.join(others)}")
    return f"{what}: {' '.join(listed)}"


def ldd_libc(release):
    lines = run(["ldd", release.program], env=dict(os.environ, LD_LIBRARY_PATH="")).splitlines()
    return only_libc([(line.split() or [""])[0] for line in lines], "ldd")


def needed_libc(release):
    lines = run(["objdump", "-p", release.program]).splitlines()
    return only_libc([words[1] for words in map(str.split, lines) if len(words) >= 2 and words[0] == "NEEDED"],
                     "NEEDED")


def glibc_at_most_floor(release):
    """The newest GLIBC_ version of the program's dynamic symbols (objdump -T), with the symbols above the floor."""
    needs = collections.defaultdict(list)
    for line in run(["objdump", "-T", release.program]).splitlines():
        m = re.search(r"\bGLIBC_([0-9]+(?:\.[0-9]+)+)\)?\s+(\S+)$", line)
        if m:
            needs[tuple(map(int, m.group(1).split(".")))].append(m.group(2))
    if not needs:
        raise Failure("objdump -T shows no GLIBC_ version: the program is not linked to the GNU C library")
    newest = max(needs)
    name = "GLIBC_" + ".".join(map(str, newest))
    if newest > GLIBC_FLOOR:
        above = sorted({f"{symbol} (GLIBC_{'.'.join(map(str, v))})" for v, symbols in needs.items() if v > GLIBC_FLOOR
                        for symbol in symbols})
        raise Failure(f"the program needs {name}, newer than {GLIBC_FLOOR_NAME}: {', '.join(above)}")
    return f"newest: {name}"


def backends_named(release):
    unnamed = [backend for backend in SDL_BACKENDS if backend not in set(release.strings)]
    if unnamed:
        raise Failure(f"the program does not name {' '.join(unnamed)} for SDL to open")


def stripped(release):
    if " .symtab " in run(["objdump", "-h", release.program]):
        raise Failure("the program is not stripped: it has a .symtab")


def no_build_path(release):
    found = []
    cache = os.path.realpath(os.environ.get("KVEX_CACHE_DIR") or os.path.join(ROOT, "build-cache"))
    for path in (ROOT, "/build-static", "/third_party/src", cache):
        count = sum(1 for line in release.strings if path in line)
        if count:
            found.append(f"{count} strings with {path}")
    if found:
        raise Failure(f"the program holds {', '.join(found)}")


def demo_runs(release):
    failed, out, _ = release.demo_run
    if failed:
        raise Failure(f"the unpacked demo did not run: {failed}")
    effects = sum(1 for line in out.splitlines() if line.startswith("%% Effect "))
    return f"{effects} effect lines\n{out.rstrip()}"


def x11_opened_at_run_time(release):
    _, _, traces = release.demo_run
    # The demo's own trace names it as the loader of libX11.
    record = re.compile(rf"file=libX11\.so\.6 .*dynamically loaded by {re.escape(release.program)}")
    for trace in glob.glob(os.path.join(traces, "trace.*")):
        with open(trace, errors="replace") as f:
            if any(record.search(line) for line in f):
                return None
    raise Failure("no record of the program opening libX11.so.6 at run time")


# ---- the notices of the third-party parts, against what each archive's program was linked from

# Each archive's program, the tree it was linked in (./release's, scripts/linux-tarball.sh's) and the record
# of that link there (cmake/notices.cmake): the GNU linker's map, wasm-ld's --trace.
LINKED = {WINDOWS_ZIP: ("build-release/trees/win32", "kvex2000.exe", "kvex2000.map"),
          TARBALL: ("build-static", "kvex2000", "kvex2000.map"),
          "kvex2000-web.zip": ("build-release/trees/web", "kvex2000.wasm", "kvex2000.trace")}
# What the link took, each file or archive member (normalised paths) to the parts whose notices it needs;
# the first row that matches counts, a file no row matches fails the check. () is the demo's own code, or
# the system's shared C library, which the archive does not hold (the tarball's ldd check).
LINK_ROWS = [
    # file                                                                    archive member       parts
    (r"(CMakeFiles|src)/.*",                                                   None,                ()),
    (r"/.*\.so(\.[0-9.]+)?",                                                   None,                ()),
    (r"/.*/libopenmpt\.a",                                                     None,                ("libopenmpt",)),
    (r"/.*/libSDL2\.a",                                                        r"SDL_hidapi\.c\.o", ("hidapi",)),
    (r"/.*/libSDL2\.a",                                                        r"yuv_rgb\.c\.o",    ("yuv2rgb",)),
    (r"/.*/libSDL2\.a",                                                        None,                ("SDL2",)),
    (r"/.*/lib/gcc/[^/]+/[^/]+/(libstdc\+\+|libsupc\+\+|libgcc|libgcc_eh)\.a", None,                ("gcc-runtime",)),
    (r"/.*/lib/gcc/[^/]+/[^/]+/crt(begin|end)S?\.o",                           None,                ("gcc-runtime",)),
    (r"/.*/x86_64-linux-gnu/([A-Za-z]*crt1|crti|crtn)\.o",                     None,                ("glibc",)),
    (r"/.*/x86_64-linux-gnu/lib[a-z]+_nonshared\.a",                           None,                ("glibc",)),
    (r"/.*/i686-w64-mingw32/lib/[^/]+\.[ao]",                                  None,                ("mingw-w64",)),
    (r"/.*/wasm32-emscripten/libc\.a",                                         None,                ("musl", "emscripten")),
    (r"/.*/wasm32-emscripten/lib(stubs|noexit)\.a",                            None,                ("emscripten",)),
    (r"/.*/wasm32-emscripten/libc\+\+\.a",                                     None,                ("libc++",)),
    (r"/.*/wasm32-emscripten/libc\+\+abi\.a",                                  None,                ("libc++abi",)),
    (r"/.*/wasm32-emscripten/libcompiler_rt\.a",                               None,                ("compiler-rt",)),
    (r"/.*/wasm32-emscripten/libdlmalloc\.a",                                  r"sbrk\.o",          ("emscripten",)),
    (r"/.*/wasm32-emscripten/libdlmalloc\.a",                                  None,                ("dlmalloc",)),
]
# Members of the archives that hold third-party work besides the programs: the pictures and icons that
# kvex-content draws with DejaVu's glyphs, and emscripten's JavaScript runtime.
MEMBER_ROWS = [
    # member                                     content                      parts
    (r"data/[^/]+\.(tga|ico)|share/icons/.*\.png", None,                        ("dejavu-fonts",)),
    (r"[^/]+\.js",                                rb"\bENVIRONMENT_IS_WEB\b",   ("emscripten",)),
]
# The GNU linker's map: the sections after the archive members it pulled in.
MAP_SECTIONS = ("Merging program properties", "As-needed library included to satisfy reference by file (symbol)",
                "Discarded input sections", "Allocating common symbols", "Memory Configuration",
                "Linker script and memory map")
NOTICE_RULE = "=" * 78  # between the notices of the Windows zip's LICENSES.txt


def map_inputs(text):
    """(file, member or None) of all a GNU linker's map says the link took: each archive member it pulled in,
    each object file and shared library it loaded."""
    lines = text.splitlines()
    header = "Archive member included to satisfy reference by file (symbol)"
    inputs = []
    for line in lines[lines.index(header) + 1 if header in lines else len(lines):]:
        if line in MAP_SECTIONS:
            break
        m = re.fullmatch(r"(\S+)\(([^()\s]+)\)", line)
        if m:
            inputs.append((os.path.normpath(m[1]), m[2]))
    for line in lines:
        m = re.fullmatch(r"LOAD (\S+)", line)  # "LOAD dll stuff" is the PE linker's, no file
        if m and not m[1].endswith(".a"):
            inputs.append((os.path.normpath(m[1]), None))
    return inputs


def trace_inputs(text):
    """(file, member or None) of each line of wasm-ld's --trace: a file or an archive's member it loaded."""
    return [(os.path.normpath(m[1]), m[2]) for m in (re.fullmatch(r"(.+?)(?:\((.+)\))?", line)
                                                     for line in text.splitlines() if line.strip())]


def parts_linked(release, archive):
    """{part: [(program, the file it took) or (member, None) that needs its notice]}, from the link record of
    the archive's program and from its members; Failure for a record that is not of that program, or a file
    no row names."""
    tree, program, record = LINKED[archive]
    origin = next(m.origin for m in release.archives[archive].members if m.path == program)
    built = os.path.join(ROOT, tree, origin[len("binary:"):])
    try:
        with open(built, "rb") as f:
            same = f.read() == release.read(archive, program)
        with open(os.path.join(ROOT, tree, record), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as error:
        raise Failure(f"{archive}: no link record of its {program}: {error} (./release makes it)")
    if not same:
        raise Failure(f"{archive}'s {program} is not {tree}/{origin[len('binary:'):]}, whose link {record} "
                      "tells what it holds: test the archives that ./release made last")
    inputs = (map_inputs if record.endswith(".map") else trace_inputs)(text)
    if not inputs:
        raise Failure(f"{tree}/{record} names nothing that the link took")
    parts, unknown = collections.defaultdict(list), []
    for path, member in inputs:
        row = next((row for row in LINK_ROWS if re.fullmatch(row[0], path)
                    and (row[1] is None or (member and re.fullmatch(row[1], member)))), None)
        if row is None:
            unknown.append(f"{path}({member})" if member else path)
        for part in row[2] if row else ():
            parts[part].append((program, os.path.basename(path) + (f"({member})" if row[1] else "")))
    if unknown:
        raise Failure(f"{tree}/{record}: no row of LINK_ROWS names what {program} took from "
                      + ", ".join(sorted(set(unknown))))
    for member in release.archives[archive].members:
        for pattern, content, names in MEMBER_ROWS:
            if re.fullmatch(pattern, member.path) and (content is None
                                                       or re.search(content, release.read(archive, member.path))):
                for part in names:
                    parts[part].append((member.path, None))
                break
    return parts


def notices_held(release, archive):
    """{part: its notice} of the archive: its licenses/NAME.txt, or the sections of LICENSES.txt."""
    paths = [m.path for m in release.archives[archive].members]
    if "LICENSES.txt" in paths:
        text = release.read(archive, "LICENSES.txt").decode("utf-8", errors="replace").replace("\r\n", "\n")
        notices = {}
        for section in text.split(f"\n{NOTICE_RULE}\n")[1:]:
            notices.setdefault(section.split(":", 1)[0], section)
        return notices
    notices = {}
    for path in paths:
        m = re.fullmatch(r"licenses/(.+)\.txt", path)
        if m:
            notices[m[1]] = release.read(archive, path).decode("utf-8", errors="replace")
    return notices


def held(found):
    """Where a part is, in words: 'kvex2000 from libgcc.a, libgcc_eh.a; data/logo.tga'."""
    def some(names):
        names = sorted(set(names))
        return ", ".join(names[:4]) + (f" and {len(names) - 4} more" if len(names) > 4 else "")
    programs = sorted({where for where, taken in found if taken})
    said = [f"{p} from {some(taken for where, taken in found if where == p)}" for p in programs]
    members = [where for where, taken in found if not taken]
    return "; ".join(said + ([some(members)] if members else []))


def notices_cover(archive):
    def check(release):
        parts, notices = parts_linked(release, archive), notices_held(release, archive)
        problems = [f"no notice of {part}, which it holds ({held(parts[part])})"
                    for part in sorted(set(parts) - set(notices))]
        problems += [f"a notice of {part}, which nothing in it holds" for part in sorted(set(notices) - set(parts))]
        for part, notice in sorted(notices.items()):
            if not notice.startswith(f"{part}: "):
                problems.append(f"the notice of {part} does not start with '{part}: '")
            elif not re.search(r"copyright|public domain", notice.split("\n-----", 1)[-1], re.IGNORECASE):
                problems.append(f"the notice of {part} holds no copyright or licence text")
        if problems:
            raise Failure(f"{archive}: " + "; ".join(problems))
        return "\n".join(f"{part}: {len(notices[part])} characters, for {held(found)}"
                         for part, found in sorted(parts.items(), key=lambda item: item[0].lower()))
    return check


@dataclasses.dataclass
class Check:
    name: str
    run: object          # run(release): what to show under PASS (or None); raises Failure
    tools: tuple = ()    # programs it needs; python3-xlib: the module Xlib


UNPACK = ("tar", "gzip")


def checks(archives):
    """The table: archives are the manifest's."""
    crlf = {archive: [m.path for m in described.members if m.crlf] for archive, described in archives.items()}
    return [
        Check("SHA256SUMS: the archives and BUILD-INFO.txt, each sum right", sums_right),
        Check("BUILD-INFO.txt: this commit, the tree's state, the tools and sources", build_info_right),
        *[Check(f"{archive} holds exactly the manifest's members", holds_exactly(archive))
          for archive in archives],
        *[Check(f"{archive}: the members from the source tree carry its text", sources_kept(archive))
          for archive, described in archives.items()
          if any(m.origin.startswith("source:") for m in described.members)],
        Check(f"{WINDOWS_ZIP} lists its entries in byte order", in_byte_order(WINDOWS_ZIP)),
        Check(f"file_id.diz of {WINDOWS_ZIP}: ASCII, CR LF, at most 40 columns and 10 lines",
              diz_fits(WINDOWS_ZIP, b"\r\n")),
        Check(f"file_id.diz of {TARBALL}: ASCII, LF, at most 40 columns and 10 lines", diz_fits(TARBALL, b"\n")),
        *[Check(f"{archive}: {' and '.join(paths)} with CR LF line ends", crlf_ends(archive, paths))
          for archive, paths in crlf.items() if paths],
        Check(f"{TARBALL}: every entry owned by 0/0", owned_by_root),
        Check("the tarball's desktop entry is valid", desktop_entry_valid, UNPACK + ("desktop-file-validate",)),
        Check("the tarball's icons: PNG of their folder's size", icons_sized, UNPACK + ("file",)),
        Check("the tarball's program: ldd lists only the C library", ldd_libc, UNPACK + ("ldd",)),
        Check("the tarball's program: NEEDED names only the C library", needed_libc, UNPACK + ("objdump",)),
        Check(f"the tarball's program: no GLIBC_ version newer than {GLIBC_FLOOR_NAME}", glibc_at_most_floor, UNPACK + ("objdump",)),
        Check("the tarball's program names SDL's backends for loading at run time", backends_named,
              UNPACK + ("strings",)),
        Check("the tarball's program is stripped", stripped, UNPACK + ("objdump",)),
        Check("the tarball's program holds no build path", no_build_path, UNPACK + ("strings",)),
        Check("the tarball's demo, unpacked, started elsewhere: w f and Space four times", demo_runs,
              UNPACK + ("Xvfb", "xdotool", "python3-xlib")),
        Check("the tarball's demo: SDL opened libX11.so.6 with dlopen in that run", x11_opened_at_run_time,
              UNPACK + ("Xvfb", "xdotool", "python3-xlib")),
        *[Check(name, run, UNPACK + tools) for name, run, tools in release_roots.rows()],
        *[Check(f"{archive}: a notice of each third-party part it holds, and of nothing else", notices_cover(archive))
          for archive in LINKED],
    ]


# ---- the runner: each check a test case, counted by unittest

def skipped(what, reason):
    """scripts/skip.sh: its exit code, 0 but under CI."""
    return subprocess.run([os.path.join(ROOT, "scripts", "skip.sh"), what, reason]).returncode


class CheckCase(unittest.TestCase):
    def __init__(self, check, release):
        super().__init__()
        self.check, self.release, self.detail = check, release, None

    def runTest(self):
        missing = [tool for tool in self.check.tools
                   if (importlib.util.find_spec("Xlib") is None if tool == "python3-xlib" else not shutil.which(tool))]
        reason = f"not on this machine: {', '.join(missing)}" if missing else None
        if reason is None:
            try:
                self.detail = self.check.run(self.release)
                return
            except release_roots.CannotRun as cannot:
                reason = str(cannot)
        if skipped(f"{SUITE}: {self.check.name}", reason) != 0:
            self.fail(f"cannot run under CI: {reason}")
        self.skipTest(reason)

    def __str__(self):
        return self.check.name

    def id(self):
        return self.check.name


def indented(text):
    return "".join(f"    {line}\n" for line in str(text).splitlines())


class Report(unittest.TestResult):
    """PASS or FAIL and the reason, a line each check, as it ends (skip.sh says SKIP)."""

    def addSuccess(self, test):
        super().addSuccess(test)
        print(f"PASS: {test}\n{indented(test.detail or '')}", end="", flush=True)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        print(f"FAIL: {test}\n{indented(err[1])}", end="", flush=True)

    def addError(self, test, err):
        super().addError(test, err)
        print(f"FAIL: {test}: an error in the test\n{indented(''.join(traceback.format_exception(*err)))}",
              end="", flush=True)


def make_release(folder):
    """./release --no-video into folder; False when it cannot be made here (skip.sh said so)."""
    shutil.rmtree(folder, ignore_errors=True)  # ./test's own: what an earlier run left there goes
    groups = ["build", "windows", "web", "test", "linux-release"]
    missing = []
    if subprocess.run([os.path.join(ROOT, "scripts", "deps.sh"), *groups]).returncode != 0:
        missing.append(f"the packages of scripts/deps.sh {' '.join(groups)}")
    missing += [tool for tool in ("i686-w64-mingw32-g++-posix", "emcc", "zip") if not shutil.which(tool)]
    if missing:
        sys.exit(skipped(SUITE, f"not on this machine: {', '.join(missing)}"))
    start = time.monotonic()
    if subprocess.run([os.path.join(ROOT, "release"), "--no-video", "--out", folder]).returncode != 0:
        sys.exit(f"{SUITE}: ./release --no-video failed")
    print(f"{SUITE}: ./release --no-video took {time.monotonic() - start:.0f} s")


def main():
    parser = argparse.ArgumentParser(prog="scripts/test-release.py", description=__doc__.splitlines()[0])
    parser.add_argument("--dir", help="test the archives already in DIR instead of making them")
    parser.add_argument("-k", dest="patterns", action="append", metavar="PATTERN",
                        help="run only the checks whose name holds PATTERN")
    parser.add_argument("--list", action="store_true", help="print the checks' names")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)  # in order with the output of the programs it runs
    try:
        _, archives = read_manifest(MANIFEST)
    except (OSError, ValueError) as error:
        sys.exit(f"{SUITE}: {error}")
    chosen = [check for check in checks(archives)
              if not args.patterns or any(fnmatch.fnmatch(check.name.lower(), f"*{p.lower()}*") for p in args.patterns)]
    if args.list:
        print("\n".join(check.name for check in chosen))
        return 0
    if not chosen:
        parser.error(f"no check's name holds {' or '.join(args.patterns)}")

    if args.dir:
        folder = os.path.realpath(args.dir)
        if not os.path.isdir(folder):
            parser.error(f"no folder {args.dir}")
        # What the checks of the tarball need (their tools are looked for each).
        subprocess.run([os.path.join(ROOT, "scripts", "deps.sh"), "test", "linux-release"])
    else:
        folder = os.path.join(ROOT, "build-release", "archives")
        make_release(folder)

    print(f"{SUITE}: the archives in {folder}")
    with tempfile.TemporaryDirectory() as scratch:
        release = Release(folder, archives, scratch)
        report = Report()
        unittest.TestSuite(CheckCase(check, release) for check in chosen).run(report)
    failed = len(report.failures) + len(report.errors)
    print(f"{SUITE}: {report.testsRun - failed - len(report.skipped)} passed, {failed} failed, "
          f"{len(report.skipped)} skipped")
    return 0 if report.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
