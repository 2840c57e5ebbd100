#pragma once
// The slide step's order of work, apart from the window system: make the two temporary
// files, take the next picture, extract, convert, load, place, compose, present, release,
// delete the files. The window side (device contexts, the DIB, the palette, the frame)
// and the file side are small interfaces, so the order can be checked on its own.

#include <cstdint>

#include "pictures/Rect.h"
#include "platform/TempFile.h"

namespace kaleidra {

// The window side of one step. Each object it makes is released by the step that made it.
class SlideScreen {
 public:
  virtual ~SlideScreen() = default;
  // Takes the window's device context; answers the client rectangle.
  virtual Rect beginStep() = 0;
  virtual void hideCursor() = 0;
  virtual void beep() = 0;
  // Loads the BMP file as the step's DIB; false when there is none.
  virtual bool loadPicture(const char* bmpPath, int32_t& width, int32_t& height) = 0;
  virtual bool isPaletteDevice() = 0;
  // Makes the step's palette from the system palette (possibly none).
  virtual void makePalette() = 0;
  // The off-screen frame: background colour over the client rectangle, then the DIB.
  virtual void compose(const Rect& client, const Rect& destination, const Rect& source) = 0;
  // The frame to the window: through a transition effect or in one copy.
  virtual void present(const Rect& client, bool useEffects) = 0;
  // Frees the frame, the palette and the DIB, in that order.
  virtual void releasePicture() = 0;
  // Releases the window's device context.
  virtual void endStep() = 0;
};

// The file side of one step.
class SlideFiles {
 public:
  virtual ~SlideFiles() = default;
  virtual bool makeTempFile(const char* prefix, char (&path)[platform::kMaxPath]) = 0;
  virtual bool extract(int32_t start, int32_t end, const char* path) = 0;
  virtual int convert(const char* jpegPath, const char* bmpPath) = 0;
  virtual void deleteFile(const char* path) = 0;
};

// MakeTempFile, ExtractRange over the package file, ConvertJpegToBmp, DeleteTempFile.
SlideFiles& PackageSlideFiles();

// Client widths above this hide the cursor (once more on every step).
constexpr int32_t kCursorHidingWidth = 600;

// One slide step over PictureList, the settings and the package.
void RunSlideStep(SlideScreen& screen, SlideFiles& files);

}  // namespace kaleidra
