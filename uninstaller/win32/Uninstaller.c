/* ssunstl.exe: removes one installed saver. The uninstall entry that the installer
   writes runs it as `ssunstl.exe "NAME"`; it asks (unless "/unattended" is given),
   deletes the saver's file, its uninstall entry and its settings, and ends with exit
   code 0 whatever happened. Message boxes only, no window and no resources of its own. */

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "uninstaller/SaverName.h"

#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define SETTINGS_KEY "Software\\Kaleidra"

/* What the uninstall entry says of the saver; empty when a value is missing. */
static char gTitle[MAX_PATH];
static char gSaverFile[MAX_PATH];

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
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return FALSE;
  ReadTextValue(key, "DisplayName", gTitle);
  ReadTextValue(key, "SSFile", gSaverFile);
  RegCloseKey(key);
  return TRUE;
}

static void Uninstall(const char* name) {
  char path[MAX_PATH];

  if (!IsUnattended(GetCommandLineA())) {
    /* The title has at most 259 characters. */
    char caption[MAX_PATH + 16];
    char question[MAX_PATH + 48];
    sprintf(caption, "%s uninstall", gTitle);
    sprintf(question, "Are you sure you want to uninstall %s ?", gTitle);
    if (MessageBoxA(NULL, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }

  if (gSaverFile[0] != '\0') DeleteFileA(gSaverFile);
  EntryKeyPath(name, path);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
  sprintf(path, "%s\\%s", SETTINGS_KEY, name);
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, NULL, SPIF_UPDATEINIFILE);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
  char name[kSaverNameCapacity];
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
  if (!ReadUninstallEntry(name)) {
    ShowError("Registry entry not found!");
    return 0;
  }
  Uninstall(name);
  return 0;
}
