/*
 * Reads a BMP file into a DIB in memory, paints it over the background in an off-screen frame and
 * hands that frame to a window. loadPicture has to succeed before compose, which paints the block
 * it filled, and present copies the frame compose built. releasePicture then empties both.
 */
#include "pictures/FrameSlideScreen.h"

#include <cstdio>

#include "core/Package.h"
#include "pictures/Transitions.h"

namespace kaleidra {

namespace {

class StdioDibFile final : public DibFile {
 public:
  explicit StdioDibFile(std::FILE* file) : file_(file) {}
  int32_t read(void* buffer, uint32_t count) override {
    size_t got = std::fread(buffer, 1, count, file_);
    // A short read returns what arrived: with 10 bytes left of 40 asked for, ReadDib gets 10 and
    // refuses the file. -1 needs both no bytes and the stream's error flag.
    return got == 0 && std::ferror(file_) ? -1 : static_cast<int32_t>(got);
  }
  void seek(uint32_t offset) override { std::fseek(file_, static_cast<long>(offset), SEEK_SET); }

 private:
  std::FILE* file_;
};

// The effects copy from the finished frame into what the window shows; what they copied
// reaches the screen at each pause and at the end.
class WindowTransition final : public TransitionCanvas {
 public:
  WindowTransition(const Frame& frame, FrameWindow& window) : frame_(frame), window_(window) {}
  void copy(int32_t x, int32_t y, int32_t width, int32_t height) override {
    window_.copyFrom(frame_, x, y, width, height);
  }
  void pause(int milliseconds) override { window_.pause(milliseconds); }

 private:
  const Frame& frame_;
  FrameWindow& window_;
};

}  // namespace

bool MemoryDibBlock::allocate(uint32_t bytes) {
  bytes_.assign(bytes, 0);
  return true;
}

bool MemoryDibBlock::resize(uint32_t bytes) {
  // Growing may move the bytes, so an address from an earlier lock is stale; ReadDib locks again
  // afterwards.
  bytes_.resize(bytes);
  return true;
}

bool FrameSlideScreen::loadPicture(const char* bmpPath, int32_t& width, int32_t& height) {
  std::FILE* file = std::fopen(bmpPath, "rb");
  if (!file) return false;
  StdioDibFile source(file);
  bool read = ReadDib(source, dib_);
  std::fclose(file);
  if (!read) return false;
  width = DibGetWidth(dib_.dib());
  height = DibGetHeight(dib_.dib());
  return true;
}

void FrameSlideScreen::compose(const Rect& client, const Rect& destination, const Rect& source) {
  // The client rectangle starts at (0, 0), so right and bottom are its width and height.
  frame_.resize(client.right, client.bottom);
  FillFrame(frame_, client, gPackage.backgroundColour);
  PaintDib(frame_, destination, dib_.dib(), source);
}

void FrameSlideScreen::present(const Rect& client, bool useEffects) {
  if (useEffects) {
    WindowTransition canvas(frame_, window_);
    PlayTransition(canvas, client);
  } else {
    window_.copyFrom(frame_, 0, 0, client.right, client.bottom);
  }
  // Shows what an effect copied after its last pause, or the single full copy.
  window_.present();
}

void FrameSlideScreen::releasePicture() {
  frame_.pixels.clear();
  dib_.release();
}

void ShowNextPictureIn(FrameWindow& window) {
  FrameSlideScreen screen(window);
  RunSlideStep(screen, PackageSlideFiles());
}

}  // namespace kaleidra
