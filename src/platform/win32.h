// The Win32 API as the shell sees it: the real <windows.h> on Windows, our
// own subset of it elsewhere, so that the shell is one code on every platform.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // libstdc++ for mingw defines it already
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "platform/win32_subset.h"
#endif
