#pragma once
// The transition effects on GDI: each copy is a BitBlt from the off-screen frame to the
// same place on the window, each pause a Sleep on the window's thread.

#include <windows.h>

namespace kaleidra {

// Picks an effect other than the last one at random and plays it.
void PlayTransition(HDC window, HDC frame, const RECT& client);

}  // namespace kaleidra
