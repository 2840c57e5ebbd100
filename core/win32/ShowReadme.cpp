#include "core/win32/ShowReadme.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Package.h"
#include "core/SaverFileName.h"

namespace kaleidra {

namespace {
// Long enough for a viewer to have read the file before it goes.
constexpr DWORD kReadmeLifetimeMs = 5000;
// "NAME readme.txt", then "NAME readme 2.txt" up to this number, until one is free.
constexpr int kNameAttempts = 100;

// The readme as the file holds it: every line feed as CR LF. A CR that already stands
// before a line feed is left out, or a readme written with Windows line ends would reach
// the viewer with two CRs a line; a lone CR stays as it is.
std::string WithCrLf(const char* text, int32_t size) {
  std::string out;
  out.reserve(static_cast<size_t>(size) + static_cast<size_t>(size) / 16);
  for (int32_t i = 0; i < size; ++i) {
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

// Creates a file of the saver's own in the temporary folder, never opening one that is
// there already (the user's own readme.txt, another saver's, an earlier one's).
HANDLE CreateOwnReadmeFile(char (&path)[MAX_PATH]) {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
  // A name the rule refuses (a tampered package's) does not become part of a path.
  const char* owner = CheckSaverName(gPackage.saverName) == SAVER_NAME_USABLE ? gPackage.saverName : "Screen saver";
  for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
    char number[16] = "";
    if (attempt > 1) std::snprintf(number, sizeof number, " %d", attempt);
    int written = std::snprintf(path, MAX_PATH, "%s%s readme%s.txt", folder, owner, number);
    if (written < 0 || written >= MAX_PATH) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

void ShowReadme() {
  if (gPackage.readmeLength == 0 || !gPackage.readmeText) return;

  char path[MAX_PATH];
  HANDLE file = CreateOwnReadmeFile(path);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = WithCrLf(gPackage.readmeText, gPackage.readmeLength);
  DWORD written = 0;
  const BOOL complete = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                        written == text.size();
  CloseHandle(file);
  if (!complete) {
    DeleteFileA(path);
    return;
  }

  ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
  Sleep(kReadmeLifetimeMs);
  // Only the file made above: its name was free when it was created.
  DeleteFileA(path);
}

}  // namespace kaleidra
