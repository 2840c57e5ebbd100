/*
 * Carries out on GDI the screen operations of one slide step: take the window's context, load the
 * picture, build the whole frame off screen, show it, and release everything. ShowNextPicture
 * makes a new screen object for each call, so the handles belong to a single step. beginStep has
 * to come first because the drawing methods use its context; compose then needs the loaded
 * picture, and present the composed frame.
 */
#include "pictures/win32/GdiSlideStep.h"

#include "pictures/Dib.h"
#include "pictures/SlideStep.h"
#include "pictures/win32/GdiDib.h"
#include "pictures/win32/GdiRect.h"
#include "pictures/win32/GdiTransitions.h"

namespace kaleidra {

namespace {

// The window side of one step on GDI: the window's device context, the step's DIB and
// palette, and the off-screen frame with the bitmap it replaced.
class GdiSlideScreen : public SlideScreen {
 public:
  explicit GdiSlideScreen(HWND window) : window_(window) {}

  Rect beginStep() override {
    dc_ = GetDC(window_);
    RECT client{};
    GetClientRect(window_, &client);
    return FromRECT(client);
  }

  // ShowCursor lowers a display counter instead of setting a flag, so each call counts.
  void hideCursor() override { ShowCursor(FALSE); }
  void beep() override { MessageBeep(MB_ICONINFORMATION); }

  bool loadPicture(const char* bmpPath, int32_t& width, int32_t& height) override {
    dib_ = LoadDibFile(bmpPath);
    if (!dib_) return false;
    const auto* header = static_cast<const DibHeader*>(GlobalLock(dib_));
    // A block that cannot be locked is freed here, so failure leaves no picture behind.
    if (!header) {
      FreeDib(dib_);
      dib_ = nullptr;
      return false;
    }
    width = DibGetWidth(header);
    height = DibGetHeight(header);
    GlobalUnlock(dib_);
    return true;
  }

  bool isPaletteDevice() override { return GetDeviceCaps(dc_, SIZEPALETTE) != 0; }
  void makePalette() override { palette_ = MakeSystemPalette(); }

  void compose(const Rect& client, const Rect& destination, const Rect& source) override {
    frame_ = CreateCompatibleDC(dc_);
    // Made from the window's context because a new memory context holds a monochrome bitmap, and a
    // bitmap compatible with that would be monochrome too.
    bitmap_ = CreateCompatibleBitmap(dc_, client.right, client.bottom);
    keptBitmap_ = SelectObject(frame_, bitmap_);
    FillBackground(frame_, ToRECT(client));
    PaintDibRect(frame_, ToRECT(destination), dib_, ToRECT(source), palette_);
  }

  void present(const Rect& client, bool useEffects) override {
    if (palette_) {
      keptPalette_ = SelectPalette(dc_, palette_, TRUE);
      RealizePalette(dc_);
    }
    if (useEffects)
      PlayTransition(dc_, frame_, ToRECT(client));
    else
      BitBlt(dc_, 0, 0, client.right, client.bottom, frame_, 0, 0, SRCCOPY);
  }

  void releasePicture() override {
    // The old bitmap goes back first, since GDI does not delete one that is still selected.
    SelectObject(frame_, keptBitmap_);
    DeleteObject(bitmap_);
    if (palette_) {
      SelectPalette(dc_, keptPalette_, FALSE);
      DeleteObject(palette_);
    }
    DeleteDC(frame_);
    FreeDib(dib_);
  }

  void endStep() override { ReleaseDC(window_, dc_); }

 private:
  HWND window_;
  HDC dc_ = nullptr;
  DibHandle dib_ = nullptr;
  HPALETTE palette_ = nullptr;
  HPALETTE keptPalette_ = nullptr;
  HDC frame_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ keptBitmap_ = nullptr;
};

}  // namespace

void ShowNextPicture(HWND window) {
  GdiSlideScreen screen(window);
  RunSlideStep(screen, PackageSlideFiles());
}

}  // namespace kaleidra
