#include "install/win32/Installer.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Package.h"
#include "core/SaverFileName.h"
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

// An uninstall entry of this saver's name that is there already belongs to us only when
// its SSFile names this saver's file in the Windows directory, as WriteUninstallEntry
// writes it. Another program's entry of the same name is never written over (the
// uninstaller would later delete it whole).
bool IsOwnEntry(HKEY key) {
  char directory[kInstallPathCapacity];
  char recorded[kInstallPathCapacity] = "";
  DWORD type = 0;
  DWORD size = sizeof recorded - 1;
  if (!WindowsDirectory(directory)) return false;
  if (RegQueryValueExA(key, "SSFile", nullptr, &type, reinterpret_cast<BYTE*>(recorded), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  recorded[size] = '\0';
  return IsOwnSaverFile(recorded, directory, gPackage.saverName) != 0;
}

// No entry of this name, or one of ours.
bool EntryIsFree() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallEntryKey(gPackage.saverName).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return true;
  const bool ours = IsOwnEntry(key);
  RegCloseKey(key);
  return ours;
}

// Makes the installed file the current screen saver; false when "system.ini" (or the
// setting it stands for) cannot be written.
bool MakeCurrentSaver(const char* installed) {
  char shortPath[kInstallPathCapacity] = {};
  DWORD shortLength = GetShortPathNameA(installed, shortPath, kInstallPathCapacity);
  if (!WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", ScreenSaverIniPath(installed, shortPath, shortLength),
                                  "system.ini"))
    return false;
  return SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_UPDATEINIFILE) != FALSE;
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
  // RunInstaller checked before the copy; an entry that another program made since is
  // still not ours to write.
  if (disposition == REG_OPENED_EXISTING_KEY && !IsOwnEntry(key)) {
    RegCloseKey(key);
    return;
  }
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
  char text[2 * kTextCapacity + 160];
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
  // A name that the rule refuses gives no path: "Copy error!", and nothing is written.
  if (WindowsDirectory(directory) && InstalledSaverPath(directory, gPackage.saverName, installed)) {
    if (!EntryIsFree()) {
      std::snprintf(text, sizeof text,
                    "The uninstall entry \"%s\" belongs to another program.\n%s was not installed.",
                    gPackage.saverName, gPackage.title);
      MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
      return;
    }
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
    // A failure is said even when unattended, as a refused copy is.
    if (!MakeCurrentSaver(installed)) {
      std::snprintf(text, sizeof text,
                    "%s is installed, but it could not be made your default screen saver: "
                    "system.ini cannot be written.",
                    gPackage.title);
      MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONWARNING);
      return;
    }
    if (unattended) return;
  }
  MessageBoxA(nullptr, "Installation completed.", caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace kaleidra
