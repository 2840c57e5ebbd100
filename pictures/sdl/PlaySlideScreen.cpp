/*
 * Shows the next picture in an SDL window. ShowNextPictureOn builds a screen for a single step and
 * RunSlideStep drives it: loadPicture reads the BMP file into dib_, compose paints it over the
 * background in frame_, and present copies the frame to the window, at once or through a
 * transition. Each stage uses what the one before left in these members, until releasePicture
 * empties them.
 */
#include "pictures/sdl/PlaySlideScreen.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Package.h"
#include "pictures/Dib.h"
#include "pictures/FramePainter.h"
#include "pictures/SlideStep.h"
#include "pictures/Transitions.h"

namespace kaleidra {

namespace {

class StdioDibFile final : public DibFile {
 public:
  explicit StdioDibFile(std::FILE* file) : file_(file) {}
  int32_t read(void* buffer, uint32_t count) override {
    size_t got = std::fread(buffer, 1, count, file_);
    // -1 only when an error left nothing read; the end of the file gives 0, and a partial read
    // gives its byte count.
    return got == 0 && std::ferror(file_) ? -1 : static_cast<int32_t>(got);
  }
  void seek(uint32_t offset) override { std::fseek(file_, static_cast<long>(offset), SEEK_SET); }

 private:
  std::FILE* file_;
};

class MemoryDibBlock final : public DibBlock {
 public:
  bool allocate(uint32_t bytes) override {
    // The vector throws when memory runs out, so false is never returned.
    bytes_.assign(bytes, 0);
    return true;
  }
  bool resize(uint32_t bytes) override {
    bytes_.resize(bytes);
    return true;
  }
  // The pointer holds only until the next allocate or resize, which may move the bytes.
  uint8_t* lock() override { return bytes_.data(); }
  void unlock() override {}
  void release() override { bytes_.clear(); }
  const DibHeader* dib() const { return reinterpret_cast<const DibHeader*>(bytes_.data()); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
};

// The effects copy from the finished frame into what the window shows; what they copied
// reaches the screen at each pause and at the end.
class WindowCanvas final : public TransitionCanvas {
 public:
  WindowCanvas(const Frame& frame, PlayWindow& window) : frame_(frame), window_(window) {}
  void copy(int32_t x, int32_t y, int32_t width, int32_t height) override {
    window_.copyFrom(frame_, x, y, width, height);
  }
  void pause(int milliseconds) override {
    // Presented before the delay, so the copies made so far are visible while it lasts.
    window_.present();
    SDL_Delay(static_cast<Uint32>(milliseconds));
  }

 private:
  const Frame& frame_;
  PlayWindow& window_;
};

class PlaySlideScreen final : public SlideScreen {
 public:
  explicit PlaySlideScreen(PlayWindow& window) : window_(window) {}

  Rect beginStep() override { return window_.client(); }
  void hideCursor() override { SDL_ShowCursor(SDL_DISABLE); }
  void beep() override {}

  bool loadPicture(const char* bmpPath, int32_t& width, int32_t& height) override {
    std::FILE* file = std::fopen(bmpPath, "rb");
    if (!file) return false;
    StdioDibFile source(file);
    bool read = ReadDib(source, dib_);
    // Closed before the result is tested, so both outcomes close it and RunSlideStep can then
    // delete the file.
    std::fclose(file);
    if (!read) return false;
    width = DibGetWidth(dib_.dib());
    height = DibGetHeight(dib_.dib());
    return true;
  }

  // This answer makes ShowPicture skip makePalette.
  bool isPaletteDevice() override { return false; }
  void makePalette() override {}

  void compose(const Rect& client, const Rect& destination, const Rect& source) override {
    frame_.resize(client.right, client.bottom);
    FillFrame(frame_, client, gPackage.backgroundColour);
    PaintDib(frame_, destination, dib_.dib(), source);
  }

  void present(const Rect& client, bool useEffects) override {
    if (useEffects) {
      WindowCanvas canvas(frame_, window_);
      PlayTransition(canvas, client);
    } else {
      window_.copyFrom(frame_, 0, 0, client.right, client.bottom);
    }
    window_.present();
  }

  void releasePicture() override {
    // Only the pixels go; width and height keep their old values until the next compose.
    frame_.pixels.clear();
    dib_.release();
  }

  void endStep() override {}

 private:
  PlayWindow& window_;
  MemoryDibBlock dib_;
  Frame frame_;
};

}  // namespace

void ShowNextPictureOn(PlayWindow& window) {
  window.resized();
  PlaySlideScreen screen(window);
  RunSlideStep(screen, PackageSlideFiles());
}

}  // namespace kaleidra
