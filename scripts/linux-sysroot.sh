# shellcheck shell=bash
# The system the Linux release is built on (build-static-linux.sh,
# build-libopenmpt.sh linux and ./release source this file): a bullseye root
# (Debian 11: glibc 2.31, GCC 10's libstdc++) made once by debian-root.sh,
# the sysroot of this machine's clang (cmake/linux-sysroot.cmake), so that
# the program runs on every desktop Linux from glibc 2.31 on. It holds the
# -dev packages of every backend SDL opens at run time, and wayland-scanner
# of the root's libwayland. Bullseye has no libdecor: SDL's Wayland windows
# go without its decorations (SDL takes X11, so XWayland, first anyway).

linux_sysroot_suite=bullseye
linux_sysroot_packages=(
  libc6-dev libstdc++-10-dev
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxfixes-dev libxrandr-dev libxss-dev
  libxkbcommon-dev libwayland-dev libegl-dev libgl-dev
  libasound2-dev libpulse-dev libpipewire-0.3-dev libdbus-1-dev libudev-dev libibus-1.0-dev
)

# linux_sysroot: prints the root's folder, made when it is not in the cache yet.
linux_sysroot() {
  "$(dirname "${BASH_SOURCE[0]}")/debian-root.sh" "$linux_sysroot_suite" "${linux_sysroot_packages[@]}"
}

# linux_sysroot_version ROOT PACKAGE: the version of PACKAGE installed in ROOT.
linux_sysroot_version() {
  awk -v p="$2" '$1 == p { print $2 }' "$1/.packages"
}
