#pragma once
// The screen-saver library: it owns the process entry (WinMain), reads the command line,
// creates the saver window of class "WindowsScreenSaverClass" (full screen or as a
// preview child), handles input and the Windows 95/98 password, and runs the message loop.
// The program supplies the three functions declared first.

#include <windows.h>

namespace kaleidra {

// Supplied by the program.
// The saver window's procedure; every message it receives ends in DefScreenSaverProc.
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The settings dialog (resource 2003) of the configuration modes.
INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the window classes the dialog needs; FALSE abandons the dialog.
BOOL RegisterDialogClasses(HINSTANCE instance);

// Supplied by the library.
// The default handling of the saver window: input closes a full-screen saver.
LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr const char* kSaverClassName = "WindowsScreenSaverClass";
constexpr const char* kFullScreenTitle = "Screen Saver";
constexpr const char* kPreviewTitle = "Preview";
constexpr int kSaverIconId = 100;
constexpr int kConfigureDialogId = 2003;

}  // namespace kaleidra
