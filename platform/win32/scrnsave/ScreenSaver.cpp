// The screen-saver library: process entry, command-line modes, the saver window of class
// "WindowsScreenSaverClass", the messages handled before the program's window procedure,
// the default input handling and the Windows 95/98 password. The decisions themselves are
// in platform/ScreenSaverRules.cpp; this file turns messages into them and carries them out.

#include "platform/win32/scrnsave/ScreenSaver.h"

#include <windows.h>
#include <imm.h>
#include <windowsx.h>

#include <cstdlib>

#include "platform/ScreenSaverRules.h"

namespace kaleidra {

namespace {

using platform::CursorPoint;
using platform::PasswordCheckHost;
using platform::PasswordVerifier;
using platform::SaverCommand;
using platform::SaverInput;
using platform::SaverInputEvent;
using platform::SaverMessage;
using platform::SaverMode;
using platform::SaverRoute;
using platform::SaverSession;

using AssociateContextProc = HIMC(WINAPI*)(HWND, HIMC);
using VerifyPasswordProc = BOOL(WINAPI*)(HWND);
using ChangePasswordProc = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);

constexpr int kInvalidModeResult = -1;

// The library's process-wide state; one saver window per process, all of it touched on
// the window's thread only.
HINSTANCE gInstance = nullptr;
// Points at a local of RunFullScreen or RunPreview. It is set before the window is created,
// because WM_CREATE already needs it, and cleared before that function returns.
SaverSession* gSession = nullptr;
HWND gPreviewParent = nullptr;
bool gWindows9x = false;
// Stays 0 off Windows 95/98/Me or when registration fails. DefScreenSaverProc tests for 0 first,
// since 0 is also a message number (WM_NULL).
UINT gQueryCancelAutoPlay = 0;

HMODULE gImmLibrary = nullptr;
AssociateContextProc gAssociateContext = nullptr;
// The input context the window had before DetachInputContext gave it none; WM_DESTROY puts it
// back.
HIMC gSavedContext = nullptr;

HMODULE gPasswordLibrary = nullptr;
// Set only while gPasswordLibrary is loaded. SystemVerifier calls it unchecked, so the session is
// given gVerifier only after LoadPasswordVerifier has returned true.
VerifyPasswordProc gVerifyPassword = nullptr;

// 1 while the system has been told that a saver runs; read by the crash filter too,
// whatever thread it runs on.
volatile LONG gToldSaverRunning = 0;
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousCrashFilter = nullptr;

// Windows 95, 98 and Me: the platform with the saver password of its own.
bool RunsOnWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

CursorPoint ToPoint(POINT point) { return CursorPoint{point.x, point.y}; }

CursorPoint CurrentCursor() {
  POINT point{};
  GetCursorPos(&point);
  return ToPoint(point);
}

class SystemVerifier final : public PasswordVerifier {
 public:
  HWND window = nullptr;
  bool verify() override { return gVerifyPassword(window) != FALSE; }
};

SystemVerifier gVerifier;

class WindowCheckHost final : public PasswordCheckHost {
 public:
  explicit WindowCheckHost(HWND window) : window_(window) {}
  uint32_t nowMilliseconds() override { return GetTickCount(); }
  // Takes only this window's timer messages and stops as soon as none is waiting. The limit
  // matters because a running timer can produce a new WM_TIMER while the old ones are being
  // removed.
  void removePendingTimers(int atMost) override {
    MSG message;
    for (int i = 0; i < atMost; ++i) {
      if (!PeekMessageA(&message, window_, WM_TIMER, WM_TIMER, PM_REMOVE)) break;
    }
  }
  CursorPoint cursorPosition() override { return CurrentCursor(); }

 private:
  HWND window_;
};

// ---------------------------------------------------------------------------------------
// Input method editor: the saver window takes no text input.

void DetachInputContext(HWND window) {
  // Bound at run time, so the saver also starts where the library or the function is absent. The
  // window then keeps its context and RestoreInputContext does nothing.
  gImmLibrary = LoadLibraryA("IMM32.DLL");
  if (gImmLibrary == nullptr) return;
  gAssociateContext = reinterpret_cast<AssociateContextProc>(
      reinterpret_cast<void*>(GetProcAddress(gImmLibrary, "ImmAssociateContext")));
  if (gAssociateContext != nullptr) gSavedContext = gAssociateContext(window, nullptr);
}

void RestoreInputContext(HWND window) {
  if (gAssociateContext != nullptr) gAssociateContext(window, gSavedContext);
}

// Runs after the message loop, because WM_DESTROY still calls into the library through
// gAssociateContext.
void UnloadInputLibrary() {
  gAssociateContext = nullptr;
  if (gImmLibrary != nullptr) FreeLibrary(gImmLibrary);
  gImmLibrary = nullptr;
}

// ---------------------------------------------------------------------------------------
// Windows 95/98 password

bool PasswordWanted() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  BYTE data[64] = {};
  // One byte less than the zeroed buffer is offered, so a string stored without its terminator
  // still ends in a zero before atoi reads it. A value longer than 63 bytes makes the query fail
  // and counts as no password.
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  bool wanted = false;
  if (RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, &type, data, &size) ==
      ERROR_SUCCESS) {
    if (type == REG_SZ) {
      wanted = std::atoi(reinterpret_cast<const char*>(data)) != 0;
    } else {
      // For other types a nonzero byte among the first four is enough: a DWORD of 1, stored as 01
      // 00 00 00, gives true. The size check keeps shorter values from being read past their end.
      for (DWORD i = 0; i < size && i < 4; ++i) wanted = wanted || data[i] != 0;
    }
  }
  RegCloseKey(key);
  return wanted;
}

// Loads the verifier when the user asked for a password; true when one is loaded.
bool LoadPasswordVerifier() {
  if (!gWindows9x || !PasswordWanted()) return false;
  gPasswordLibrary = LoadLibraryA("PASSWORD.CPL");
  if (gPasswordLibrary == nullptr) return false;
  gVerifyPassword = reinterpret_cast<VerifyPasswordProc>(
      reinterpret_cast<void*>(GetProcAddress(gPasswordLibrary, "VerifyScreenSavePwd")));
  // Without the function the library is let go again, so the handle and the pointer are either
  // both set or both null.
  if (gVerifyPassword == nullptr) {
    FreeLibrary(gPasswordLibrary);
    gPasswordLibrary = nullptr;
    return false;
  }
  return true;
}

// Telling the system that a saver runs turns off Ctrl+Alt+Del and Alt+Tab on Windows 95
// and 98: every way out of the process must take it back. The note is made only once the
// window exists (the program's WM_CREATE, which ends the process on a damaged package and
// in exe mode, has run by then); it is taken back when the message loop ends, and by the
// unhandled-exception filter when the process crashes.
void TellSaverEnded() {
  // The exchange lets one caller through: the first gets 1 and tells the system, a later one gets
  // 0 and returns. That makes the call harmless when no password was in use or when the crash
  // filter comes after the normal end.
  if (InterlockedExchange(&gToldSaverRunning, 0) == 0) return;
  BOOL wasRunning = FALSE;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, &wasRunning, 0);
}

LONG WINAPI TellSaverEndedOnCrash(EXCEPTION_POINTERS* exception) {
  TellSaverEnded();
  // Passes the crash on to the filter that was installed before, so its handling still takes
  // place.
  return gPreviousCrashFilter != nullptr ? gPreviousCrashFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// Called once, when the full-screen window exists.
void TellSaverRunning() {
  gPreviousCrashFilter = SetUnhandledExceptionFilter(TellSaverEndedOnCrash);
  BOOL wasRunning = FALSE;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, &wasRunning, 0);
  InterlockedExchange(&gToldSaverRunning, 1);
}

void UnloadPasswordVerifier() {
  if (gPasswordLibrary == nullptr) return;
  gVerifyPassword = nullptr;
  FreeLibrary(gPasswordLibrary);
  gPasswordLibrary = nullptr;
}

// ---------------------------------------------------------------------------------------
// The window

SaverMessage ClassifyMessage(UINT message, WPARAM wParam) {
  if (message == WM_TIMER) return SaverMessage::Timer;
  if (message == WM_PAINT) return SaverMessage::Paint;
  if (message == WM_SETTEXT) return SaverMessage::SetText;
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return SaverMessage::Keyboard;
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return SaverMessage::Mouse;
  if (message == WM_SYSCOMMAND) {
    // The system uses the low four bits of a WM_SYSCOMMAND parameter itself, so they are masked
    // off before comparing: 0xF142 becomes 0xF140, which is SC_SCREENSAVE.
    const WPARAM command = wParam & 0xFFF0;
    if (command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_SCREENSAVE) {
      return SaverMessage::SwitchCommand;
    }
  }
  return SaverMessage::Other;
}

// The class's window procedure: the library's own steps, then the program's procedure.
LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gSession == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  SaverSession& session = *gSession;

  // Routing comes first: a message that is swallowed or sent to the system reaches neither the
  // steps below nor SaverWindowProc.
  switch (session.route(ClassifyMessage(message, wParam))) {
    case SaverRoute::Swallow:
      return 0;
    case SaverRoute::ToSystem:
      return DefWindowProcA(window, message, wParam, lParam);
    case SaverRoute::ToProgram:
      break;
  }

  switch (message) {
    case WM_CREATE:
      DetachInputContext(window);
      if (session.fullScreen()) {
        session.start(CurrentCursor());
        SetCursor(nullptr);
      }
      break;
    case WM_DESTROY:
      RestoreInputContext(window);
      // Ends RunMessageLoop, which then returns this 0 as the result of the mode.
      PostQuitMessage(0);
      break;
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (!session.fullScreen() && gPreviewParent != nullptr) {
        // In the preview, help requests belong to the window that hosts it. Its answer is returned
        // and the program's procedure does not see the message.
        return SendMessageA(gPreviewParent, message, wParam, lParam);
      }
      break;
    case WM_TIMER:
      // Gives up the rest of the time slice to other ready threads before the program handles the
      // timer.
      Sleep(0);
      break;
    case WM_PAINT:
      if (session.fullScreen()) SetCursor(nullptr);
      break;
    default:
      break;
  }
  return SaverWindowProc(window, message, wParam, lParam);
}

bool RegisterSaverClass() {
  WNDCLASSA saverClass{};
  saverClass.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  saverClass.lpfnWndProc = LibraryWindowProc;
  saverClass.hInstance = gInstance;
  saverClass.hIcon = LoadIconA(gInstance, MAKEINTRESOURCEA(kSaverIconId));
  // With no class cursor the system does not bring one back when the mouse moves, so a cursor
  // hidden with SetCursor(nullptr) stays hidden.
  saverClass.hCursor = nullptr;
  saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  saverClass.lpszClassName = kSaverClassName;
  return RegisterClassA(&saverClass) != 0;
}

int RunMessageLoop() {
  MSG message{};
  BOOL got;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
    // GetMessageA answers -1 on an error, which a plain test for nonzero would take for a message
    // and dispatch.
    if (got == -1) return kInvalidModeResult;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

// ---------------------------------------------------------------------------------------
// The modes

int RunFullScreen() {
  // A full-screen saver that is already up is brought to the front, and this process ends with 0
  // instead of opening a second window.
  HWND running = FindWindowA(kSaverClassName, kFullScreenTitle);
  if (running != nullptr) {
    SetForegroundWindow(running);
    return 0;
  }
  if (!RegisterSaverClass()) return kInvalidModeResult;

  const bool password = LoadPasswordVerifier();
  SaverSession session(true, password ? &gVerifier : nullptr);
  gSession = &session;

  RECT screen{};
  HDC screenDc = GetDC(nullptr);
  // The box need not start at 0,0, so the window takes its corner from it and its size from the
  // differences: left -1280 and right 1920 give a width of 3200.
  GetClipBox(screenDc, &screen);
  ReleaseDC(nullptr, screenDc);

  HWND window = CreateWindowExA(WS_EX_TOPMOST, kSaverClassName, kFullScreenTitle,
                                WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                screen.left, screen.top, screen.right - screen.left,
                                screen.bottom - screen.top, nullptr, nullptr, gInstance,
                                nullptr);
  int result = kInvalidModeResult;
  if (window != nullptr) {
    // Must be set before the loop runs: input posts WM_CLOSE, and the loop is what delivers it to
    // requestClose, where the verifier may be needed.
    gVerifier.window = window;
    if (password) TellSaverRunning();
    SetForegroundWindow(window);
    result = RunMessageLoop();
  }
  // The clean-up also runs when no window could be made; each step does nothing if its counterpart
  // never happened.
  TellSaverEnded();
  UnloadPasswordVerifier();
  UnloadInputLibrary();
  gSession = nullptr;
  return result;
}

int RunPreview(HWND parent) {
  if (!IsWindow(parent)) return kInvalidModeResult;
  if (!RegisterSaverClass()) return kInvalidModeResult;

  SaverSession session(false, nullptr);
  gSession = &session;
  gPreviewParent = parent;

  RECT client{};
  GetClientRect(parent, &client);
  // A client rectangle starts at 0,0, so right and bottom are the width and height. As a child,
  // the window is destroyed with its parent, and the WM_DESTROY that follows ends the loop and the
  // process.
  HWND window = CreateWindowExA(0, kSaverClassName, kPreviewTitle,
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                                client.bottom, parent, nullptr, gInstance, nullptr);
  const int result = window != nullptr ? RunMessageLoop() : kInvalidModeResult;
  UnloadInputLibrary();
  gSession = nullptr;
  gPreviewParent = nullptr;
  return result;
}

int RunConfiguration(const SaverCommand& command) {
  HWND owner = nullptr;
  if (command.ownedDialog) {
    HWND given = reinterpret_cast<HWND>(command.window);
    // A missing or dead window handle falls back to the foreground window. Without ownedDialog the
    // owner stays null and the dialog disables no other window.
    owner = command.hasWindow && IsWindow(given) ? given : GetForegroundWindow();
  }
  if (!RegisterDialogClasses(gInstance)) return kInvalidModeResult;
  return static_cast<int>(DialogBoxParamA(gInstance, MAKEINTRESOURCEA(kConfigureDialogId), owner,
                                          ConfigureDialogProc, 0));
}

int RunChangePassword(const SaverCommand& command) {
  if (!gWindows9x) return kInvalidModeResult;
  HWND owner = reinterpret_cast<HWND>(command.window);
  if (!IsWindow(owner)) owner = GetForegroundWindow();
  HMODULE mpr = LoadLibraryA("MPR.DLL");
  if (mpr == nullptr) return kInvalidModeResult;
  auto change = reinterpret_cast<ChangePasswordProc>(
      reinterpret_cast<void*>(GetProcAddress(mpr, "PwdChangePasswordA")));
  int result = kInvalidModeResult;
  if (change != nullptr) {
    // The function's own answer is not used: a result of 0 means that it was called, not that the
    // password was changed.
    change("SCRSAVE", owner, 0, nullptr);
    result = 0;
  }
  FreeLibrary(mpr);
  return result;
}

}  // namespace

// Input does not close the window directly. It posts WM_CLOSE, which comes back here for
// requestClose to decide, and only then does DefWindowProcA destroy the window.
LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SaverSession* session = gSession;

  // Tested before the session, so the preview answers too. A nonzero answer cancels AutoPlay,
  // which happens only while a password verifier is loaded; the saver is asked to close in either
  // case.
  if (gWindows9x && gQueryCancelAutoPlay != 0 && message == gQueryCancelAutoPlay) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return session != nullptr && session->passwordLoaded() ? 1 : 0;
  }
  if (session == nullptr || !session->fullScreen()) {
    return DefWindowProcA(window, message, wParam, lParam);
  }

  SaverInputEvent event;
  switch (message) {
    case WM_CLOSE: {
      WindowCheckHost host(window);
      // Returning 0 keeps the window open; leaving the switch instead lets DefWindowProcA destroy
      // it.
      if (!session->requestClose(host)) return 0;
      break;
    }
    case WM_SETCURSOR:
      // TRUE stops further cursor handling, so the cursor stays hidden. During a password check
      // the default handling shows it again.
      if (!session->checking()) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_SHOWWINDOW:
      if (wParam) SetCursor(nullptr);
      break;
    case WM_KEYDOWN: event.kind = SaverInput::KeyDown; break;
    case WM_SYSKEYDOWN: event.kind = SaverInput::SysKeyDown; break;
    case WM_LBUTTONDOWN: event.kind = SaverInput::LeftButtonDown; break;
    case WM_RBUTTONDOWN: event.kind = SaverInput::RightButtonDown; break;
    case WM_MBUTTONDOWN: event.kind = SaverInput::MiddleButtonDown; break;
    case WM_POWERBROADCAST: event.kind = SaverInput::PowerBroadcast; break;
    case WM_ACTIVATEAPP:
      event.kind = SaverInput::ActivateApp;
      event.flag = wParam != FALSE;
      break;
    case WM_POWER:
      event.kind = SaverInput::Power;
      event.code = static_cast<int32_t>(wParam);
      break;
    case WM_MOUSEMOVE: {
      // These macros keep the sign, as coordinates can be negative with several monitors; LOWORD
      // would turn -5 into 65531.
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // The session was started with a screen position from GetCursorPos, so moves are converted
      // from client to screen coordinates to be comparable.
      ClientToScreen(window, &point);
      event.kind = SaverInput::MouseMove;
      event.cursor = ToPoint(point);
      break;
    }
    default:
      break;
  }
  if (event.kind != SaverInput::Other && session->closesOn(event)) {
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kaleidra

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace kaleidra;
  gInstance = instance;
  gWindows9x = RunsOnWindows9x();
  // The system gives the same number to every program that registers this string, so it matches
  // the message the shell sends.
  if (gWindows9x) gQueryCancelAutoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");

  const SaverCommand command = platform::ParseSaverCommandLine(GetCommandLineA());
  switch (command.mode) {
    case SaverMode::Configure: return RunConfiguration(command);
    case SaverMode::FullScreen: return RunFullScreen();
    case SaverMode::Preview: return RunPreview(reinterpret_cast<HWND>(command.window));
    case SaverMode::ChangePassword: return RunChangePassword(command);
    case SaverMode::Invalid: break;
  }
  return kInvalidModeResult;
}
