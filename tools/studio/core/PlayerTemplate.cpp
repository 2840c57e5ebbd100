/*
 * Copies the embedded table on the first call and returns that copy thereafter.
 */
#include "tools/studio/core/PlayerTemplate.h"

namespace kaleidra::studio {

const tools::Bytes& PlayerTemplate() {
  static const tools::Bytes image(kPlayerImage, kPlayerImage + kPlayerImageSize);
  return image;
}

}  // namespace kaleidra::studio
