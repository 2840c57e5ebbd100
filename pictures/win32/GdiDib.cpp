/*
 * Loads a bitmap file into one movable global block and paints rectangles of it through GDI.
 * ReadDib works through two small adapters, one over the open file and one over the global block,
 * and the handle left in the second passes to the caller. That handle can go to PaintDibRect as
 * often as needed and ends in FreeDib. The palette and background helpers stand apart, and nothing
 * here keeps state between calls.
 */
#include "pictures/win32/GdiDib.h"

#include "core/Package.h"
#include "pictures/Dib.h"
#include "pictures/win32/GdiRect.h"
#include "platform/File.h"

namespace kaleidra {

namespace {

class OpenedFile : public DibFile {
 public:
  explicit OpenedFile(platform::InputFile& file) : file_(file) {}
  int32_t read(void* buffer, uint32_t count) override { return file_.read(buffer, count); }
  void seek(uint32_t offset) override { file_.seek(offset, platform::SeekOrigin::Begin); }

 private:
  platform::InputFile& file_;
};

class GlobalBlock : public DibBlock {
 public:
  bool allocate(uint32_t bytes) override {
    handle = GlobalAlloc(GMEM_MOVEABLE, bytes);
    return handle != nullptr;
  }
  bool resize(uint32_t bytes) override {
    // A failed GlobalReAlloc leaves the old block valid, so `handle` changes only on success and
    // the old block can still be released.
    HGLOBAL resized = GlobalReAlloc(handle, bytes, GMEM_MOVEABLE);
    if (!resized) return false;
    handle = resized;
    return true;
  }
  uint8_t* lock() override { return static_cast<uint8_t*>(GlobalLock(handle)); }
  void unlock() override { GlobalUnlock(handle); }
  void release() override {
    GlobalFree(handle);
    handle = nullptr;
  }

  // No destructor frees this, because the block must outlive the adapter once the reading has
  // succeeded.
  HGLOBAL handle = nullptr;
};

}  // namespace

DibHandle ReadDibFromFile(platform::InputFile& file) {
  OpenedFile source(file);
  GlobalBlock block;
  return ReadDib(source, block) ? block.handle : nullptr;
}

DibHandle LoadDibFile(const char* path) {
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // Opened with CreateFileA, not OpenFile: OpenFile keeps the path in a structure of 128
  // characters and refuses a longer one, and the bitmap lives in the temporary directory,
  // whose path may be long.
  std::unique_ptr<platform::InputFile> file = platform::InputFile::open(path);
  DibHandle dib = file ? ReadDibFromFile(*file) : nullptr;
  file.reset();
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  return dib;
}

void FreeDib(DibHandle dib) { GlobalFree(dib); }

int SystemPaletteSize(HDC dc) {
  int size = GetDeviceCaps(dc, SIZEPALETTE);
  return size != 0 ? size : GetDeviceCaps(dc, NUMCOLORS);
}

HPALETTE MakeSystemPalette() {
  HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  const int entries = SystemPaletteSize(screen);
  // NUMCOLORS is -1 on displays of more than 8 bits: there is no palette to copy.
  if (entries <= 0) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  // LOGPALETTE already contains one entry, so the block has room for one more than is used: 256
  // entries allocate 8 + 1024 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(LOGPALETTE) + entries * sizeof(PALETTEENTRY));
  if (!block) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  auto* logical = static_cast<LOGPALETTE*>(GlobalLock(block));
  HPALETTE palette = nullptr;
  if (logical) {
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(entries);
    GetSystemPaletteEntries(screen, 0, static_cast<UINT>(entries), logical->palPalEntry);
    // CreatePalette copies the entries, so the block can be freed whether or not it succeeds.
    palette = CreatePalette(logical);
    GlobalUnlock(block);
  }
  GlobalFree(block);
  ReleaseDC(nullptr, screen);
  return palette;
}

int PaintDibRect(HDC dc, const RECT& destination, DibHandle dib, const RECT& source, HPALETTE palette) {
  if (!dib) return 0;
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  if (!header) return 0;
  const auto* packed = reinterpret_cast<const DibHeader*>(header);
  // The header and pixel pointers lead into the locked block, so the GDI call has to finish before
  // GlobalUnlock.
  const void* pixels = DibGetPixels(packed);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(header);

  HPALETTE kept = nullptr;
  if (palette) {
    // The palette must be realized before the pixels are drawn, since their colours are matched to
    // the one in force at that moment.
    kept = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  SetStretchBltMode(dc, COLORONCOLOR);

  const DibPaintCall call = PlanDibPaint(FromRECT(destination), packed, FromRECT(source));
  int lines;
  if (call.unscaled)
    lines = SetDIBitsToDevice(dc, call.x, call.y, static_cast<DWORD>(call.width), static_cast<DWORD>(call.height),
                              call.sourceX, call.sourceY, call.startScan, call.scanLines, pixels, info,
                              DIB_RGB_COLORS);
  else
    lines = StretchDIBits(dc, call.x, call.y, call.width, call.height, call.sourceX, call.sourceY, call.sourceWidth,
                          call.sourceHeight, pixels, info, DIB_RGB_COLORS, SRCCOPY);

  GlobalUnlock(dib);
  // A palette still selected into a device context cannot be deleted, so the previous one goes
  // back before the caller regains control.
  if (palette) SelectPalette(dc, kept, FALSE);
  return lines;
}

void FillBackground(HDC dc, const RECT& rect) {
  HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(gPackage.backgroundColour));
  if (brush) {
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  } else {
    // Stock brushes belong to the system and need no DeleteObject, unlike the one made above.
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

}  // namespace kaleidra
