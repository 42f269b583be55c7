#!/usr/bin/env bash
# Installs the Debian packages that a build needs, only those not yet installed.
# usage: scripts/deps.sh GROUP...   groups: build, test, capture, windows, web
set -euo pipefail

pkgs=()
for group in "$@"; do
  case "$group" in
    build)   pkgs+=(cmake ninja-build g++ pkg-config libsdl2-dev libopenmpt-dev libfreetype-dev
                    fonts-dejavu-core libpng-dev libgtest-dev libbenchmark-dev libpixman-1-dev libx11-dev) ;;
    test)    pkgs+=(xvfb xauth xdotool x11-utils xfonts-base imagemagick openmpt123 sox
                    python3 python3-xlib) ;;
    capture) pkgs+=(ffmpeg) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
