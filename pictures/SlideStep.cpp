#include "pictures/SlideStep.h"

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/JpegToBmp.h"
#include "pictures/Placement.h"

namespace kaleidra {

namespace {

class PackageFiles : public SlideFiles {
 public:
  bool makeTempFile(const char* prefix, char (&path)[platform::kMaxPath]) override {
    return platform::MakeTempFile(prefix, path);
  }
  bool extract(int32_t start, int32_t end, const char* path) override { return ExtractRange(start, end, path); }
  int convert(const char* jpegPath, const char* bmpPath) override {
    return ConvertJpegToBmp(jpegPath, bmpPath, nullptr, 0);
  }
  void deleteFile(const char* path) override { platform::DeleteTempFile(path); }
};

// Everything between making and deleting the temporary files: the next picture extracted,
// converted, loaded, placed over the background and presented.
void ShowPicture(SlideScreen& screen, SlideFiles& files, const Rect& client, const char* jpegPath,
                 const char* bmpPath) {
  if (PictureList.count() == 0) return;
  const PackageRecord* record = PictureList.advance();

  // An empty JPEG file would only fail to convert; the previous picture stays.
  if (!files.extract(record->value, record->endOffset, jpegPath)) {
    screen.beep();
    return;
  }
  // A conversion that libjpeg gave up leaves a partial BMP file, not to be shown.
  if (files.convert(jpegPath, bmpPath) == kJpegDecodeFailed) return;

  int32_t width = 0, height = 0;
  if (!screen.loadPicture(bmpPath, width, height)) return;
  const Rect source{0, 0, width, height};
  Rect destination;
  PlacePicture(client, source, destination);

  if (screen.isPaletteDevice()) screen.makePalette();
  screen.compose(client, destination, source);
  screen.present(client, gSettings.UseEff != 0);
  screen.releasePicture();
}

}  // namespace

SlideFiles& PackageSlideFiles() {
  static PackageFiles files;
  return files;
}

void RunSlideStep(SlideScreen& screen, SlideFiles& files) {
  const Rect client = screen.beginStep();
  if (client.width() > kCursorHidingWidth) screen.hideCursor();

  char bmpPath[platform::kMaxPath] = {};
  char jpegPath[platform::kMaxPath] = {};
  const bool bmpMade = files.makeTempFile("SSB", bmpPath);
  const bool jpegMade = files.makeTempFile("SSJ", jpegPath);

  // Without both files there is nowhere to put the picture; the step shows nothing.
  if (bmpMade && jpegMade) ShowPicture(screen, files, client, jpegPath, bmpPath);

  if (bmpMade) files.deleteFile(bmpPath);
  if (jpegMade) files.deleteFile(jpegPath);
  screen.endStep();
}

}  // namespace kaleidra
