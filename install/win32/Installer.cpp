#include "install/win32/Installer.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Package.h"
#include "core/win32/ShowReadme.h"
#include "install/InstallerRules.h"
#include "install/UninstallerImage.h"

namespace kaleidra {

namespace {

// Where WriteUninstaller put (or meant to put) ssunstl.exe; the entry names it.
char gUninstallerPath[kInstallPathCapacity];

bool WindowsDirectory(char (&directory)[kInstallPathCapacity]) {
  UINT length = GetWindowsDirectoryA(directory, kInstallPathCapacity);
  if (length == 0 || length >= kInstallPathCapacity) {
    directory[0] = '\0';
    return false;
  }
  return true;
}

Elevation ProcessElevation() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Elevation::Unknown;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // Fails before Windows Vista, where there is no elevation to ask for.
  BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  if (!known) return Elevation::Unknown;
  return elevation.TokenIsElevated ? Elevation::Elevated : Elevation::NotElevated;
}

// Starts this program once more with the "runas" verb, the same arguments and the retry
// marker; false when that start is refused (the user declined, or it failed).
bool StartElevatedRetry(const char* ownPath, const char* commandLine) {
  std::string arguments = ElevatedRetryArguments(commandLine);
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // This process ends right afterwards: the start must be complete when the call returns.
  // A refusal is reported by "Copy error!", not by the shell's own box.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "runas";
  info.lpFile = ownPath;
  info.lpParameters = arguments.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&info) != FALSE;
}

void SetTextValue(HKEY key, const char* name, const char* text) {
  // REG_SZ data counts the terminating zero.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(std::strlen(text) + 1));
}

}  // namespace

void WriteUninstaller() {
  char directory[kInstallPathCapacity];
  gUninstallerPath[0] = '\0';
  if (!WindowsDirectory(directory) || !UninstallerPath(directory, gUninstallerPath)) return;

  FILE* file = std::fopen(gUninstallerPath, "wb");
  if (!file) return;
  bool written = std::fwrite(kUninstallerImage, 1, kUninstallerImageSize, file) == kUninstallerImageSize;
  written = std::fclose(file) == 0 && written;
  // A cut-short program must not be left for the entry to run; a missing one is only
  // not found.
  if (!written) DeleteFileA(gUninstallerPath);
}

void WriteUninstallEntry(const char* installedPath) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallEntryKey(gPackage.saverName).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return;
  SetTextValue(key, "DisplayName", gPackage.title);
  SetTextValue(key, "UninstallString", UninstallCommand(gUninstallerPath, gPackage.saverName).c_str());
  SetTextValue(key, "SSFile", installedPath);
  RegCloseKey(key);
}

void RunInstaller(const char* ownPath) {
  const char* commandLine = GetCommandLineA();
  const bool unattended = IsUnattended(commandLine);

  // The title has at most 127 characters; every text below fits.
  char caption[kTextCapacity + 16];
  char text[kTextCapacity + 64];
  std::snprintf(caption, sizeof caption, "%s install", gPackage.title);

  if (!unattended) {
    std::snprintf(text, sizeof text, "Do you want to install %s ?", gPackage.title);
    if (MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    ShowReadme();
  }

  char directory[kInstallPathCapacity];
  char installed[kInstallPathCapacity];
  bool copied = false;
  DWORD error = 0;
  if (WindowsDirectory(directory) && InstalledSaverPath(directory, gPackage.saverName, installed)) {
    copied = CopyFileA(ownPath, installed, FALSE) != FALSE;
    if (!copied) error = GetLastError();
  }
  if (!copied) {
    // Not elevated on Windows Vista or later, the copy into the Windows directory is
    // refused: ask for the rights once, and let the elevated start do the installation.
    if (ShouldRetryElevated(error, ProcessElevation(), commandLine) && StartElevatedRetry(ownPath, commandLine))
      return;
    MessageBoxA(nullptr, "Copy error!", caption, MB_OK | MB_ICONERROR);
    return;
  }

  WriteUninstaller();
  WriteUninstallEntry(installed);

  bool makeCurrent = unattended;
  if (!unattended) {
    std::snprintf(text, sizeof text, "Do you want to set %s as your default screen saver ?", gPackage.title);
    makeCurrent = MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  if (makeCurrent) {
    char shortPath[kInstallPathCapacity] = {};
    DWORD shortLength = GetShortPathNameA(installed, shortPath, kInstallPathCapacity);
    WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", ScreenSaverIniPath(installed, shortPath, shortLength),
                               "system.ini");
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE);
    if (unattended) return;
  }
  MessageBoxA(nullptr, "Installation completed.", caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace kaleidra
