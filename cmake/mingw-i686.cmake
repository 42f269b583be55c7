# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
# usage: cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The posix thread model gives the standard library std::thread and std::mutex;
# Debian's default i686-w64-mingw32-g++ is the win32 model, which has neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KVEX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KVEX_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KVEX_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KVEX_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic instead of the x87 stack: the same double results as the
# 64-bit Linux build.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# One exe that runs alone: no libgcc, libstdc++ or winpthread DLL beside it.
# No link time in the PE header: the same exe from the same sources.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")  # no symbols in the released exe
