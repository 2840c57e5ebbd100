// The preview module's entry points, called by the worker's script (tools/studio/preview/
// preview-worker.js). The calls that may run a slide step (kp_start, kp_tick) suspend at
// every pause of an effect and return to the worker's event loop; the worker makes no
// other call into the module until such a call has finished.

#include <emscripten.h>

#include <cstdint>

#include "core/Defaults.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "saver/web/PreviewHost.h"
#include "saver/web/PreviewSession.h"

namespace kaleidra {
namespace {

class HostCanvas final : public CanvasSurface {
 public:
  void put(const uint8_t* rgba, int32_t x, int32_t y, int32_t width, int32_t height) override {
    kp_host_put(rgba, x, y, width, height);
  }
  void pause(int milliseconds) override { kp_host_pause(milliseconds); }
};

PreviewSession& Session() {
  static HostCanvas canvas;
  static PreviewSession session(canvas);
  return session;
}

}  // namespace
}  // namespace kaleidra

using kaleidra::Session;

extern "C" {

// 0 when the saver's bytes were read; otherwise a PackageStatus, whose words
// kp_status_message gives.
EMSCRIPTEN_KEEPALIVE int kp_open(const uint8_t* bytes, uint32_t length) {
  return static_cast<int>(Session().open(bytes, length));
}

EMSCRIPTEN_KEEPALIVE const char* kp_status_message(int status) {
  return kaleidra::PackageStatusMessage(static_cast<kaleidra::PackageStatus>(status));
}

EMSCRIPTEN_KEEPALIVE void kp_resize(int32_t width, int32_t height) { Session().resize(width, height); }

// 0 for a key that names none of the eight defaults.
EMSCRIPTEN_KEEPALIVE int kp_set_setting(const char* manifestKey, int32_t value) {
  return Session().settings().set(manifestKey, value) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void kp_clear_settings() { Session().settings().clear(); }

// The background as a COLORREF (0x00BBGGRR), as the package holds it.
EMSCRIPTEN_KEEPALIVE void kp_set_background(uint32_t colorref) { Session().setBackground(colorref); }

EMSCRIPTEN_KEEPALIVE uint32_t kp_background() { return kaleidra::gPackage.backgroundColour; }

EMSCRIPTEN_KEEPALIVE void kp_start(int seeded, uint32_t seed) { Session().start(seeded != 0, seed); }

EMSCRIPTEN_KEEPALIVE void kp_tick(uint32_t id) { Session().tick(id); }

EMSCRIPTEN_KEEPALIVE void kp_apply_settings() { Session().applySettings(); }

EMSCRIPTEN_KEEPALIVE void kp_close() { Session().close(); }

// The settings in force, in the order of the defaults' table (for the page to show and
// the tests to check): a pointer to eight int32 values.
EMSCRIPTEN_KEEPALIVE const int32_t* kp_settings() {
  static int32_t values[kaleidra::kDefaultCount];
  int i = 0;
  for (const kaleidra::DefaultSetting& row : kaleidra::kDefaultSettings) values[i++] = kaleidra::gSettings.*row.setting;
  return values;
}

}
