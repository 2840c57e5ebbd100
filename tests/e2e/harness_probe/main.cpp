// The harness's own test program. Each subcommand does one thing whose outcome the
// harness must be able to see:
//   exit N                      ends with exit code N (signed)
//   msgbox CAPTION TEXT         shows an OK message box, then exits with its result
//   tone RATE CHANNELS FRAMES   plays FRAMES frames of a known 16-bit pattern
//                               (sample of frame i, channel c: (i * 97 + c * 1000) mod 65536
//                               as signed); exit 4 when there is no wave device
//   window R G B                a 200 x 100 popup at (10, 10) filled with that colour,
//                               until it is closed or a key is pressed
//   preview /p HWND             a green child window filling the client area of HWND,
//                               until the parent goes; exits with code 7
//   track                       a full-screen popup that prints "move X Y" (screen
//                               coordinates) for every WM_MOUSEMOVE, until a key is pressed
//   dialog                      a dialog "Probe dialog" with an edit (101), a check box
//                               (102), a combo box (103: one, two, three), OK and Cancel;
//                               OK prints "edit=TEXT check=N combo=N" and exits 1,
//                               Cancel exits 2

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Tone(int rate, int channels, int frames) {
  if (waveOutGetNumDevs() == 0) return 4;
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = (WORD)channels;
  format.nSamplesPerSec = (DWORD)rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = (WORD)(channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT device;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, (DWORD_PTR)done, 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR)
    return 5;
  std::vector<short> samples((size_t)frames * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[(size_t)i * channels + c] = (short)(unsigned short)((i * 97 + c * 1000) & 0xFFFF);
  WAVEHDR header = {};
  header.lpData = (LPSTR)samples.data();
  header.dwBufferLength = (DWORD)(samples.size() * sizeof(short));
  waveOutPrepareHeader(device, &header, sizeof header);
  waveOutWrite(device, &header, sizeof header);
  while (!(header.dwFlags & WHDR_DONE)) WaitForSingleObject(done, 100);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  CloseHandle(done);
  return 0;
}

COLORREF gColour;
bool gTrack = false;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      HBRUSH brush = CreateSolidBrush(gColour);
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(dc, &rect, brush);
      DeleteObject(brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (gTrack) {
        POINT point = {(short)LOWORD(lparam), (short)HIWORD(lparam)};
        ClientToScreen(window, &point);
        std::printf("move %ld %ld\n", (long)point.x, (long)point.y);
        std::fflush(stdout);
      }
      return 0;
    case WM_KEYDOWN:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

int Window(int r, int g, int b, HWND parent = nullptr) {
  gColour = RGB(r, g, b);
  WNDCLASSA cls = {};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  cls.lpszClassName = "HarnessProbeWindow";
  RegisterClassA(&cls);
  HWND window;
  if (parent) {
    RECT rect;
    GetClientRect(parent, &rect);
    window = CreateWindowExA(0, cls.lpszClassName, "Harness probe preview", WS_CHILD | WS_VISIBLE,
                             0, 0, rect.right, rect.bottom, parent, nullptr, cls.hInstance, nullptr);
  } else if (gTrack) {
    window = CreateWindowExA(WS_EX_TOPMOST, cls.lpszClassName, "Harness probe tracking",
                             WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                             GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, cls.hInstance,
                             nullptr);
  } else {
    window = CreateWindowExA(WS_EX_TOPMOST, cls.lpszClassName, "Harness probe",
                             WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                             cls.hInstance, nullptr);
  }
  if (!window) return 5;
  SetForegroundWindow(window);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return parent ? 7 : 0;
}

// An in-memory dialog template: header, then DWORD-aligned item templates.
class DialogTemplate {
 public:
  DialogTemplate(const char* title, short cx, short cy) {
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    Dword(0);
    countAt_ = words_.size();
    Word(0);
    Word(10), Word(10), Word((WORD)cx), Word((WORD)cy);
    Word(0), Word(0);  // no menu, the standard class
    Text(title);
    Word(8);
    Text("MS Shell Dlg");
  }
  void Item(WORD atom, WORD id, DWORD style, const char* text, short x, short y, short cx,
            short cy) {
    if (words_.size() % 2) Word(0);
    Dword(WS_CHILD | WS_VISIBLE | style);
    Dword(0);
    Word((WORD)x), Word((WORD)y), Word((WORD)cx), Word((WORD)cy), Word(id);
    Word(0xFFFF), Word(atom);
    Text(text);
    Word(0);
    ++words_[countAt_];
  }
  const DLGTEMPLATE* Get() const { return (const DLGTEMPLATE*)words_.data(); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
  void Text(const char* text) {
    while (*text) Word((WORD)(unsigned char)*text++);
    Word(0);
  }
  std::vector<WORD> words_;
  size_t countAt_ = 0;
};

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char* item : {"one", "two", "three"})
      SendDlgItemMessageA(dialog, 103, CB_ADDSTRING, 0, (LPARAM)item);
    SendDlgItemMessageA(dialog, 103, CB_SETCURSEL, 0, 0);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
    char text[256];
    GetDlgItemTextA(dialog, 101, text, sizeof text);
    std::printf("edit=%s check=%d combo=%d\n", text, (int)IsDlgButtonChecked(dialog, 102),
                (int)SendDlgItemMessageA(dialog, 103, CB_GETCURSEL, 0, 0));
    std::fflush(stdout);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, 2);
    return TRUE;
  }
  return FALSE;
}

int Dialog() {
  DialogTemplate dialog("Probe dialog", 160, 90);
  dialog.Item(0x0081, 101, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, "start", 10, 10, 140, 12);
  dialog.Item(0x0080, 102, BS_AUTOCHECKBOX | WS_TABSTOP, "&Tick me", 10, 28, 140, 10);
  dialog.Item(0x0085, 103, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 10, 42, 140, 60);
  dialog.Item(0x0080, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 30, 70, 45, 14);
  dialog.Item(0x0080, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 85, 70, 45, 14);
  return (int)DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.Get(), nullptr,
                                      DialogProc, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return (int)std::strtol(argv[2], nullptr, 0);
  if (argc >= 4 && std::strcmp(argv[1], "msgbox") == 0)
    return MessageBoxA(nullptr, argv[3], argv[2], MB_OK);
  if (argc >= 5 && std::strcmp(argv[1], "tone") == 0)
    return Tone(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 5 && std::strcmp(argv[1], "window") == 0)
    return Window(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 4 && std::strcmp(argv[1], "preview") == 0 && std::strcmp(argv[2], "/p") == 0)
    return Window(0, 255, 0, (HWND)(INT_PTR)std::strtoll(argv[3], nullptr, 10));
  if (argc >= 2 && std::strcmp(argv[1], "dialog") == 0) return Dialog();
  if (argc >= 2 && std::strcmp(argv[1], "track") == 0) {
    gTrack = true;
    return Window(0, 0, 0);
  }
  std::fprintf(stderr, "usage: harness_probe exit N | msgbox CAPTION TEXT | tone RATE CHANNELS FRAMES | window R G B | preview /p HWND | dialog | track\n");
  return 2;
}
