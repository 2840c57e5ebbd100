// Where the picture goes: kept at its size and centred or cut off, or scaled to fit.

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "pictures/Placement.h"

namespace kaleidra {
namespace {

// Unscaled, each axis is centred by itself with halves dropped, (1024 - 801) / 2 = 111, and starts
// at 0 when the picture is larger. Scaled, the tighter axis fills the client: 7 x 3 gives a height
// of 1024 * 3 / 7 = 438 and a top of (768 - 438) / 2 = 165.
TEST(PlacePicture, EveryCaseOfThePlacementRule) {
  struct Case {
    bool resize;
    int32_t cw, ch, sw, sh;
    Rect expected;
  } cases[] = {
      {false, 1024, 768, 800, 600, {112, 84, 912, 684}},
      {false, 1024, 768, 801, 601, {111, 83, 912, 684}},
      {false, 1024, 768, 1280, 1024, {0, 0, 1280, 1024}},
      {false, 1024, 768, 2000, 500, {0, 134, 2000, 634}},
      {false, 1024, 768, 1024, 768, {0, 0, 1024, 768}},
      {false, 152, 112, 300, 200, {0, 0, 300, 200}},
      {true, 1024, 768, 640, 480, {0, 0, 1024, 768}},
      {true, 1024, 768, 1000, 1000, {128, 0, 896, 768}},
      {true, 1024, 768, 1024, 768, {0, 0, 1024, 768}},
      {true, 1024, 768, 7, 3, {0, 165, 1024, 603}},
      {true, 152, 112, 300, 200, {0, 5, 152, 106}},
      {true, 1024, 768, 2000, 500, {0, 256, 1024, 512}},
  };
  for (const Case& c : cases) {
    const Rect client{0, 0, c.cw, c.ch};
    const Rect source{0, 0, c.sw, c.sh};
    EXPECT_EQ(PlacePicture(client, source, c.resize), c.expected)
        << c.resize << " " << c.cw << "x" << c.ch << " " << c.sw << "x" << c.sh;

    // This overload takes no flag, so the global setting must lead it to the same rectangle.
    gSettings.Resize = c.resize ? 7 : 0;  // any nonzero value is on
    Rect destination;
    PlacePicture(client, source, destination);
    EXPECT_EQ(destination, c.expected);
  }
  // The setting is global and would otherwise carry over into later tests.
  gSettings.Resize = 0;
}

}  // namespace
}  // namespace kaleidra
