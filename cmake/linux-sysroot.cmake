# The Linux release's compiler: this machine's clang on an older Debian's C
# library and GCC runtime, a root of scripts/debian-root.sh as its sysroot
# (scripts/linux-sysroot.sh names the suite and the packages). clang takes
# the root's headers, crt files, libstdc++.a and libgcc_eh.a, so that a
# program linked with -static-libstdc++ -static-libgcc needs no newer glibc
# than the root's. Used for SDL2 and the program (libopenmpt's configure gets
# the same compilers); each maps the root's folder away with
# -ffile-prefix-map=ROOT= (header names in assertions).
# usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux-sysroot.cmake -DKVEX_SYSROOT=ROOT ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
if(NOT KVEX_SYSROOT OR NOT EXISTS "${KVEX_SYSROOT}/usr/include/stdio.h")
  message(FATAL_ERROR "KVEX_SYSROOT ('${KVEX_SYSROOT}') is no root with the C library's headers: "
                      "scripts/build-static-linux.sh names one")
endif()
# try_compile's projects read this file too, with the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVEX_SYSROOT)

set(CMAKE_SYSROOT "${KVEX_SYSROOT}")
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-linux-gnu)

# Headers and libraries from the root alone; programs (the build's tools) and
# packages named by their folder (the static SDL2) from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads the root's .pc files, and its -I and -L name the root's folders.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KVEX_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${KVEX_SYSROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${KVEX_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
