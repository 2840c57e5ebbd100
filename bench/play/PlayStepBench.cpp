// Times the Linux player's slide step: one whole step with effects off in a window of the
// given size (on the X display of $DISPLAY), the same work as the Windows player's step:
// extraction, conversion, loading, placing and painting the frame, showing it.
//
//   play_step_bench PICTURE.jpg [WIDTHxHEIGHT] [REPEATS]
//
// The JPEG file itself stands in for the package file: its one picture record covers the
// whole file. Median over REPEATS runs (default 9), in milliseconds.

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/sdl/PlaySlideScreen.h"
#include "pictures/sdl/PlayWindow.h"

using namespace kaleidra;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: play_step_bench PICTURE.jpg [WIDTHxHEIGHT] [REPEATS]\n");
    return 2;
  }
  WindowChoice choice;
  choice.width = 1920;
  choice.height = 1080;
  if (argc > 2) std::sscanf(argv[2], "%dx%d", &choice.width, &choice.height);
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 9;

  gPackage.file = std::fopen(argv[1], "rb");
  if (!gPackage.file) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::fseek(gPackage.file, 0, SEEK_END);
  PackageRecord record;
  record.kind = KIND_PICTURE;
  record.endOffset = static_cast<int32_t>(std::ftell(gPackage.file));
  PictureList.append(&record);
  gPackage.backgroundColour = 0x00203040;
  gSettings.UseEff = 0;

  PlayWindow window;
  std::string why;
  if (!window.open(choice, "bench", why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::vector<double> steps;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    ShowNextPictureOn(window);
    steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    SDL_PumpEvents();
  }
  std::sort(steps.begin(), steps.end());
  std::printf("window %d x %d, picture %s (%d bytes): slide step, effects off: %.1f ms (median of %d)\n",
              window.shown.width, window.shown.height, argv[1], record.endOffset, steps[steps.size() / 2], repeats);
  std::fclose(gPackage.file);
  return 0;
}
