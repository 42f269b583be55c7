#!/usr/bin/env bash
# Installs the Debian packages that a build needs, only those not yet installed.
# usage: scripts/deps.sh GROUP...   groups: build, test, capture, fuzz, windows, web,
#         linux-release
set -euo pipefail

pkgs=()
enable_i386=0
for group in "$@"; do
  case "$group" in
    build)   pkgs+=(cmake ninja-build g++ pkg-config libsdl2-dev libopenmpt-dev libfreetype-dev
                    fonts-dejavu-core libpng-dev libgtest-dev libbenchmark-dev libpixman-1-dev libx11-dev) ;;
    test)    pkgs+=(clang-format xvfb xauth xdotool x11-utils xfonts-base imagemagick openmpt123 sox
                    python3 python3-xlib desktop-file-utils appstream strace openbox
                    debootstrap) ;;  # the release's runs in minimal Debian roots
    capture) pkgs+=(ffmpeg zstd) ;;  # zstd: the frames of --raw
    fuzz)    pkgs+=(clang libclang-rt-14-dev) ;;  # libFuzzer and the sanitizer runtimes for Debian's clang
    windows) enable_i386=1
             pkgs+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 zip unzip xvfb xauth
                    x11-utils xdotool file dpkg-dev autoconf automake libtool make) ;;
    # The page's tests in three engines: chromium; firefox-esr with a sound
    # server of the test's own (it runs no audio context without one); WebKitGTK's
    # driver and MiniBrowser on an Xvfb screen.
    web)     pkgs+=(emscripten nodejs chromium python3 dpkg-dev make autoconf automake libtool autotools-dev
                    firefox-esr pulseaudio webkit2gtk-driver xvfb xauth) ;;
    # The Linux release (scripts/linux-tarball.sh): clang and the tools of the
    # SDL2 and libopenmpt builds (scripts/build-static-linux.sh), on a bullseye
    # root that holds the headers of the backends SDL opens at run time
    # (scripts/linux-sysroot.sh; debian-root.sh installs debootstrap), but
    # PipeWire's, which are this machine's.
    linux-release)
             pkgs+=(clang dpkg-dev autoconf automake libtool make cmake ninja-build pkg-config
                    libpipewire-0.3-dev libspa-0.2-dev
                    file binutils xvfb xauth xdotool python3 python3-xlib) ;;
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
# wine32 is an i386 package: the architecture must be known before apt-get update.
if [ "$enable_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}" >&2
# Another apt run (a second build, a package manager) may hold the lock: wait
# for it rather than fail.
wait_lock=(-o DPkg::Lock::Timeout=900)
"${sudo[@]}" apt-get "${wait_lock[@]}" update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
