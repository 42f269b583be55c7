// The Win32 API as the shell sees it: the real <windows.h> on Windows, our
// own subset of it elsewhere, so that the shell is one code on every platform.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include "platform/win32_subset.h"
#endif
