#pragma once
// The window side of the slide step on the studio's preview: the frame composed in
// memory (FrameSlideScreen), the effects' copies into what the canvas shows, put on the
// canvas at each of their pauses.

#include "pictures/web/CanvasWindow.h"

namespace kaleidra {

// One slide step on the canvas, through the same order of work as the Windows player.
void ShowNextPictureOnCanvas(CanvasWindow& window);

}  // namespace kaleidra
