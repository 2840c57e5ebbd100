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
  std::fprintf(stderr, "usage: harness_probe exit N | msgbox CAPTION TEXT | tone RATE CHANNELS FRAMES | window R G B | preview /p HWND\n");
  return 2;
}
