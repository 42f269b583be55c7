/* A test helper that runs under Wine beside the program and acts as its user:
 * finds a top-level window by its title, prints the texts of its controls,
 * presses one of its buttons, or sends it a key.
 * usage: wine_window.exe texts TITLE SECONDS     wait for the window, print its texts
 *        wine_window.exe click TITLE TEXT        press the button that reads TEXT
 *        wine_window.exe key TITLE VK            a key-down and key-up of virtual key VK
 *        wine_window.exe close TITLE             a close request, as the close box sends it
 *        wine_window.exe icon EXE NAME           exit 0 when EXE has the icon NAME, as LoadIconA takes it
 *        wine_window.exe absent TITLE SECONDS    exit 0 only if no such window shows up
 *        wine_window.exe client TITLE SECONDS    print the client area's size, "640x480"
 * Exit code 0 on success, 1 when the window or the button is not found.
 * Built by scripts/test-windows.sh: i686-w64-mingw32-gcc -o wine_window.exe wine_window.c */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND waitForWindow(const char* title, double seconds) {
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

static BOOL CALLBACK printText(HWND child, LPARAM unused) {
  char text[512];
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

static BOOL CALLBACK findButton(HWND child, LPARAM data) {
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

int main(int argc, char** argv) {
  if (argc < 3 || (argc < 4 && strcmp(argv[1], "close") != 0)) {
    fprintf(stderr, "usage: wine_window.exe texts|client|click|key|close|absent TITLE [ARG] | icon EXE NAME\n");
    return 2;
  }
  const char* command = argv[1];
  const char* title = argv[2];
  if (strcmp(command, "icon") == 0) {
    /* the icon group, its best image for a 32x32 icon, and that image made into an icon */
    HMODULE exe = LoadLibraryExA(title, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC group = exe != NULL ? FindResourceA(exe, argv[3], (LPCSTR)RT_GROUP_ICON) : NULL;
    HGLOBAL directory = group != NULL ? LoadResource(exe, group) : NULL;
    const int id = directory != NULL ? LookupIconIdFromDirectory((PBYTE)LockResource(directory), TRUE) : 0;
    HRSRC image = id != 0 ? FindResourceA(exe, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON) : NULL;
    HGLOBAL bits = image != NULL ? LoadResource(exe, image) : NULL;
    HICON icon = bits != NULL ? CreateIconFromResource((PBYTE)LockResource(bits), SizeofResource(exe, image), TRUE,
                                                       0x00030000)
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
