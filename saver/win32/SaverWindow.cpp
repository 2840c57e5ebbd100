// The saver window's procedure: it hands WM_CREATE, WM_PAINT, WM_TIMER and WM_DESTROY to
// the scheduler and ends every message in the library's default handling.

#include <windows.h>

#include "core/Scheduler.h"
#include "saver/win32/SaverPlayers.h"
#include "platform/win32/scrnsave/ScreenSaver.h"

namespace kaleidra {

namespace {

// One saver window per process; these live as long as the process.
WindowTimers gTimers;
WindowPlayers gPlayers;
SaverScheduler gScheduler(gTimers, gPlayers);

}  // namespace

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      gTimers.attach(window);
      gPlayers.attach(window);
      gScheduler.create();
      break;
    case WM_PAINT:
      gScheduler.paint();
      break;
    case WM_TIMER:
      gScheduler.tick(static_cast<unsigned>(wParam));
      break;
    case WM_DESTROY:
      gScheduler.destroy();
      break;
    default:
      break;
  }
  return DefScreenSaverProc(window, message, wParam, lParam);
}

// The settings dialog uses standard controls only.
BOOL RegisterDialogClasses(HINSTANCE) { return TRUE; }

}  // namespace kaleidra
