#pragma once
// The slide step's screen for the players that compose in memory (the Linux player and
// the studio's preview): the BMP file read into a DIB in memory, no palette, the frame
// filled with the background colour and the DIB painted into it by FramePainter, then
// copied into what a FrameWindow shows (the SDL window, the page's canvas) in one copy or
// through a transition effect, whose pauses present what it copied.

#include <cstdint>
#include <vector>

#include "pictures/Dib.h"
#include "pictures/FramePainter.h"
#include "pictures/SlideStep.h"

namespace kaleidra {

// A DIB's block as plain memory; locking is free.
class MemoryDibBlock final : public DibBlock {
 public:
  bool allocate(uint32_t bytes) override;
  bool resize(uint32_t bytes) override;
  uint8_t* lock() override { return bytes_.data(); }
  void unlock() override {}
  void release() override { bytes_.clear(); }
  const DibHeader* dib() const { return reinterpret_cast<const DibHeader*>(bytes_.data()); }

 private:
  std::vector<uint8_t> bytes_;
};

// What shows the frame: what it shows is a frame of its own, into which copyFrom copies.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  // The client rectangle, (0, 0) to the window's size.
  virtual Rect client() const = 0;
  // Copies a rectangle of `frame` into what the window shows (clipped to both).
  virtual void copyFrom(const Frame& frame, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // Puts what changed since the last presentation on the screen.
  virtual void present() = 0;
  // An effect's pause: presents, then waits.
  virtual void pause(int milliseconds) = 0;
  virtual void hideCursor() = 0;
};

class FrameSlideScreen final : public SlideScreen {
 public:
  explicit FrameSlideScreen(FrameWindow& window) : window_(window) {}

  Rect beginStep() override { return window_.client(); }
  void hideCursor() override { window_.hideCursor(); }
  void beep() override {}
  bool loadPicture(const char* bmpPath, int32_t& width, int32_t& height) override;
  bool isPaletteDevice() override { return false; }
  void makePalette() override {}
  // The frame covers the client rectangle from (0, 0): the background, then the DIB.
  void compose(const Rect& client, const Rect& destination, const Rect& source) override;
  void present(const Rect& client, bool useEffects) override;
  void releasePicture() override;
  void endStep() override {}

 private:
  FrameWindow& window_;
  MemoryDibBlock dib_;
  Frame frame_;
};

// One slide step on the window, through the same order of work as the Windows player.
void ShowNextPictureIn(FrameWindow& window);

}  // namespace kaleidra
