// A program over the screen-saver library: its saver window has default handling only,
// and its settings dialog ends at once with the number in KALEIDRA_DIALOG_RESULT (0 when
// the variable is not set), so that a test sees the mode's result become the exit code.

#include <windows.h>

#include <cstdlib>

#include "platform/win32/scrnsave/ScreenSaver.h"

namespace kaleidra {

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefScreenSaverProc(window, message, wParam, lParam);
}

INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  char result[32] = {};
  GetEnvironmentVariableA("KALEIDRA_DIALOG_RESULT", result, sizeof result);
  EndDialog(dialog, std::strtol(result, nullptr, 10));
  return TRUE;
}

BOOL RegisterDialogClasses(HINSTANCE) { return TRUE; }

}  // namespace kaleidra
