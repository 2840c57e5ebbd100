// PASSWORD.CPL for the Wine tests: VerifyScreenSavePwd accepts the close and appends a
// line to "verify.log" beside the library, so that a test sees the password check ran.

#include <windows.h>

#include <cstring>

namespace {

HMODULE gModule = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gModule = instance;
  return TRUE;
}

extern "C" BOOL WINAPI VerifyScreenSavePwd(HWND) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(gModule, path, MAX_PATH);
  char* slash = std::strrchr(path, '\\');
  if (length == 0 || slash == nullptr || slash - path + sizeof "verify.log" > MAX_PATH) return TRUE;
  std::strcpy(slash + 1, "verify.log");
  HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(log, "verify\r\n", 8, &written, nullptr);
    CloseHandle(log);
  }
  return TRUE;
}
