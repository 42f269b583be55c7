#!/usr/bin/python3
"""Writes the notices of the third-party parts in one of the release's archives.

usage: scripts/notices.py linux|win32|web (--folder DIR | --single FILE)
                          [--compiler CXX [--compiler-flag FLAG]...] [--root ROOT]
  --folder DIR   DIR/NAME.txt for each part (the Linux tarball's and the web
                 zip's licenses/); what else is in DIR goes
  --single FILE  all of them in FILE, after a list of the parts (the Windows
                 zip's LICENSES.txt, which the zip gives CR LF line ends)
  --compiler     the tree's C++ compiler, with its target and sysroot flags:
                 it names the runtime libraries it links (-print-file-name)
  --root ROOT    the Debian system that holds those libraries (the compiler's
                 sysroot; default /): their notice is the copyright file of
                 the package in ROOT that installed them

Each notice is its part's own text for the version shipped, taken when the
tree is built from what the program is built from: files of Debian's source
packages that the third-party builds unpack (scripts/notice-sources.sh keeps
them in the third-party cache), or the /usr/share/doc/PKG/copyright of the
Debian package that holds a runtime library or the tools (emscripten, the
DejaVu fonts that kvex-content draws with), whole or the paragraphs that
cover the files a part is built from. A notice starts with a line
"NAME: what it is in KVEX 2000", then where its text comes from.
COMPONENTS below lists the parts of each archive; scripts/test-release.py
checks the archives against what was really linked into their programs.
"""
import argparse
import dataclasses
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "notices"
RULE = "=" * 78  # between the notices of LICENSES.txt


class Refused(Exception):
    """A text that cannot be had: the message says which and why."""


# ---- where a text comes from

@dataclasses.dataclass
class SourceFiles:
    """Files of Debian's source package, as the third-party build unpacks it."""
    package: str
    files: list
    paragraphs: list = None  # only these Files paragraphs of a Debian copyright file (see Copyright)


@dataclasses.dataclass
class RuntimeCopyright:
    """The copyright file of the package in ROOT that holds a library the compiler links."""
    library: str


@dataclasses.dataclass
class PackageCopyright:
    """/usr/share/doc/PACKAGE/copyright on this machine (the tools'); with paragraphs, only those."""
    package: str
    paragraphs: list = None


@dataclasses.dataclass
class PackageFile:
    """A file that a package of this machine installed."""
    package: str
    path: str


@dataclasses.dataclass
class Component:
    name: str
    platforms: tuple
    what: str      # what it is in KVEX 2000
    texts: list    # of the sources above


ALL = ("linux", "win32", "web")
# The SDL2 source's Debian copyright: SDL's own files, and those of other
# authors that the Linux library is built from (hidapi and yuv2rgb have
# notices of their own below).
SDL_PARAGRAPHS = ["*", "include/SDL_egl.h", "include/SDL_opengles2_gl2.h", "src/render/SDL_yuv_sw.c",
                  "src/stdlib/SDL_qsort.c", "src/video/khronos/vulkan/*.h", "wayland-protocols/*.xml"]
EMSCRIPTEN_LIB = "/usr/share/emscripten/system/lib"

COMPONENTS = [
    Component("libopenmpt", ALL, "the module player, linked into the program",
              [SourceFiles("libopenmpt", ["LICENSE", "src/mpt/LICENSE.BSD-3-Clause.txt"])]),
    Component("SDL2", ("linux",), "the window, input and sound layer, linked into the program",
              [SourceFiles("libsdl2", ["LICENSE.txt"]),
               SourceFiles("libsdl2", ["debian/copyright"], SDL_PARAGRAPHS)]),
    Component("hidapi", ("linux",), "SDL's access to game controllers (src/hidapi of SDL), linked into the "
              "program; of its three licences, this program takes the BSD one",
              [SourceFiles("libsdl2", ["src/hidapi/LICENSE.txt", "src/hidapi/LICENSE-bsd.txt"])]),
    Component("yuv2rgb", ("linux",), "SDL's YUV to RGB conversion (src/video/yuv2rgb of SDL), linked into the program",
              [SourceFiles("libsdl2", ["src/video/yuv2rgb/LICENSE"])]),
    Component("gcc-runtime", ("linux", "win32"), "GCC's runtime libraries (libstdc++, libgcc, libgcc_eh, "
              "crtbegin and crtend), linked into the program",
              [RuntimeCopyright("libstdc++.a")]),
    Component("glibc", ("linux",), "the GNU C library's start-up files and libc_nonshared.a, linked into the "
              "program (the C library itself is the system's)",
              [RuntimeCopyright("libc_nonshared.a")]),
    Component("mingw-w64", ("win32",), "the mingw-w64 runtime (start-up code, libmingwex, winpthreads, the "
              "import libraries of the Windows DLLs), linked into the program",
              [RuntimeCopyright("libmingwex.a")]),
    Component("emscripten", ("web",), "emscripten's JavaScript runtime (kvex2000.js) and its own parts of "
              "the C library in kvex2000.wasm",
              [PackageCopyright("emscripten", ["*", "src/*"])]),
    Component("musl", ("web",), "the C library in kvex2000.wasm (emscripten's musl)",
              [PackageFile("emscripten", f"{EMSCRIPTEN_LIB}/libc/musl/COPYRIGHT")]),
    Component("libc++", ("web",), "the C++ standard library in kvex2000.wasm (emscripten's LLVM libc++)",
              [PackageCopyright("emscripten", ["system/lib/libcxx/*"])]),
    Component("libc++abi", ("web",), "the C++ runtime in kvex2000.wasm (emscripten's LLVM libc++abi)",
              [PackageCopyright("emscripten", ["system/lib/libcxxabi/*"])]),
    Component("compiler-rt", ("web",), "the compiler's runtime functions in kvex2000.wasm (emscripten's "
              "LLVM compiler-rt)",
              [PackageCopyright("emscripten", ["system/lib/compiler-rt/*"])]),
    Component("dlmalloc", ("web",), "the memory allocator in kvex2000.wasm (emscripten's dlmalloc)",
              [PackageCopyright("emscripten", ["system/lib/dlmalloc.c"])]),
    Component("dejavu-fonts", ALL, "the glyphs of the DejaVu fonts that the pictures of the data folder "
              "and the icons are drawn with",
              [PackageCopyright("fonts-dejavu-core")]),
]


# ---- Debian's copyright files

def paragraphs_of(text):
    """The paragraphs of a machine-readable copyright file: (their text, {field: [lines]})."""
    found = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, field = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and field:
                fields[field].append(line.strip())
            elif ":" in line:
                field, value = line.split(":", 1)
                fields[field] = [value.strip()]
        found.append((block, fields))
    return found


def licence_names(first_line):
    """The licence names of a License line, in lower case (as they compare): 'Expat or NCSA~Mozilla',
    'GPL-3+ with Autoconf exception', ..."""
    names = set()
    for name in re.split(r"\s+or\s+|\s+and\s+|,\s*", first_line.lower()):
        names.add(name.strip())
        names.add(re.sub(r"\s+with\s+.*", "", name).strip())
    return names - {""}


def common_licence(paragraph):
    """A stand-alone License paragraph, and the text of the licence in /usr/share/common-licenses/ that it
    points to instead of holding it (base-files of this machine)."""
    named = re.search(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])", paragraph)
    if not named:
        return paragraph
    path = f"/usr/share/common-licenses/{named.group(1)}"
    return f"{paragraph}\n\n----- {path} -----\n\n{read(path).strip()}"


def chosen_paragraphs(text, patterns, where):
    """The Files paragraphs of which one pattern is one of patterns or lies under one that ends in /*, and
    the stand-alone License paragraphs they name; each pattern must choose one."""
    paragraphs = paragraphs_of(text)
    chosen, names, unused = [], set(), set(patterns)

    def under(file_pattern):
        hits = {p for p in patterns if file_pattern == p or (p.endswith("/*") and file_pattern.startswith(p[:-1]))}
        unused.difference_update(hits)
        return hits

    for block, fields in paragraphs:
        files = " ".join(fields.get("Files", [])).split()
        if files and any([under(f) for f in files]):
            chosen.append(block)
            names |= licence_names(fields.get("License", [""])[0])
    if unused:
        raise Refused(f"{where} has no Files paragraph for {', '.join(sorted(unused))}")
    for block, fields in paragraphs:
        if "Files" not in fields and "License" in fields and fields["License"][0].lower() in names:
            chosen.append(common_licence(block))
    return "\n\n".join(chosen) + "\n"


# ---- the texts

def run(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except OSError as error:
        raise Refused(f"{command[0]} did not start: {error}")
    if done.returncode != 0:
        raise Refused(f"{' '.join(command)} failed (exit code {done.returncode}): {done.stderr.strip()}")
    return done.stdout


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError as error:
        raise Refused(f"cannot read {path}: {error.strerror}")


class Texts:
    """Where the texts are: the source packages' cached files, the packages of ROOT and of this machine."""

    def __init__(self, compiler, root):
        self.compiler, self.root = compiler, os.path.realpath(root)
        self.sources = {}

    def source_folder(self, package):
        """The folder of scripts/notice-sources.sh with every file of package that COMPONENTS names."""
        if package not in self.sources:
            files = sorted({f for c in COMPONENTS for t in c.texts
                            if isinstance(t, SourceFiles) and t.package == package for f in t.files})
            folder = run([os.path.join(ROOT, "scripts", "notice-sources.sh"), package, *files]).strip()
            self.sources[package] = folder, read(os.path.join(folder, "version")).strip()
        return self.sources[package]

    def package_version(self, package, root="/"):
        return run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-W", "-f=${Version}",
                    package]).strip()

    def owner(self, names, root):
        """The package of root that installed the file that names give (paths inside root: a package may have
        installed it under a name through a link, /lib/... for /usr/lib/...)."""
        for name in dict.fromkeys(names):
            done = subprocess.run(["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-S", name],
                                  capture_output=True, text=True)
            if done.returncode == 0:
                return done.stdout.split(":", 1)[0].split(",")[0].strip()
        raise Refused(f"no package of {root} holds {names[0]}")

    def runtime_library(self, library):
        """The library the compiler links: its real path inside ROOT, and the one the compiler gives."""
        if not self.compiler:
            raise Refused(f"the notice of {library} needs --compiler")
        printed = run([*self.compiler, f"-print-file-name={library}"]).strip()
        names = [os.path.realpath(printed), os.path.normpath(printed)]
        if not os.path.isabs(printed) or not os.path.isfile(names[0]):
            raise Refused(f"{' '.join(self.compiler)} links no {library} ({printed})")
        if self.root != "/":
            if not all(name.startswith(self.root + "/") for name in names):
                raise Refused(f"{printed}, the {library} that {self.compiler[0]} links, is not inside {self.root}")
            names = [name[len(self.root):] for name in names]
        return names

    def system(self):
        """The name of ROOT's Debian ('Debian GNU/Linux 11 (bullseye)'), which the notice says rather than the
        root's folder: the same words from any folder."""
        found = re.search(r'^PRETTY_NAME="?([^"\n]*)', read(os.path.join(self.root, "etc/os-release")), re.MULTILINE)
        return found[1] if found else "Debian"

    def text(self, source):
        """(where it comes from, in words; the text)"""
        if isinstance(source, SourceFiles):
            folder, version = self.source_folder(source.package)
            parts = []
            for name in source.files:
                text = read(os.path.join(folder, name))
                if source.paragraphs:
                    text = chosen_paragraphs(text, source.paragraphs, f"{name} of {source.package}")
                parts.append((name, text))
            what = " and ".join(name + (" (the paragraphs of " + ", ".join(source.paragraphs) + ")"
                                        if source.paragraphs else "") for name, _ in parts)
            return f"{what} of Debian's source package {source.package} {version}", parts
        if isinstance(source, RuntimeCopyright):
            library = self.runtime_library(source.library)
            package = self.owner(library, self.root)
            copyright = os.path.join(self.root, "usr/share/doc", package, "copyright")
            where = "" if self.root == "/" else f" in the build's {self.system()} root"
            return (f"/usr/share/doc/{package}/copyright of Debian's {package} "
                    f"{self.package_version(package, self.root)}{where}, the package of {library[0]}",
                    [(f"/usr/share/doc/{package}/copyright", read(copyright))])
        if isinstance(source, PackageCopyright):
            path = f"/usr/share/doc/{source.package}/copyright"
            text = read(path)
            chosen = ""
            if source.paragraphs:
                text = chosen_paragraphs(text, source.paragraphs, path)
                chosen = " (the paragraphs of " + ", ".join(source.paragraphs) + ")"
            return f"{path}{chosen} of Debian's {source.package} {self.package_version(source.package)}", \
                [(path, text)]
        if isinstance(source, PackageFile):
            owner = self.owner([source.path], "/")
            if owner != source.package:
                raise Refused(f"{source.path} is {owner}'s, not {source.package}'s")
            return f"{source.path} of Debian's {source.package} {self.package_version(source.package)}", \
                [(source.path, read(source.path))]
        raise TypeError(source)

    def notice(self, component):
        """The component's notice: its first line, where its texts come from, the texts."""
        sources, parts = [], []
        for source in component.texts:
            where, texts = self.text(source)
            sources.append(where)
            parts += texts
        head = [f"{component.name}: {component.what}", "", "The text below: " + "; ".join(sources) + "."]
        body = []
        for name, text in parts:
            body += ["", f"----- {name} -----", "", text.strip("\n")]
        return wrapped(head) + "\n".join(body) + "\n"


def wrapped(lines, width=78, hang=""):
    """Lines longer than width broken at spaces, the lines they go on to indented by their indent and hang."""
    out = []
    for line in lines:
        indent = line[:len(line) - len(line.lstrip(" "))]
        current = ""
        for word in line.split():
            if current and len(current) + 1 + len(word) > width:
                out.append(current)
                current = f"{indent}{hang}{word}"
            else:
                current = f"{current} {word}" if current else f"{indent}{word}"
        out.append(current)
    return "\n".join(out) + "\n"


def single_file(notices):
    """LICENSES.txt: what it holds, then each notice after a rule."""
    head = wrapped(["KVEX 2000 by Tamrel: the notices of the third-party parts in this zip", "",
                    "This zip holds, besides the demo's own code and data:", ""])
    head += wrapped([f"  {component.name}: {component.what}" for component, _ in notices], hang="  ")
    head += wrapped(["", "Each part's notice follows, as its authors and Debian give it."])
    return head + "".join(f"\n{RULE}\n{notice}" for _, notice in notices)


def write(path, text):
    """path written whole or not at all."""
    part = f"{path}.part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(part, path)


def main():
    parser = argparse.ArgumentParser(prog="scripts/notices.py", description=__doc__.splitlines()[0])
    parser.add_argument("platform", choices=ALL)
    out = parser.add_mutually_exclusive_group(required=True)
    out.add_argument("--folder", help="a NAME.txt for each part in this folder")
    out.add_argument("--single", help="all of them in this file")
    parser.add_argument("--compiler", help="the tree's C++ compiler")
    parser.add_argument("--compiler-flag", action="append", default=[], help="a flag of the compiler's")
    parser.add_argument("--root", default="/", help="the Debian system of the runtime libraries")
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.root, "var/lib/dpkg")):
        parser.error(f"{args.root} is no Debian system (no var/lib/dpkg)")

    texts = Texts([args.compiler, *args.compiler_flag] if args.compiler else None, args.root)
    try:
        notices = [(c, texts.notice(c)) for c in COMPONENTS if args.platform in c.platforms]
    except Refused as error:
        sys.exit(f"{NAME}: {error}")
    if args.single:
        write(args.single, single_file(notices))
        return 0
    os.makedirs(args.folder, exist_ok=True)
    names = {f"{component.name}.txt" for component, _ in notices}
    for old in set(os.listdir(args.folder)) - names:  # the folder is the tree's, made by this script
        os.remove(os.path.join(args.folder, old))
    for component, notice in notices:
        write(os.path.join(args.folder, f"{component.name}.txt"), notice)
    return 0


if __name__ == "__main__":
    sys.exit(main())
