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

  // Text mode: every line feed of the readme reaches the file as CR LF.
  FILE* file = std::fopen(path, "wt");
  if (!file) return;
  std::fwrite(gPackage.readmeText, 1, static_cast<size_t>(gPackage.readmeLength), file);
  std::fclose(file);

  ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
  Sleep(kReadmeLifetimeMs);
  DeleteFileA(path);
}

}  // namespace kaleidra
