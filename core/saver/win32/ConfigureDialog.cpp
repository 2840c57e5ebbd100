// A stand-in for the settings dialog's procedure, so that the configuration modes link
// and end cleanly while the dialog itself is not built: it closes the dialog at once with
// the result 0. This file goes when the real ConfigureDialogProc arrives.

#include <windows.h>

#include "platform/win32/scrnsave/ScreenSaver.h"

namespace kaleidra {

INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace kaleidra
