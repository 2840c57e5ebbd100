#pragma once
// The slide step on the saver window: puts the next packaged picture on the window as
// one finished frame (converted, loaded, placed over the background colour, then copied
// in one piece or through a transition effect). Called by the saver window on its first
// WM_PAINT and on every picture timer tick, with the timer stopped meanwhile.

#include <windows.h>

namespace kaleidra {

void ShowNextPicture(HWND window);

}  // namespace kaleidra
