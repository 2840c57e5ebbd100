#pragma once
// The slide step's screen for the players that compose in memory (the Linux player and
// the studio's preview): the BMP file read into a DIB in memory, no palette, the frame
// filled with the background colour and the DIB painted into it by FramePainter. Where
// the finished frame goes (a window, a canvas) is the player's: beginStep, present and
// the rest stay to the derived screen.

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

class FrameSlideScreen : public SlideScreen {
 public:
  bool loadPicture(const char* bmpPath, int32_t& width, int32_t& height) override;
  bool isPaletteDevice() override { return false; }
  void makePalette() override {}
  // The frame covers the client rectangle from (0, 0): the background, then the DIB.
  void compose(const Rect& client, const Rect& destination, const Rect& source) override;
  void releasePicture() override;

 protected:
  const Frame& frame() const { return frame_; }

 private:
  MemoryDibBlock dib_;
  Frame frame_;
};

}  // namespace kaleidra
