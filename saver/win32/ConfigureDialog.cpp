// The settings dialog (resource 2003) of the configuration modes: it opens the package,
// shows the saver's settings, texts and link, and stores the settings on OK. Only the OK
// and Cancel buttons end it; Escape, Enter on a list and the close box do not.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "core/WebAddress.h"
#include "saver/win32/OpenPackage.h"
#include "core/win32/ShowReadme.h"
#include "platform/Registry.h"
#include "platform/win32/scrnsave/ScreenSaver.h"
#include "resources/ResourceIds.h"

namespace kaleidra {

namespace {

// The intervals the lists offer, in seconds.
constexpr int kFirstInterval = 1;
constexpr int kLastListedInterval = 59;
// The largest interval the dialog keeps as it is; anything outside 1..60 shows as 15.
constexpr int kLargestInterval = 60;
constexpr int kFallbackInterval = 15;

// Room for "%d" of 1..60 and its zero: the lists' texts have at most two digits, and OK
// reads at most three characters of them.
constexpr int kIntervalTextSize = 4;

constexpr const char* kBuilderName = "Kaleidra";
constexpr const char* kBuilderQuestion =
    "This screen saver has been created with %s .\n"
    "Create your own screen savers for fun and profit.\n"
    "Do you want to visit %s web site?";

int ClampInterval(int32_t seconds) {
  if (seconds > kLargestInterval || seconds < kFirstInterval) return kFallbackInterval;
  return seconds;
}

// Fills a list with "1" to "59" and selects `seconds`. An interval of 60, which passes
// the clamp but is not among the entries, gets an entry "60" of its own after them, so
// that the dialog shows the stored value and OK keeps it.
void FillIntervalList(HWND list, int seconds) {
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  const int last = seconds == kLargestInterval ? kLargestInterval : kLastListedInterval;
  for (int number = kFirstInterval; number <= last; ++number) {
    char text[kIntervalTextSize];
    std::snprintf(text, sizeof text, "%d", number);
    const LRESULT index = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (number == seconds) SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

// Common controls 6 drop a list as far as its count of visible entries says (30 unless
// told otherwise), not as the template's drop height does: without this the lists hang
// far below the dialog. The template's height, less the selection field and the list's
// border, gives the entries it holds.
void KeepTemplateDropHeight(HWND list) {
  RECT dropped{}, field{};
  // Its answer differs between systems (CB_OKAY is 0): the rectangle tells.
  SendMessageA(list, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  if (dropped.bottom <= dropped.top || !GetWindowRect(list, &field)) return;
  const LRESULT entryHeight = SendMessageA(list, CB_GETITEMHEIGHT, 0, 0);
  if (entryHeight <= 0) return;
  const int room = (dropped.bottom - dropped.top) - (field.bottom - field.top) - 2 * GetSystemMetrics(SM_CYBORDER);
  const int entries = room / static_cast<int>(entryHeight);
  SendMessageA(list, CB_SETMINVISIBLE, static_cast<WPARAM>(entries > 1 ? entries : 1), 0);
}

// The number a list shows; 0 when nothing is selected (the text is empty).
int32_t ReadIntervalList(HWND dialog, int id) {
  char text[kIntervalTextSize] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return std::atoi(text);
}

void SetCheck(HWND dialog, int id, int32_t setting) {
  CheckDlgButton(dialog, id, setting != 0 ? BST_CHECKED : BST_UNCHECKED);
}

int32_t ReadCheck(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

void SetTextIfPresent(HWND dialog, int id, const char* text) {
  if (HWND control = GetDlgItem(dialog, id)) SetWindowTextA(control, text);
}

void InitDialog(HWND dialog) {
  // The package and the settings; the dialog needs nothing more of the file. A damaged
  // package ends the process here, before the dialog shows, and so does exe mode.
  if (FILE* file = OpenPackage()) {
    std::fclose(file);
    gPackage.file = nullptr;
  }

  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  HICON globe = LoadIconA(instance, MAKEINTRESOURCEA(IDI_GLOBE));
  PostMessageA(GetDlgItem(dialog, IDC_LINK), BM_SETIMAGE, IMAGE_ICON,
               reinterpret_cast<LPARAM>(globe));

  // Clamped in memory only: stored if the user presses OK.
  gSettings.RedrawSpeed = ClampInterval(gSettings.RedrawSpeed);
  gSettings.SoundSpeed = ClampInterval(gSettings.SoundSpeed);

  KeepTemplateDropHeight(GetDlgItem(dialog, IDC_REDRAW_SPEED));
  KeepTemplateDropHeight(GetDlgItem(dialog, IDC_SOUND_PAUSE));
  FillIntervalList(GetDlgItem(dialog, IDC_REDRAW_SPEED), gSettings.RedrawSpeed);
  if (gPackage.soundPossible) {
    FillIntervalList(GetDlgItem(dialog, IDC_SOUND_PAUSE), gSettings.SoundSpeed);
  } else {
    EnableWindow(GetDlgItem(dialog, IDC_SOUND_PAUSE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_MUTE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_SOUND_SHUFFLE), FALSE);
  }
  if (MusicList.count() == 0) EnableWindow(GetDlgItem(dialog, IDC_MUTE_MUSIC), FALSE);

  SetCheck(dialog, IDC_RESIZE, gSettings.Resize);
  SetCheck(dialog, IDC_SHUFFLE, gSettings.Shuffle);
  SetCheck(dialog, IDC_MUTE, gSettings.Mute);
  SetCheck(dialog, IDC_MUTE_MUSIC, gSettings.MuteMusic);
  SetCheck(dialog, IDC_SOUND_SHUFFLE, gSettings.SoundShuffle);
  SetCheck(dialog, IDC_USE_EFFECTS, gSettings.UseEff);

  SetWindowTextA(dialog, gPackage.title);
  SetTextIfPresent(dialog, IDC_TITLE, gPackage.title);
  SetTextIfPresent(dialog, IDC_ABOUT_LINE1, gPackage.aboutLine1);
  SetTextIfPresent(dialog, IDC_ABOUT_LINE2, gPackage.aboutLine2);
}

// A disabled, empty pause list reads as 0, which the saver never uses: it has no sound
// timer when sound is impossible.
void TakeSettings(HWND dialog) {
  gSettings.RedrawSpeed = ReadIntervalList(dialog, IDC_REDRAW_SPEED);
  gSettings.SoundSpeed = ReadIntervalList(dialog, IDC_SOUND_PAUSE);
  gSettings.Resize = ReadCheck(dialog, IDC_RESIZE);
  gSettings.Shuffle = ReadCheck(dialog, IDC_SHUFFLE);
  gSettings.Mute = ReadCheck(dialog, IDC_MUTE);
  gSettings.MuteMusic = ReadCheck(dialog, IDC_MUTE_MUSIC);
  gSettings.SoundShuffle = ReadCheck(dialog, IDC_SOUND_SHUFFLE);
  gSettings.UseEff = ReadCheck(dialog, IDC_USE_EFFECTS);
}

void OpenWithShell(HWND dialog, const char* address) {
  ShellExecuteA(dialog, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

// The builder's own page is offered with a question first; a saver's own link opens at
// once when it is a web page's address. The shell would run a program or open a file as
// readily (a path, a bare name found beside the saver, a file: address), and the user
// clicked a globe: any other link does nothing.
void FollowLink(HWND dialog) {
  if (!gPackage.linkIsBuilderHome) {
    if (IsWebAddress(gPackage.linkAddress)) OpenWithShell(dialog, gPackage.linkAddress);
    return;
  }
  char question[256];
  std::snprintf(question, sizeof question, kBuilderQuestion, kBuilderName, kBuilderName);
  if (MessageBoxA(dialog, question, kBuilderName, MB_YESNO | MB_ICONQUESTION) == IDYES)
    OpenWithShell(dialog, BuilderHomePage);
}

}  // namespace

INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_README:
          ShowReadme();
          return FALSE;
        case IDC_LINK:
          FollowLink(dialog);
          return FALSE;
        case IDC_OK_BUTTON:
          TakeSettings(dialog);
          SaveSettings(platform::SystemRegistry());
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_CANCEL_BUTTON:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          // Among them IDOK and IDCANCEL, which Escape, Enter and the close box send.
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace kaleidra
