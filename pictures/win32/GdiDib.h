#pragma once
// The picture's DIB in movable global memory, and the GDI operations on it: loading a BMP
// file, the palette for 256-colour displays, painting a rectangle of it unscaled or
// stretched, and the background fill of the frame.

#include <windows.h>

#include "platform/File.h"

namespace kaleidra {

// A movable global memory block holding a packed DIB: BITMAPINFOHEADER, colour table,
// bottom-up pixel rows. Owned by whoever loaded it; released with FreeDib.
using DibHandle = HGLOBAL;

// Reads a BMP file (wait cursor meanwhile); none when it cannot be read.
DibHandle LoadDibFile(const char* path);

// The reading itself, on an open file.
DibHandle ReadDibFromFile(platform::InputFile& file);

void FreeDib(DibHandle dib);

// SIZEPALETTE when the device has a palette, otherwise NUMCOLORS.
int SystemPaletteSize(HDC dc);

// A logical palette copying the current system palette; none when it cannot be made.
HPALETTE MakeSystemPalette();

// Copies `source` of the DIB into `destination` on `dc`: SetDIBitsToDevice when the two
// have the same size, StretchDIBits (COLORONCOLOR) otherwise. The palette, when passed,
// is selected as the foreground palette for the call. Answers the GDI call's scan lines,
// 0 without a DIB.
int PaintDibRect(HDC dc, const RECT& destination, DibHandle dib, const RECT& source, HPALETTE palette);

// Fills `rect` with the package's background colour (black when no brush can be made).
void FillBackground(HDC dc, const RECT& rect);

}  // namespace kaleidra
