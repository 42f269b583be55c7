/* A test helper that runs under Wine beside the program and acts as its user:
 * finds a top-level window by its title, prints the texts of its controls,
 * presses one of its buttons, or sends it a key.
 * usage: wine_window.exe texts TITLE SECONDS     wait for the window, print its texts
 *        wine_window.exe click TITLE TEXT        press the button that reads TEXT
 *        wine_window.exe key TITLE VK            a key-down and key-up of virtual key VK
 *        wine_window.exe altkey TITLE VK REPEATS an Alt+VK key-down, REPEATS more as a held key repeats it,
 *                                                and the key-up, as the system keys' messages
 *        wine_window.exe close TITLE             a close request, as the close box sends it
 *        wine_window.exe icon EXE NAME           exit 0 when EXE has the icon NAME, as LoadIconA takes it
 *        wine_window.exe absent TITLE SECONDS    exit 0 only if no such window shows up
 *        wine_window.exe client TITLE SECONDS    print the client area's size, "640x480"
 *        wine_window.exe state TITLE             the window's kind, client size and cursor, "popup 1280x720
 *                                                at 0,0 cursor hidden" or "window 320x200 cursor shown",
 *                                                with the mouse moved to the client area's middle
 *        wine_window.exe manifest EXE            print EXE's manifest (resource 1 of RT_MANIFEST)
 *        wine_window.exe version EXE             print EXE's version information, "ProductName: ...",
 *                                                one value a line, and "FixedVersion: 1.0.0.0"
 * Exit code 0 on success, 1 when the window, the button or the resource is not found.
 * The target wine_window of the i686 build (tests/wine/CMakeLists.txt). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static HWND waitForWindow(const char* title, double seconds)
{
  const DWORD end = GetTickCount() + (DWORD)(seconds * 1000.0);
  for (;;) {
    HWND window = FindWindowA(NULL, title);
    if (window != NULL && IsWindowVisible(window)) {
      return window;
    }
    if ((LONG)(GetTickCount() - end) >= 0) {
      return NULL;
    }
    Sleep(50);
  }
}

static BOOL CALLBACK printText(HWND child, LPARAM unused)
{
  char text[8192]; /* the usage box's text is a few thousand characters */
  (void)unused;
  if (SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, NULL) != 0 &&
      text[0] != '\0') {
    printf("%s\n", text);
  }
  return TRUE;
}

struct Search {
  const char* text;
  HWND found;
};

static BOOL CALLBACK findButton(HWND child, LPARAM data)
{
  struct Search* search = (struct Search*)data;
  char text[512];
  char className[64];
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Button") == 0 &&
      SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, NULL) != 0) {
    /* "&OK" and "OK" are the same button */
    const char* plain = text[0] == '&' ? text + 1 : text;
    if (strcmp(plain, search->text) == 0) {
      search->found = child;
      return FALSE;
    }
  }
  return TRUE;
}

/* What the helper can tell of the cursor: GetCursorInfo reads the foreground thread's cursor, the demo's. */
static const char* cursorState(void)
{
  CURSORINFO info;
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info)) {
    return "unknown";
  }
  return (info.flags & CURSOR_SHOWING) != 0 && info.hCursor != NULL ? "shown" : "hidden";
}

static int printManifest(const char* exe)
{
  HMODULE module = LoadLibraryExA(exe, NULL, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = module != NULL ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : NULL;
  HGLOBAL data = found != NULL ? LoadResource(module, found) : NULL;
  if (data == NULL) {
    fprintf(stderr, "wine_window: no manifest in %s\n", exe);
    return 1;
  }
  fwrite(LockResource(data), 1, SizeofResource(module, found), stdout);
  return 0;
}

static int printVersion(const char* exe)
{
  static const char* const names[] = {"CompanyName",      "FileDescription", "FileVersion",   "InternalName",
                                      "OriginalFilename", "ProductName",     "ProductVersion"};
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe, &unused);
  void* block = size != 0 ? malloc(size) : NULL;
  if (block == NULL || !GetFileVersionInfoA(exe, 0, size, block)) {
    fprintf(stderr, "wine_window: no version information in %s\n", exe);
    free(block);
    return 1;
  }
  struct Translation {
    WORD language, codePage;
  } * translation;
  UINT length = 0;
  if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4) {
    fprintf(stderr, "wine_window: no translation in %s\n", exe);
    free(block);
    return 1;
  }
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char path[128];
    char* value = NULL;
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
             names[i]);
    if (VerQueryValueA(block, path, (void**)&value, &length) && length > 0) {
      printf("%s: %s\n", names[i], value);
    }
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  if (VerQueryValueA(block, "\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
    printf("FixedVersion: %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwFileVersionMS),
           (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
           (unsigned long)LOWORD(fixed->dwFileVersionLS));
  }
  free(block);
  return 0;
}

int main(int argc, char** argv)
{
  const int oneArgument = argc == 3 && (strcmp(argv[1], "close") == 0 || strcmp(argv[1], "state") == 0 ||
                                        strcmp(argv[1], "manifest") == 0 || strcmp(argv[1], "version") == 0);
  if (argc < 3 || (argc < 4 && !oneArgument)) {
    fprintf(stderr,
            "usage: wine_window.exe texts|client|click|key|close|absent|state TITLE [ARG] | "
            "icon EXE NAME | manifest|version EXE\n");
    return 2;
  }
  const char* command = argv[1];
  const char* title = argv[2];
  /* Real pixels, as the demo counts them. */
  SetProcessDPIAware();
  if (strcmp(command, "manifest") == 0) {
    return printManifest(title);
  }
  if (strcmp(command, "version") == 0) {
    return printVersion(title);
  }
  if (strcmp(command, "icon") == 0) {
    /* the icon group, its best image for a 32x32 icon, and that image made into an icon */
    HMODULE exe = LoadLibraryExA(title, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC group = exe != NULL ? FindResourceA(exe, argv[3], (LPCSTR)RT_GROUP_ICON) : NULL;
    HGLOBAL directory = group != NULL ? LoadResource(exe, group) : NULL;
    const int id = directory != NULL ? LookupIconIdFromDirectory((PBYTE)LockResource(directory), TRUE) : 0;
    HRSRC image = id != 0 ? FindResourceA(exe, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON) : NULL;
    HGLOBAL bits = image != NULL ? LoadResource(exe, image) : NULL;
    HICON icon = bits != NULL
                     ? CreateIconFromResource((PBYTE)LockResource(bits), SizeofResource(exe, image), TRUE, 0x00030000)
                     : NULL;
    printf("icon %s: group %s, image %d, %s\n", argv[3], group ? "found" : "missing", id, icon ? "loads" : "fails");
    return icon != NULL ? 0 : 1;
  }
  if (strcmp(command, "absent") == 0) {
    return waitForWindow(title, atof(argv[3])) == NULL ? 0 : 1;
  }
  const int waits = strcmp(command, "texts") == 0 || strcmp(command, "client") == 0;
  HWND window = waitForWindow(title, waits ? atof(argv[3]) : 10.0);
  if (window == NULL) {
    fprintf(stderr, "wine_window: no window \"%s\"\n", title);
    return 1;
  }
  if (strcmp(command, "client") == 0) {
    RECT client;
    GetClientRect(window, &client);
    printf("%ldx%ld\n", (long)(client.right - client.left), (long)(client.bottom - client.top));
    return 0;
  }
  if (strcmp(command, "state") == 0) {
    RECT client, outer;
    POINT middle;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    middle.x = client.right / 2;
    middle.y = client.bottom / 2;
    ClientToScreen(window, &middle);
    SetCursorPos(middle.x, middle.y);
    Sleep(300); /* the demo answers the move on its next frame */
    const DWORD style = (DWORD)GetWindowLongA(window, GWL_STYLE);
    printf("%s %ldx%ld",
           (style & WS_POPUP) != 0              ? "popup"
           : (style & WS_CAPTION) == WS_CAPTION ? "window"
                                                : "other",
           (long)client.right, (long)client.bottom);
    if ((style & WS_POPUP) != 0) {
      printf(" at %ld,%ld", (long)outer.left, (long)outer.top);
    }
    printf(" cursor %s\n", cursorState());
    return 0;
  }
  if (strcmp(command, "texts") == 0) {
    Sleep(300); /* let the controls get their texts */
    EnumChildWindows(window, printText, 0);
    fflush(stdout);
    return 0;
  }
  if (strcmp(command, "click") == 0) {
    struct Search search = {argv[3], NULL};
    EnumChildWindows(window, findButton, (LPARAM)&search);
    if (search.found == NULL) {
      fprintf(stderr, "wine_window: no button \"%s\" in \"%s\"\n", argv[3], title);
      return 1;
    }
    PostMessageA(search.found, BM_CLICK, 0, 0);
    return 0;
  }
  if (strcmp(command, "close") == 0) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (strcmp(command, "altkey") == 0 && argc >= 5) {
    const WPARAM key = (WPARAM)atoi(argv[3]);
    const LPARAM scan = (LPARAM)MapVirtualKeyA((UINT)key, 0) << 16;
    const LPARAM alt = (LPARAM)1 << 29, wasDown = (LPARAM)1 << 30, released = (LPARAM)1u << 31;
    PostMessageA(window, WM_SYSKEYDOWN, key, 1 | scan | alt);
    for (int i = atoi(argv[4]); i > 0; --i) {
      PostMessageA(window, WM_SYSKEYDOWN, key, 1 | scan | alt | wasDown);
    }
    PostMessageA(window, WM_SYSKEYUP, key, 1 | scan | alt | wasDown | released);
    return 0;
  }
  if (strcmp(command, "key") == 0) {
    const WPARAM key = (WPARAM)atoi(argv[3]);
    const UINT scan = MapVirtualKeyA((UINT)key, 0);
    PostMessageA(window, WM_KEYDOWN, key, (LPARAM)(1 | (scan << 16)));
    PostMessageA(window, WM_KEYUP, key, (LPARAM)(1 | (scan << 16) | (1u << 30) | (1u << 31)));
    return 0;
  }
  fprintf(stderr, "wine_window: unknown command %s\n", command);
  return 2;
}
