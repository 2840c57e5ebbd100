#include "core/win32/ShowReadme.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "core/Package.h"

namespace kaleidra {

namespace {
// Long enough for a viewer to have read the file before it goes.
constexpr DWORD kReadmeLifetimeMs = 5000;
}  // namespace

void ShowReadme() {
  if (gPackage.readmeLength == 0 || !gPackage.readmeText) return;

  char path[MAX_PATH + 16];
  DWORD length = GetTempPathA(MAX_PATH, path);
  if (length == 0 || length >= MAX_PATH) return;
  std::strcat(path, "readme.txt");

  // Text mode: every line feed of the readme reaches the file as CR LF. A CR that
  // already stands before a line feed is left out, or a readme written with Windows line
  // ends would reach the viewer with two CRs a line.
  FILE* file = std::fopen(path, "wt");
  if (!file) return;
  const char* text = gPackage.readmeText;
  const int32_t size = gPackage.readmeLength;
  int32_t start = 0;
  for (int32_t i = 0; i + 1 < size; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      std::fwrite(text + start, 1, static_cast<size_t>(i - start), file);
      start = i + 1;
    }
  }
  std::fwrite(text + start, 1, static_cast<size_t>(size - start), file);
  std::fclose(file);

  ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
  Sleep(kReadmeLifetimeMs);
  DeleteFileA(path);
}

}  // namespace kaleidra
