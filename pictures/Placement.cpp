/*
 * Computes the picture's destination rectangle by plain integer arithmetic, or by one common scale
 * factor when resizing. The overload without the flag reads gSettings.Resize and hands over to the
 * other.
 */
#include "pictures/Placement.h"

#include "core/Settings.h"

namespace kaleidra {

Rect PlacePicture(const Rect& client, const Rect& source, bool resize) {
  const int32_t cw = client.width(), ch = client.height();
  const int32_t sw = source.width(), sh = source.height();
  Rect destination;
  if (!resize) {
    destination.left = sw < cw ? (cw - sw) / 2 : 0;
    destination.top = sh < ch ? (ch - sh) / 2 : 0;
    destination.right = destination.left + sw;
    destination.bottom = destination.top + sh;
    return destination;
  }
  // The smaller ratio wins, so neither side overflows the client: 1600 x 900 in 800 x 600 gives
  // 0.5 and 0.67, hence 800 x 450 at (0, 75).
  const double rw = static_cast<double>(cw) / sw;
  const double rh = static_cast<double>(ch) / sh;
  const double s = rw < rh ? rw : rh;
  const int32_t nw = static_cast<int32_t>(sw * s);
  const int32_t nh = static_cast<int32_t>(sh * s);
  destination.left = (cw - nw) / 2;
  destination.top = (ch - nh) / 2;
  destination.right = destination.left + nw;
  destination.bottom = destination.top + nh;
  return destination;
}

void PlacePicture(const Rect& client, const Rect& source, Rect& destination) {
  destination = PlacePicture(client, source, gSettings.Resize != 0);
}

}  // namespace kaleidra
