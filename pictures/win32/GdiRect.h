#pragma once
// The picture code's Rect and GDI's RECT describe rectangles the same way (left, top,
// right, bottom; right and bottom exclusive): the one conversion each way.

#include <windows.h>

#include "pictures/Rect.h"

namespace kaleidra {

inline Rect FromRECT(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
inline RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace kaleidra
