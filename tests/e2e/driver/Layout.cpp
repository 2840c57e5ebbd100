// A dialog's layout as a user sees it: the client area, each control's rectangle, how
// wide and tall its text is in the control's own font, a combo box's entries and dropped
// list, a button's image; and which of the system's icons a static control shows.

#include "Driver.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace e2e {

namespace {

constexpr UINT kMessageTimeoutMs = 2000;

LRESULT Ask(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                      &result);
  return (LRESULT)result;
}

std::string Text(HWND control) {
  LRESULT length = Ask(control, WM_GETTEXTLENGTH, 0, 0);
  std::string text(length + 1, '\0');
  LRESULT copied = Ask(control, WM_GETTEXT, length + 1, (LPARAM)&text[0]);
  text.resize(copied > 0 ? copied : 0);
  return text;
}

RECT ClientRectOf(HWND control, HWND dialog) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, dialog, (POINT*)&rect, 2);
  return rect;
}

// The font to measure a control's text in: the control's own when this process can read
// it (WM_GETFONT; font handles do not always cross processes), else the dialog font
// named by --font and --points at the screen's resolution. None when neither is there.
HFONT MeasuringFont(HWND control, const Args& args) {
  HFONT font = (HFONT)Ask(control, WM_GETFONT, 0, 0);
  LOGFONTA description;
  if (font && GetObjectA(font, sizeof description, &description) == sizeof description)
    return CreateFontIndirectA(&description);
  if (!args.Has("font")) return nullptr;
  HDC screen = GetDC(nullptr);
  int height = -MulDiv((int)args.Number("points", 8), GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, args.Get("font").c_str());
}

// The extent of `text` as DrawText lays it out on one line; false without a font.
bool TextExtent(HWND control, const std::string& text, const Args& args, SIZE* size) {
  HFONT font = MeasuringFont(control, args);
  if (!font) return false;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT box = {0, 0, 0, 0};
  UINT format = DT_CALCRECT | DT_SINGLELINE | DT_NOCLIP;
  LONG style = GetWindowLongA(control, GWL_STYLE);
  if (ClassName(control) == "Static" && (style & SS_NOPREFIX)) format |= DT_NOPREFIX;
  DrawTextA(dc, text.c_str(), (int)text.size(), &box, format);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  size->cx = box.right - box.left;
  size->cy = box.bottom - box.top;
  return true;
}

// The entries are read as UTF-16: Wine hands the ANSI form of CB_GETLBTEXT across
// processes cut after its first character.
std::string ComboEntries(HWND combo) {
  std::string list = "[";
  int count = (int)Ask(combo, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length);
    std::wstring wide((size_t)length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(combo, CB_GETLBTEXT, i, (LPARAM)&wide[0], SMTO_ABORTIFHUNG,
                        kMessageTimeoutMs, &copied);
    wide.resize((int)copied > 0 ? (size_t)copied : 0);
    std::string entry;
    if (!wide.empty()) {
      int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), nullptr, 0,
                                     nullptr, nullptr);
      entry.resize(size);
      WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &entry[0], size, nullptr,
                          nullptr);
    }
    if (list.size() > 1) list += ",";
    list += Quote(entry);
  }
  return list + "]";
}

Json DescribeLayoutControl(HWND dialog, HWND control, const Args& args) {
  std::string cls = ClassName(control);
  std::string text = Text(control);
  LONG style = GetWindowLongA(control, GWL_STYLE);
  Json json;
  json.Field("hwnd", (long long)(INT_PTR)control)
      .Field("id", GetDlgCtrlID(control))
      .Field("class", cls)
      .Field("text", text)
      .Field("style", (long long)(DWORD)style)
      .Rect("rect", ClientRectOf(control, dialog))
      .Field("visible", IsWindowVisible(control) != FALSE);
  const bool iconStatic = _stricmp(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON;
  SIZE extent;
  if (!iconStatic && !text.empty() && TextExtent(control, text, args, &extent))
    json.Raw("text_size", "[" + std::to_string(extent.cx) + "," + std::to_string(extent.cy) + "]");
  else
    json.Null("text_size");
  if (_stricmp(cls.c_str(), "ComboBox") == 0) {
    RECT dropped = {};
    Ask(control, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&dropped);
    MapWindowPoints(HWND_DESKTOP, dialog, (POINT*)&dropped, 2);
    json.Rect("dropped_rect", dropped).Raw("entries", ComboEntries(control));
  } else if (_stricmp(cls.c_str(), "Button") == 0) {
    json.Field("icon", Ask(control, BM_GETIMAGE, IMAGE_ICON, 0) != 0);
  } else if (iconStatic) {
    json.Field("icon", Ask(control, STM_GETICON, 0, 0) != 0);
  }
  return json;
}

// The colours of a screen rectangle, one COLORREF a pixel, rows top down.
std::vector<COLORREF> Capture(HDC source, int x, int y, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<COLORREF> pixels;
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    const DWORD* rows = (const DWORD*)bits;
    pixels.assign(rows, rows + (size_t)width * height);
    for (COLORREF& pixel : pixels) pixel &= 0xFFFFFF;
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  return pixels;
}

// `icon` drawn at `size` over the colour `background`, as Capture gives it.
std::vector<COLORREF> Render(HICON icon, int size, COLORREF background) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all = {0, 0, size, size};
  FillRect(memory, &all, brush);
  DeleteObject(brush);
  DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  std::vector<COLORREF> pixels = Capture(memory, 0, 0, size, size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace

int CommandLayout(const Args& args) {
  long long value = args.Number("hwnd", 0);
  HWND dialog = (HWND)(INT_PTR)value;
  if (!value || !IsWindow(dialog)) {
    std::fprintf(stderr, "e2e_driver: layout needs --hwnd of a window\n");
    return kExitNotFound;
  }
  RECT client;
  GetClientRect(dialog, &client);
  std::string controls = "[";
  for (HWND child : ChildWindows(dialog)) {
    if (GetParent(child) != dialog) continue;  // a combo box's own edit or list
    if (controls.size() > 1) controls += ",";
    controls += DescribeLayoutControl(dialog, child, args).Text();
  }
  controls += "]";
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  DescribeWindow(dialog).Rect("client", client).Field("dpi", dpi).Raw("controls", controls).Line();
  return kExitOk;
}

// Compares the pixels of a static control that shows an icon with each of the system's
// message box icons drawn at the size the control shows, over the control's corner
// colour; answers the closest and every count of differing pixels.
int CommandSystemIcon(const Args& args) {
  long long value = args.Number("hwnd", 0);
  HWND control = (HWND)(INT_PTR)value;
  if (!value || !IsWindow(control)) {
    std::fprintf(stderr, "e2e_driver: system-icon needs --hwnd of a window\n");
    return kExitNotFound;
  }
  RECT rect;
  GetWindowRect(control, &rect);
  int size = GetSystemMetrics(SM_CXICON);
  HDC screen = GetDC(nullptr);
  std::vector<COLORREF> shown = Capture(screen, rect.left, rect.top, size, size);
  ReleaseDC(nullptr, screen);
  if (shown.empty()) return kExitFailed;

  struct Candidate {
    const char* name;
    LPCSTR id;
  };
  const Candidate candidates[] = {{"question", (LPCSTR)IDI_QUESTION},
                                  {"exclamation", (LPCSTR)IDI_EXCLAMATION},
                                  {"information", (LPCSTR)IDI_ASTERISK},
                                  {"error", (LPCSTR)IDI_HAND}};
  std::string counts = "{";
  const char* best = nullptr;
  long long bestCount = 0;
  for (const Candidate& candidate : candidates) {
    std::vector<COLORREF> drawn = Render(LoadIconA(nullptr, candidate.id), size, shown[0]);
    long long differing = 0;
    for (size_t i = 0; i < shown.size() && i < drawn.size(); ++i) differing += shown[i] != drawn[i];
    if (!best || differing < bestCount) {
      best = candidate.name;
      bestCount = differing;
    }
    if (counts.size() > 1) counts += ",";
    counts += Quote(candidate.name) + ":" + std::to_string(differing);
  }
  counts += "}";
  Json().Field("icon", best).Field("size", size).Raw("differing", counts).Line();
  return kExitOk;
}

}  // namespace e2e
