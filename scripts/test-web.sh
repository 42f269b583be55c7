#!/usr/bin/env bash
# Builds the web version in build-web/ (scripts/build-web.sh) and tests it:
# the wasm SIMD renderers against the plain ones and kvex-render's bench
# under Node, then the page (tests/web/web_test.mjs, served on localhost by
# the test) in three browser engines, one after another: Debian's chromium
# (headless, DevTools protocol), firefox-esr (headless, WebDriver BiDi through
# puppeteer-core, installed by `npm ci` from tests/web/package-lock.json) and
# WebKitGTK (WebKitWebDriver and MiniBrowser, classic WebDriver, under an
# Xvfb of the test's own). The same cases in each: clean load, the sound
# setup, frames equal to kvex-render's with the clock held, the run log, the
# loop and the music, Escape, full screen, missing data files, a cancelled
# setup, Alt+Enter, the display choices, the page from disk, start failures
# said in words, the AudioWorklet, and a console without errors or warnings
# over the whole run. Skips what cannot be had here: all of it
# without emscripten or Node, an engine without its browser or driver
# (scripts/skip.sh: under CI that fails).
# usage: scripts/test-web.sh [CASE...]      (./test calls it)
# KVEX_WEB_ENGINES=chromium,firefox,webkit chooses engines (all by default).
# With KVEX_WEB_ZIP=FILE the page tested is that zip's (kvex2000-web.zip of
# ./release), unpacked and served under a sub-path, /kvex/releases/kvex2000-web/,
# with nothing outside it; build-web/ then still gives the Node tests.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
scripts/deps.sh web || missing+=("the packages of scripts/deps.sh web")
for tool in emcc node; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  scripts/skip.sh test-web "not on this machine: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
  exit $?
fi

# Each engine with what it needs, or its own SKIP (under CI a failure).
# puppeteer-core comes from the lock file, once for each change of it.
install_puppeteer() {
  local dir=tests/web
  command -v npm >/dev/null || { echo "npm"; return; }
  if ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.kvex-package-lock.json"; then
    if ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2); then
      echo "puppeteer-core (npm ci in $dir failed)"; return
    fi
    cp "$dir/package-lock.json" "$dir/node_modules/.kvex-package-lock.json"
  fi
}
engines=()
for engine in $(tr ',' ' ' <<<"${KVEX_WEB_ENGINES:-chromium firefox webkit}"); do
  lacking=()
  case "$engine" in
    chromium) command -v chromium >/dev/null || lacking+=(chromium)
              # The DevTools protocol over Node's own WebSocket (Node 20.10 on).
              node --no-warnings --experimental-websocket -e 'if (typeof WebSocket !== "function") process.exit(1)' \
                2>/dev/null || lacking+=("WebSocket in this Node ($(node --version))") ;;
    firefox)  for tool in firefox-esr pulseaudio; do command -v "$tool" >/dev/null || lacking+=("$tool"); done
              absent=$(install_puppeteer)
              [ -z "$absent" ] || lacking+=("$absent") ;;
    webkit)   for tool in WebKitWebDriver Xvfb; do command -v "$tool" >/dev/null || lacking+=("$tool"); done ;;
    *) echo "test-web: no engine '$engine' (chromium, firefox, webkit)" >&2; exit 2 ;;
  esac
  if [ ${#lacking[@]} -gt 0 ]; then
    scripts/skip.sh "test-web $engine" "not on this machine: $(printf '%s, ' "${lacking[@]}" | sed 's/, $//')"
  else
    engines+=("$engine")
  fi
done
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

# The native kvex-render draws the frames the canvas must equal.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs" --target kvex-render kvex_content
KVEX_JOBS=$jobs scripts/build-web.sh -DKVEX_WERROR=ON

# The SSE2 renderers on WebAssembly SIMD draw the plain renderers' pixels, bit for bit.
node build-web/fast_renderers_test.js --gtest_brief=1

# kvex-render bench under Node prints the native tool's figures, on the SSE2 path.
for args in "--effect 2 --frames 20" "--all"; do
  # shellcheck disable=SC2086
  web=$(node build-web/kvex-render.js bench $args --data build/data)
  # shellcheck disable=SC2086
  native=$(KVEX_SIMD=sse2 build/tools/kvex-render bench $args --data build/data)
  echo "$web"
  grep -qx 'simd=sse2' <<<"$web" || { echo "test-web: the Node bench does not run the SSE2 path" >&2; exit 1; }
  if [ "$(sed -E 's/=[0-9.]+/=N/g' <<<"$web")" != "$(sed -E 's/=[0-9.]+/=N/g' <<<"$native")" ]; then
    echo "test-web: the Node bench's figures are not the native tool's:" >&2
    diff <(echo "$native") <(echo "$web") >&2 || true
    exit 1
  fi
done
if node build-web/kvex-render.js bench --effect 9 >/dev/null 2>&1; then
  echo "test-web: the Node bench took a bad effect number" >&2; exit 1
fi

site=build-web/site
if [ -n "${KVEX_WEB_ZIP:-}" ]; then
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  unzip -q "$KVEX_WEB_ZIP" -d "$unpacked"
  site=$unpacked/kvex2000-web
  export KVEX_WEB_PATH=/kvex/releases/kvex2000-web/
  echo "test-web: the page of $KVEX_WEB_ZIP, served at $KVEX_WEB_PATH"
fi
[ ${#engines[@]} -gt 0 ] || exit 0
KVEX_WEB_ENGINES=$(IFS=,; echo "${engines[*]}") \
  timeout 900 node --no-warnings --experimental-websocket tests/web/web_test.mjs "$site" build/tools/kvex-render "$@"
