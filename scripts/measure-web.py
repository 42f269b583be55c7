#!/usr/bin/python3
"""The web version against the native build, measured in one run, as ratios.

usage: scripts/measure-web.py [--before SITE]
       (after scripts/build-web.sh and a native build in build/)

Per-pixel cost of the renderers: kvex-render bench --all natively (SSE2 and
plain renderers), under Node (build-web/kvex-render.js) and in headless
chromium (bench.html), each as a ratio to the native figure of the same path.
Frame rate: the demo natively on a private Xvfb and the page in chromium, no
sound, each effect shown about three seconds and ended by Space, the run log's
rates side by side. Start-up: the time from the navigation to the start
screen in chromium, served from localhost and opened from disk, the median of
seven loads; with --before SITE (another build's site folder, e.g. a copy of
build-web/site made before a change) that site's figures too, the two
measured in turns in this run. The figures depend on the machine; only the
ratios are meant to be compared.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from run_demo import Xserver  # noqa: E402

NATIVE_RENDER = os.path.join(ROOT, "build", "tools", "kvex-render")
DATA = os.path.join(ROOT, "build", "data")


def bench_lines(text):
    figures = {}
    for line in text.splitlines():
        m = re.search(r"effect=(\d) name=(\w+) frames=\d+ ns_per_pixel=([\d.]+)", line)
        if m:
            figures[m.group(2)] = float(m.group(3))
        m = re.search(r"realtime_factor=([\d.]+)", line)
        if m:
            figures["realtime_factor"] = float(m.group(1))
    return figures


def run(args, env=None):
    return subprocess.run(args, check=True, capture_output=True, text=True, cwd=ROOT,
                          env=dict(os.environ, **(env or {}))).stdout


def native_frame_rates():
    xserver = Xserver()
    try:
        work = tempfile.mkdtemp()
        config = os.path.join(work, "config", "Velmoria", "KVEX")
        os.makedirs(config)
        with open(os.path.join(config, "sound.conf"), "w") as f:
            f.write("sound=off\nrate=44100\ninterpolation=4\nseparation=40\n")
        env = dict(os.environ, DISPLAY=xserver.name, SDL_AUDIODRIVER="dummy",
                   XDG_CONFIG_HOME=os.path.join(work, "config"), HOME=work)
        demo = subprocess.Popen([os.path.join(ROOT, "build", "kvex2000"), "w", "f"], cwd=work, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        class Poll:
            def poll(self):
                return demo.poll()

            def stderr_text(self):
                return ""

        window = xserver.wait_for("KVEX 2000 by Tamrel", Poll())
        for _ in range(4):
            time.sleep(3)
            xserver.keys(window, "space", delay=0)
        demo.wait(timeout=30)
        with open(os.path.join(work, "kvex2000.log")) as f:
            return f.read()
    finally:
        xserver.close()


def rates(log):
    return {int(m.group(1)): float(m.group(2)) for m in re.finditer(r"Effect (\d) running at ([\d.]+) fps", log)}


def start_up(site, rounds=3):
    """The median over rounds of each way's median start-up time, in ms."""
    figures = {}
    for _ in range(rounds):
        out = run(["node", "--no-warnings", "--experimental-websocket", "tests/web/web_test.mjs", site,
                   NATIVE_RENDER, "measure_start_up"])
        for m in re.finditer(r"start_up: way=(\w+) median_ms=([\d.]+)", out):
            figures.setdefault(m.group(1), []).append(float(m.group(2)))
    return {way: sorted(times)[len(times) // 2] for way, times in figures.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", metavar="SITE", help="another site folder whose start-up is measured too")
    args = parser.parse_args()
    sites = ([("before", os.path.abspath(args.before))] if args.before else []) + [("now", "build-web/site")]
    starts = {}
    for _ in range(2):  # in turns, so that both see the machine alike
        for name, site in sites:
            for way, ms in start_up(site).items():
                starts.setdefault((name, way), []).append(ms)
    native = {path: bench_lines(run([NATIVE_RENDER, "bench", "--all", "--data", DATA], {"KVEX_SIMD": path}))
              for path in ("sse2", "scalar")}
    node = {path: bench_lines(run(["node", "build-web/kvex-render.js", "bench", "--all", "--data", DATA],
                                  {"KVEX_SIMD": path}))
            for path in ("sse2", "scalar")}
    browser_out = run(["node", "--no-warnings", "--experimental-websocket", "tests/web/web_test.mjs",
                       "build-web/site", NATIVE_RENDER, "measure_bench", "measure_frame_rate"],
                      {"KVEX_WEB_ENGINES": "chromium"})
    browser = {"sse2": bench_lines("\n".join(l for l in browser_out.splitlines() if l.startswith("browser: "))),
               "scalar": bench_lines("\n".join(l for l in browser_out.splitlines()
                                               if l.startswith("browser_scalar: ")))}
    browser_log = "\n".join(l for l in browser_out.splitlines() if l.startswith("browser_log: "))
    native_log = native_frame_rates()

    print("Per-pixel cost of the renderers, ns per pixel (ratio to native, same path)")
    print(f"{'':16}{'path':8}{'native':>9}{'node':>17}{'chromium':>17}")
    for path in ("sse2", "scalar"):
        for name in ("logo_zoom", "glow_field", "rotozoom_scene", "credits_scroll"):
            n, j, b = native[path][name], node[path][name], browser[path][name]
            print(f"{name:16}{path:8}{n:9.3f}{j:9.3f} ({j / n:4.2f}x){b:9.3f} ({b / n:4.2f}x)")
        n, j, b = (native[path]["realtime_factor"], node[path]["realtime_factor"],
                   browser[path]["realtime_factor"])
        print(f"{'realtime_factor':16}{path:8}{n:9.1f}{j:9.1f} ({j / n:4.2f}x){b:9.1f} ({b / n:4.2f}x)")
    print()
    print("Frame rate of the demo, each effect about 3 s, fps (browser / native)")
    nr, br = rates(native_log), rates(browser_log)
    for effect in sorted(nr):
        print(f"effect {effect}: native {nr[effect]:8.3f}  chromium {br.get(effect, 0):8.3f}  "
              f"({br.get(effect, 0) / nr[effect]:4.2f}x)")
    print()
    print("Start-up in chromium, navigation to the start screen, ms (the lower of two turns)")
    for (name, way), times in sorted(starts.items()):
        print(f"{name:8}{way:8}{min(times):9.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
