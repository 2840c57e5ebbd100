// Times the slide step under Wine: one whole step with effects off at the window's size,
// its parts (extraction, conversion, loading, painting), and each transition effect at
// 1024 x 768 against the sum of its pauses.
//
//   slide_step_bench.exe PICTURE.jpg [REPEATS]
//
// The JPEG file itself stands in for the package file: its one picture record covers the
// whole file. Medians over REPEATS runs (default 9), in milliseconds.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/JpegToBmp.h"
#include "pictures/Rect.h"
#include "pictures/Transitions.h"
#include "pictures/win32/GdiDib.h"
#include "pictures/win32/GdiSlideStep.h"
#include "pictures/win32/GdiTransitions.h"
#include "platform/Random.h"
#include "platform/TempFile.h"

using namespace kaleidra;

namespace {

// The counter's frequency is fixed while the system runs, so it is asked for once. The arithmetic
// is in double, which keeps the fractions of a millisecond.
double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes a copy, because it sorts, and needs at least one value. An even count gives the upper of
// the two middle values: index 2 of 4.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Handles what is queued for this thread's windows and returns without waiting.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

HWND MakeWindow(int width, int height) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "KaleidraSlideBench";
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // The second call of MakeWindow finds the class already registered, and CreateWindowExA uses
  // that registration.
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "KaleidraSlideBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  // Paints the background and empties the queue now, so that neither falls into a measurement.
  UpdateWindow(window);
  Pump();
  return window;
}

// The player's own canvas, counting what the effect asks of it; without sleeping it
// shows what the copies alone cost.
class TimedCanvas : public GdiTransitionCanvas {
 public:
  TimedCanvas(HDC window, HDC frame, bool sleeps) : GdiTransitionCanvas(window, frame), sleeps_(sleeps) {}
  void copy(int32_t x, int32_t y, int32_t w, int32_t h) override {
    GdiTransitionCanvas::copy(x, y, w, h);
    ++copies;
  }
  // Adds up the pause asked for, not the time slept, so main can subtract it from the measured
  // total.
  void pause(int milliseconds) override {
    pauseTotal += milliseconds;
    if (sleeps_) GdiTransitionCanvas::pause(milliseconds);
  }
  long copies = 0;
  long pauseTotal = 0;

 private:
  bool sleeps_;
};

// Indexed by the effect number given to RunEffect, so the order must follow its numbering.
const char* kEffectNames[kEffectCount] = {"FineDissolve",   "CoarseDissolve", "MediumDissolve",
                                          "RainReveal",     "StaggeredRows",  "RippleReveal",
                                          "GrowingSquare",  "ScatteredStrips", "ClockSweep"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: slide_step_bench PICTURE.jpg [REPEATS]\n");
    return 2;
  }
  // A count of zero or below, or text that is no number, becomes 1, so Median gets at least one
  // value.
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  gPackage.file = std::fopen(argv[1], "rb");
  if (!gPackage.file) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::fseek(gPackage.file, 0, SEEK_END);
  PackageRecord record;
  record.kind = KIND_PICTURE;
  record.value = 0;
  record.endOffset = static_cast<int32_t>(std::ftell(gPackage.file));
  // The list keeps the address and not a copy, so `record` has to live as long as the steps run.
  PictureList.append(&record);
  gSettings = SaverSettings{};
  gPackage.backgroundColour = 0x00203040;

  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HWND window = MakeWindow(width, height);
  std::printf("screen %d x %d, picture %s (%ld bytes), %d repeats\n", width, height, argv[1],
              static_cast<long>(record.endOffset), repeats);

  // The whole step, as the saver window runs it.
  std::vector<double> steps;
  ShowNextPicture(window);  // warm-up: first touch of the code and the files
  for (int i = 0; i < repeats; ++i) {
    double start = Now();
    ShowNextPicture(window);
    // GDI may batch its drawing calls; the flush brings them inside the measured time.
    GdiFlush();
    steps.push_back(Now() - start);
    Pump();
  }

  // The same work in its parts.
  std::vector<double> extraction, conversion, loading, painting;
  char jpegPath[platform::kMaxPath], bmpPath[platform::kMaxPath];
  platform::MakeTempFile("SSB", bmpPath);
  platform::MakeTempFile("SSJ", jpegPath);
  HDC dc = GetDC(window);
  RECT client;
  GetClientRect(window, &client);
  for (int i = 0; i < repeats; ++i) {
    double t0 = Now();
    // The range runs from 0 to the file's size and is written over the same temporary file in each
    // run.
    ExtractRange(record.value, record.endOffset, jpegPath);
    double t1 = Now();
    ConvertJpegToBmp(jpegPath, bmpPath, nullptr, 0);
    double t2 = Now();
    DibHandle dib = LoadDibFile(bmpPath);
    double t3 = Now();
    // Locked only to read the picture's size from the header; the painting below takes the handle
    // itself.
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    RECT source{0, 0, header->biWidth, header->biHeight};
    GlobalUnlock(dib);
    RECT destination = source;  // the picture has the screen's size in this benchmark
    // The frame is put together in memory and reaches the window in the single BitBlt below.
    HDC frame = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ kept = SelectObject(frame, bitmap);
    FillBackground(frame, client);
    PaintDibRect(frame, destination, dib, source, nullptr);
    BitBlt(dc, 0, 0, client.right, client.bottom, frame, 0, 0, SRCCOPY);
    GdiFlush();
    // A bitmap cannot be deleted while it is selected into a DC, so the DC's first one goes back
    // in before that.
    SelectObject(frame, kept);
    DeleteObject(bitmap);
    DeleteDC(frame);
    FreeDib(dib);
    // Taken after the cleanup, so painting includes making and deleting the frame and freeing the
    // DIB.
    double t4 = Now();
    extraction.push_back(t1 - t0);
    conversion.push_back(t2 - t1);
    loading.push_back(t3 - t2);
    painting.push_back(t4 - t3);
  }
  platform::DeleteTempFile(bmpPath);
  platform::DeleteTempFile(jpegPath);
  ReleaseDC(window, dc);

  std::printf("slide step, effects off: %.1f ms (median)\n", Median(steps));
  std::printf("  extraction %.1f ms, conversion %.1f ms, loading %.1f ms, painting %.1f ms\n",
              Median(extraction), Median(conversion), Median(loading), Median(painting));

  // Effects at 1024 x 768: the finished frame copied onto the window by each effect.
  DestroyWindow(window);
  HWND effectWindow = MakeWindow(1024, 768);
  HDC windowDc = GetDC(effectWindow);
  HDC frame = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, 1024, 768);
  HGDIOBJ kept = SelectObject(frame, bitmap);
  RECT whole{0, 0, 1024, 768};
  FillBackground(frame, whole);
  const Rect effectClient{0, 0, 1024, 768};
  std::printf("effects at 1024 x 768 (one run each; copies alone: the same sequence without sleeping)\n");
  std::printf("  %-16s %8s %8s %8s %9s %8s\n", "effect", "copies", "pauses", "total", "alone", "added");
  for (int effect = 0; effect < kEffectCount; ++effect) {
    // The dry run makes the copies without sleeping. The same seed before both runs starts the
    // random numbers at the same place, so the two times belong to the same sequence.
    TimedCanvas dry(windowDc, frame, false);
    platform::SeedRandom(1000 + effect);
    double start = Now();
    RunEffect(effect, dry, effectClient);
    GdiFlush();
    const double copyTime = Now() - start;

    TimedCanvas timed(windowDc, frame, true);
    platform::SeedRandom(1000 + effect);
    start = Now();
    RunEffect(effect, timed, effectClient);
    GdiFlush();
    const double total = Now() - start;
    // Time beyond the pauses, as a percentage of them: 2100 ms against pauses of 2000 ms is 5.0%.
    // An effect that never pauses shows 0 instead of dividing by zero.
    const double added = timed.pauseTotal > 0 ? 100.0 * (total - timed.pauseTotal) / timed.pauseTotal : 0.0;
    std::printf("  %-16s %8ld %5ld ms %5.0f ms %6.1f ms %7.1f%%\n", kEffectNames[effect], timed.copies,
                timed.pauseTotal, total, copyTime, added);
    Pump();
  }
  SelectObject(frame, kept);
  DeleteObject(bitmap);
  DeleteDC(frame);
  // The DC is given back while its window still exists.
  ReleaseDC(effectWindow, windowDc);
  DestroyWindow(effectWindow);
  std::fclose(gPackage.file);
  return 0;
}
