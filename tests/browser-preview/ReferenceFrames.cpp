// The frames the host's build of the player draws for a saver, for the browser tests to
// compare the preview's canvas with: the same package, settings, screen size and seed,
// the same slide steps, their frames taken from what FramePainter's copies leave in the
// window (not from what the window puts on a canvas, which is what the browser tests). Writes, into OUT, step-N.rgba (the canvas after step N, RGBA rows)
// and frames.json: for every step the FNV-1a hash of the canvas at each of its effect's
// pauses and after it.
//
// Usage: preview_reference_frames SAVER WIDTH HEIGHT SEED STEPS OUT [key=value ...]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Package.h"
#include "core/SettingValues.h"
#include "core/Settings.h"
#include "pictures/FrameSlideScreen.h"
#include "pictures/web/CanvasWindow.h"
#include "platform/Random.h"

namespace {

using namespace kaleidra;

uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// The frame as a canvas holds it: R, G, B, 255 for each 0x00RRGGBB pixel.
std::vector<uint8_t> CanvasBytes(const Frame& frame) {
  std::vector<uint8_t> bytes;
  bytes.reserve(frame.pixels.size() * 4);
  for (uint32_t pixel : frame.pixels) {
    bytes.push_back(static_cast<uint8_t>(pixel >> 16));
    bytes.push_back(static_cast<uint8_t>(pixel >> 8));
    bytes.push_back(static_cast<uint8_t>(pixel));
    bytes.push_back(255);
  }
  return bytes;
}

// Takes no notice of what is put (the browser's canvas does that part); records the
// frame the window shows at each pause, from FramePainter's copies alone.
class RecordingCanvas final : public CanvasSurface {
 public:
  void put(const uint8_t*, int32_t, int32_t, int32_t, int32_t) override {}
  void pause(int) override { pauses.push_back(Fnv1a(CanvasBytes(window->shown()))); }

  const CanvasWindow* window = nullptr;
  std::vector<uint32_t> pauses;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s SAVER WIDTH HEIGHT SEED STEPS OUT [key=value ...]\n", argv[0]);
    return 2;
  }
  const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
  const int steps = std::atoi(argv[5]);
  const std::string out = argv[6];

  PackageStatus status = ReadPackageFile(argv[1]);
  if (status != PackageStatus::Ok) {
    std::fprintf(stderr, "%s: %s\n", argv[1], PackageStatusMessage(status));
    return 1;
  }
  SettingValues settings;
  for (int i = 7; i < argc; ++i) {
    std::string pair = argv[i];
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || !settings.set(pair.substr(0, equals).c_str(), std::atoi(pair.c_str() + equals + 1))) {
      std::fprintf(stderr, "not a default: %s\n", argv[i]);
      return 2;
    }
  }
  LoadSettings(settings);
  platform::SeedRandom(seed);

  RecordingCanvas canvas;
  CanvasWindow window(canvas);
  canvas.window = &window;
  window.resize(width, height);

  std::FILE* json = std::fopen((out + "/frames.json").c_str(), "w");
  if (json == nullptr) return 1;
  std::fprintf(json, "{\"width\": %d, \"height\": %d, \"steps\": [", width, height);
  for (int step = 1; step <= steps; ++step) {
    canvas.pauses.clear();
    ShowNextPictureIn(window);
    const std::vector<uint8_t> pixels = CanvasBytes(window.shown());
    const std::string path = out + "/step-" + std::to_string(step) + ".rgba";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(pixels.data(), 1, pixels.size(), file) != pixels.size()) return 1;
    std::fclose(file);
    std::fprintf(json, "%s{\"final\": %u, \"pauses\": [", step > 1 ? ", " : "", Fnv1a(pixels));
    for (size_t i = 0; i < canvas.pauses.size(); ++i) std::fprintf(json, "%s%u", i ? ", " : "", canvas.pauses[i]);
    std::fprintf(json, "]}");
  }
  std::fprintf(json, "]}\n");
  std::fclose(json);
  ReleasePackage();
  return 0;
}
