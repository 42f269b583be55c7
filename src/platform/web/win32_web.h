// What the page's Win32 subset offers the console: key-downs of a window
// handed to a sink instead of the queue. Only platform code includes this.
#pragma once

#include "platform/win32_subset.h"

namespace win32web {

using KeySink = void (*)(void* context, int virtualKey);
// A null sink restores WM_KEYDOWN.
void setKeySink(HWND window, KeySink sink, void* context);

}  // namespace win32web
