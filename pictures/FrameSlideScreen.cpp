#include "pictures/FrameSlideScreen.h"

#include <cstdio>

#include "core/Package.h"

namespace kaleidra {

namespace {

class StdioDibFile final : public DibFile {
 public:
  explicit StdioDibFile(std::FILE* file) : file_(file) {}
  int32_t read(void* buffer, uint32_t count) override {
    size_t got = std::fread(buffer, 1, count, file_);
    return got == 0 && std::ferror(file_) ? -1 : static_cast<int32_t>(got);
  }
  void seek(uint32_t offset) override { std::fseek(file_, static_cast<long>(offset), SEEK_SET); }

 private:
  std::FILE* file_;
};

}  // namespace

bool MemoryDibBlock::allocate(uint32_t bytes) {
  bytes_.assign(bytes, 0);
  return true;
}

bool MemoryDibBlock::resize(uint32_t bytes) {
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
  frame_.resize(client.right, client.bottom);
  FillFrame(frame_, client, gPackage.backgroundColour);
  PaintDib(frame_, destination, dib_.dib(), source);
}

void FrameSlideScreen::releasePicture() {
  frame_.pixels.clear();
  dib_.release();
}

}  // namespace kaleidra
