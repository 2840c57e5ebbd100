// Starting programs (plainly, or in preview mode inside a window of the driver's own)
// and saving the screen or one window as a BMP file.

#include <cstdio>
#include <cstring>

#include "Driver.h"

namespace e2e {

namespace {

// Starts a program and follows it to its end, or copies screen pixels to disk; results go to
// stdout as JSON and complaints to stderr. Both ways of starting a program pass through Start,
// which fills a PROCESS_INFORMATION, and end in ReportExit, which prints the outcome and closes
// its two handles. Preview also owns a window on this thread, so its waits go through WaitPumping.
// The screenshot, crash and screen saver commands stand alone.
constexpr DWORD kDefaultTimeoutMs = 10000;
const char kPreviewClass[] = "KaleidraE2EPreviewHost";

// An empty word becomes "" so that it still counts as an argument. A word with a space, tab or
// quote is wrapped: a "b" becomes "a \"b\"".
std::string QuoteArgument(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(word);
  }
  return line;
}

// On true the caller owns the process and thread handles in `process`; on false the error has been
// printed and there is nothing to close.
bool Start(const std::vector<std::string>& words, PROCESS_INFORMATION* process) {
  std::string line = CommandLine(words);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // With no application name the program is taken from the line's first word. CreateProcessA wants
  // a writable buffer, hence &line[0] of a local string.
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      process)) {
    std::fprintf(stderr, "e2e_driver: cannot start '%s' (error %lu)\n", line.c_str(),
                 (unsigned long)GetLastError());
    return false;
  }
  return true;
}

// Waits for `handle` while dispatching this thread's messages (the preview host's
// window must stay responsive); true when it was signalled.
bool WaitPumping(HANDLE handle, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    DWORD spent = GetTickCount() - start;
    // One last look without waiting, so a process that ended at the deadline still counts as
    // ended; it also keeps `timeoutMs - spent` below from wrapping.
    if (spent >= timeoutMs) return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    DWORD count = handle ? 1 : 0;
    DWORD result = MsgWaitForMultipleObjects(count, &handle, FALSE, timeoutMs - spent, QS_ALLINPUT);
    // With one handle, WAIT_OBJECT_0 means the handle and WAIT_OBJECT_0 + 1 means messages. With
    // none, WAIT_OBJECT_0 itself means messages, hence the test of `handle`.
    if (handle && result == WAIT_OBJECT_0) return true;
    MSG msg;
    // The queue is emptied before waiting again, because the wait wakes for newly arrived input,
    // not for messages already seen and left there.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

// Waits for the process to end; prints its exit code (unsigned 32-bit, as
// GetExitCodeProcess gives it) or, after the timeout, ends it and says so.
int ReportExit(PROCESS_INFORMATION& process, DWORD timeoutMs, bool pump) {
  bool ended = pump ? WaitPumping(process.hProcess, timeoutMs)
                    : WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
  Json json;
  int status = kExitOk;
  if (ended) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    json.Field("exit", (long long)code).Field("terminated", false);
  } else {
    // TerminateProcess only begins the ending, so a short wait follows. The exit code is printed
    // as null because the 1 would be the driver's own.
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 2000);
    json.Null("exit").Field("terminated", true);
    status = kExitNotFound;
  }
  json.Line();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

LRESULT CALLBACK PreviewHostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The window class has no background brush, so the host is painted here; returning 1 tells
  // Windows that the erasing is done.
  if (message == WM_ERASEBKGND) {
    RECT rect;
    GetClientRect(window, &rect);
    FillRect((HDC)wparam, &rect, (HBRUSH)GetStockObject(GRAY_BRUSH));
    return 1;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

std::string DescribeChildren(HWND parent) {
  std::string list = "[";
  for (HWND child : ChildWindows(parent)) {
    Json json = DescribeWindow(child);
    RECT rect;
    GetWindowRect(child, &rect);
    // The RECT is passed as two POINTs, turning screen coordinates into the host's client
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&rect, 2);
    // The list holds descendants at every depth; the parent handle tells a direct child from a
    // nested one.
    json.Rect("client_rect", rect).Field("parent", (long long)(INT_PTR)GetParent(child));
    if (list.size() > 1) list += ",";
    list += json.Text();
  }
  return list + "]";
}

bool WriteBmp(const char* path, HDC source, int x, int y, int width, int height) {
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!memory || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return false;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
  // GDI may batch its drawing; the copy must be finished before `bits` is read directly.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
  DWORD imageSize = stride * (DWORD)height;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageSize;
  info.bmiHeader.biSizeImage = imageSize;
  bool ok = false;
  if (FILE* out = std::fopen(path, "wb")) {
    ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
         std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
         std::fwrite(bits, 1, imageSize, out) == imageSize;
    // fclose comes first in the test so that the file is closed even after a failed write; its own
    // failure to flush also counts.
    ok = std::fclose(out) == 0 && ok;
  }
  // The bitmap has to leave the DC before it can be deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return ok;
}

}  // namespace

int CommandRun(const Args& args) {
  if (args.positional.empty()) {
    std::fprintf(stderr, "e2e_driver: run needs a program\n");
    return kExitUsage;
  }
  PROCESS_INFORMATION process;
  if (!Start(args.positional, &process)) return kExitFailed;
  return ReportExit(process, (DWORD)args.Number("timeout", kDefaultTimeoutMs), false);
}

int CommandPreview(const Args& args) {
  if (args.positional.empty()) {
    std::fprintf(stderr, "e2e_driver: preview needs a program\n");
    return kExitUsage;
  }
  int width = (int)args.Number("width", 152);
  int height = (int)args.Number("height", 112);
  // `wait` is how long the preview runs before it is described; `timeout` is how long it may take
  // to end once the host is gone.
  DWORD wait = (DWORD)args.Number("wait", 1000);
  DWORD timeout = (DWORD)args.Number("timeout", 5000);

  WNDCLASSA cls = {};
  cls.lpfnWndProc = PreviewHostProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  cls.lpszClassName = kPreviewClass;
  RegisterClassA(&cls);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // The asked size is the client area; AdjustWindowRect adds the frame and caption, moving left
  // and top below zero, so the outer size is taken as differences.
  RECT frame = {0, 0, width, height};
  AdjustWindowRect(&frame, style, FALSE);
  HWND parent = CreateWindowExA(0, kPreviewClass, "Kaleidra preview host", style, 100, 100,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, cls.hInstance, nullptr);
  if (!parent) {
    std::fprintf(stderr, "e2e_driver: cannot create the preview host window\n");
    return kExitFailed;
  }
  ShowWindow(parent, SW_SHOW);
  UpdateWindow(parent);

  std::vector<std::string> words = args.positional;
  words.push_back("/p");
  words.push_back(std::to_string((unsigned long long)(UINT_PTR)parent));
  PROCESS_INFORMATION process;
  if (!Start(words, &process)) {
    DestroyWindow(parent);
    return kExitFailed;
  }
  // The host must answer messages while the program puts its window inside it. True here means the
  // program ended within `wait`, reported as running false.
  bool endedEarly = WaitPumping(process.hProcess, wait);

  RECT client;
  GetClientRect(parent, &client);
  MapWindowPoints(parent, HWND_DESKTOP, (POINT*)&client, 2);
  Json()
      .Field("parent", (long long)(INT_PTR)parent)
      .Field("pid", (long long)process.dwProcessId)
      .Rect("client", client)
      .Field("running", !endedEarly)
      .Raw("children", DescribeChildren(parent))
      .Line();

  // Closing the host, as the display settings do when they close, ends the preview.
  DestroyWindow(parent);
  return ReportExit(process, timeout, true);
}

int CommandScreenshot(const Args& args) {
  if (args.positional.size() != 1) {
    std::fprintf(stderr, "e2e_driver: screenshot needs the output path\n");
    return kExitUsage;
  }
  RECT rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (args.Has("hwnd")) {
    HWND window = (HWND)(INT_PTR)args.Number("hwnd", 0);
    if (!IsWindow(window)) {
      std::fprintf(stderr, "e2e_driver: --hwnd is no window\n");
      return kExitNotFound;
    }
    // The pixels still come from the screen, so whatever covers the window appears in the picture.
    GetWindowRect(window, &rect);
  }
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return kExitFailed;
  HDC screen = GetDC(nullptr);
  bool ok = WriteBmp(args.positional[0].c_str(), screen, rect.left, rect.top, width, height);
  ReleaseDC(nullptr, screen);
  if (!ok) {
    std::fprintf(stderr, "e2e_driver: cannot write %s\n", args.positional[0].c_str());
    return kExitFailed;
  }
  Json().Rect("rect", rect).Field("width", width).Field("height", height).Line();
  return kExitOk;
}

// Makes another process crash: a thread of its own that starts at address 0, so that the
// access violation goes to that process's unhandled-exception handling.
int CommandCrash(const Args& args) {
  DWORD pid = static_cast<DWORD>(args.Number("pid", 0));
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
  if (process == nullptr) {
    std::fprintf(stderr, "e2e_driver: no process %lu\n", static_cast<unsigned long>(pid));
    return kExitNotFound;
  }
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, nullptr, nullptr, 0, nullptr);
  if (thread == nullptr) {
    CloseHandle(process);
    return kExitFailed;
  }
  // Closing the handle does not stop the thread. Status 0 means that the thread was created; the
  // crash itself is not waited for.
  CloseHandle(thread);
  CloseHandle(process);
  Json().Field("pid", static_cast<long long>(pid)).Line();
  return kExitOk;
}

// Whether the system has been told that a screen saver runs (SPI_SETSCREENSAVERRUNNING),
// which on Windows 95 and 98 turns off Ctrl+Alt+Del and Alt+Tab.
int CommandSaverRunning(const Args&) {
  BOOL running = FALSE;
  // A saver that is not running is still status 0, with running false; only a failed query gives
  // 3.
  if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return kExitFailed;
  Json().Field("running", running != FALSE).Line();
  return kExitOk;
}

}  // namespace e2e
