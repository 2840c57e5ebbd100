/* ssunstl.exe: removes one installed saver. The uninstall entry that the installer
   writes runs it as `ssunstl.exe "NAME"`; it asks (unless "/unattended" is given),
   deletes the saver's file, its uninstall entry and its settings, clears the current
   screen saver when it was this one, and ends with exit code 0 whatever happened.
   Message boxes only, no window; its one resource is the application manifest. */

#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include "core/SaverFileName.h"
#include "core/CommandLine.h"
#include "uninstaller/SaverName.h"
#include "uninstaller/UninstallRules.h"

#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define SETTINGS_KEY "Software\\Kaleidra"

/* What the uninstall entry says of the saver; empty when a value is missing. */
static char gTitle[MAX_PATH];
static char gSaverFile[MAX_PATH];

/* What became of the saver's file. */
typedef enum {
  FILE_REMOVED,        /* deleted, or gone already */
  FILE_AT_NEXT_START,  /* in use: Windows deletes it when it starts next */
  FILE_RETRIED,        /* the elevated second start carries on */
  FILE_KEPT            /* still there: nothing else may be removed */
} FileOutcome;

static void ShowError(const char* text) { MessageBoxA(NULL, text, "Error", MB_OK | MB_ICONERROR); }

/* A text value into a buffer of MAX_PATH bytes: empty when the value is missing, too long
   or not text; a value stored without its terminating zero still ends in one. */
static void ReadTextValue(HKEY key, const char* name, char* buffer) {
  DWORD type = 0;
  DWORD size = MAX_PATH - 1;
  buffer[0] = '\0';
  if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)buffer, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = '\0';
    return;
  }
  buffer[size] = '\0';
}

/* The uninstall entry of `name` (at most 127 characters, so every key path fits). */
static void EntryKeyPath(const char* name, char* path) { sprintf(path, "%s\\%s", UNINSTALL_KEY, name); }

static BOOL ReadUninstallEntry(const char* name) {
  char path[MAX_PATH];
  HKEY key;
  EntryKeyPath(name, path);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  ReadTextValue(key, "DisplayName", gTitle);
  ReadTextValue(key, "SSFile", gSaverFile);
  RegCloseKey(key);
  return TRUE;
}

/* An entry of ours names this saver's file in the Windows directory, as the installer
   writes it; another program's entry, or one pointed elsewhere, is left alone. */
static BOOL IsOwnEntry(const char* name) {
  char directory[MAX_PATH];
  UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  return IsOwnSaverFile(gSaverFile, directory, name) != 0;
}

static UninstallElevation ProcessElevation(void) {
  HANDLE token = NULL;
  TOKEN_ELEVATION elevation;
  DWORD size = 0;
  BOOL known;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return UNINSTALL_ELEVATION_UNKNOWN;
  /* Fails before Windows Vista, where there is no elevation to ask for. */
  known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  if (!known) return UNINSTALL_ELEVATION_UNKNOWN;
  return elevation.TokenIsElevated ? UNINSTALL_ELEVATED : UNINSTALL_NOT_ELEVATED;
}

/* Starts this program once more with the "runas" verb, the same arguments and the retry
   marker, when a refusal calls for it; TRUE when that start took over. */
static BOOL RetryElevated(DWORD error) {
  const char* commandLine = GetCommandLineA();
  char ownPath[MAX_PATH];
  char arguments[1024];
  SHELLEXECUTEINFOA info;
  DWORD length;
  if (!ShouldRetryUninstallElevated(error, ProcessElevation(), commandLine)) return FALSE;
  length = GetModuleFileNameA(NULL, ownPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  if (!UninstallRetryArguments(commandLine, arguments, sizeof arguments)) return FALSE;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  /* This process ends right afterwards: the start must be complete when the call
     returns. A refusal is reported by this process's own message. */
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "runas";
  info.lpFile = ownPath;
  info.lpParameters = arguments;
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&info) != FALSE;
}

/* A running saver (full screen or preview) holds its file: Windows then deletes it at
   its next start, and the entry and the settings go now. */
static FileOutcome RemoveSaverFile(void) {
  DWORD error;
  if (DeleteFileA(gSaverFile)) {
    /* A deletion can be granted and still not happen (a file that another process holds
       open with delete sharing goes when it closes; Wine reports a refused unlink as
       success): the file's attributes tell. A file waiting for its deletion refuses them. */
    if (GetFileAttributesA(gSaverFile) == INVALID_FILE_ATTRIBUTES) return FILE_REMOVED;
    error = kUninstallAccessDenied;
  } else {
    error = GetLastError();
  }
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FILE_REMOVED;
  if (RetryElevated(error)) return FILE_RETRIED;
  if (MoveFileExA(gSaverFile, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) return FILE_AT_NEXT_START;
  return FILE_KEPT;
}

/* The current screen saver, SCRNSAVE.EXE of system.ini's [boot] section (the installer
   writes the short path there), is cleared when it is the file removed; screen saving
   stays on or off as the user had it. */
static BOOL IsCurrent(void) {
  char current[MAX_PATH];
  char shortPath[MAX_PATH];
  DWORD length;
  GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", current, sizeof current, "system.ini");
  length = GetShortPathNameA(gSaverFile, shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath) shortPath[0] = '\0';
  return IsCurrentSaver(current, gSaverFile, shortPath);
}

static void Uninstall(const char* name) {
  const char* commandLine = GetCommandLineA();
  /* The title has at most 259 characters. */
  char caption[MAX_PATH + 16];
  char text[2 * MAX_PATH + 128];
  char path[MAX_PATH];
  BOOL wasCurrent;
  FileOutcome outcome;
  DWORD error;

  sprintf(caption, "%s uninstall", gTitle);
  /* The elevated retry follows a Yes (or an unattended start) already. */
  if (!IsUnattended(commandLine) && !HasUninstallRetryMarker(commandLine)) {
    sprintf(text, "Are you sure you want to uninstall %s ?", gTitle);
    if (MessageBoxA(NULL, text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }

  wasCurrent = IsCurrent();
  outcome = RemoveSaverFile();
  if (outcome == FILE_RETRIED) return;
  if (outcome == FILE_KEPT) {
    sprintf(text, "%s cannot be removed now: its file is in use or cannot be deleted.\n"
                  "Close the screen saver and try again.", gTitle);
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONERROR);
    return;
  }

  EntryKeyPath(name, path);
  error = (DWORD)RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
  if (error != ERROR_SUCCESS) {
    /* A file gone already and an entry refused: the elevated start finds the entry and
       removes it. */
    if (RetryElevated(error)) return;
    sprintf(text, "The uninstall entry of %s could not be removed.", gTitle);
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONERROR);
    return;
  }
  sprintf(path, "%s\\%s", SETTINGS_KEY, name);
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
  if (wasCurrent) WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", NULL, "system.ini");

  if (outcome == FILE_AT_NEXT_START) {
    sprintf(text, "%s cannot be deleted now (the screen saver may be running): its file %s will be deleted when "
                  "Windows starts next.", gTitle, gSaverFile);
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONINFORMATION);
  }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
  char name[kSaverNameCapacity];
  char text[kSaverNameCapacity + 96];
  (void)instance;
  (void)previous;
  (void)arguments;
  (void)show;

  switch (ReadSaverName(SkipProgramName(GetCommandLineA()), name)) {
    case SAVER_NAME_MISSING:
      ShowError("No args.");
      return 0;
    case SAVER_NAME_TOO_LONG:
      /* No installer writes an entry for a name this long. */
      ShowError("Registry entry not found!");
      return 0;
    case SAVER_NAME_OK:
      break;
  }
  /* Nor for a name the installer refuses: it would lead outside the entries and the
     Windows directory ("..\\Other"). */
  if (CheckSaverName(name) != SAVER_NAME_USABLE || !ReadUninstallEntry(name)) {
    ShowError("Registry entry not found!");
    return 0;
  }
  if (!IsOwnEntry(name)) {
    sprintf(text, "The uninstall entry %s is not a screen saver's: nothing was removed.", name);
    ShowError(text);
    return 0;
  }
  Uninstall(name);
  return 0;
}
