/*
 * Decides whether a text can name a saver's file on Windows, builds the path of that ".scr" file
 * and recognises the path again in a recorded one. CheckSaverName combines whole-name tests with a
 * pass over the characters, and FormatSaverFilePath writes a path only for a name it finds usable.
 * IsOwnSaverFile rebuilds the expected path through FormatSaverFilePath, so a refused name matches
 * no recorded file. No state is kept between calls.
 */
#include "core/SaverFileName.h"

#include <string.h>

/* Folds only a to z, whatever the locale; bytes above 0x7F must match exactly. */
static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

/* Does not stop at a terminating zero, so both texts must hold at least `length` characters. */
static int SameLettersIgnoringCase(const char* a, const char* b, size_t length) {
  size_t i;
  for (i = 0; i < length; ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return 0;
  return 1;
}

/* Windows opens a device for these base names whatever follows the first dot, and
   blanks before that dot do not count ("NUL .txt" is the device too). */
static int IsDeviceName(const char* name) {
  static const char* const kPlainDevices[] = {"CON", "PRN", "AUX", "NUL"};
  const char* dot = strchr(name, '.');
  /* "NUL .txt" gives 4 here, and dropping the blank leaves 3, which matches "NUL". */
  size_t length = dot != NULL ? (size_t)(dot - name) : strlen(name);
  size_t i;
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length == 3) {
    for (i = 0; i < sizeof kPlainDevices / sizeof kPlainDevices[0]; ++i)
      if (SameLettersIgnoringCase(name, kPlainDevices[i], 3)) return 1;
  } else if (length == 4 && name[3] >= '1' && name[3] <= '9') {
    /* "COM10" has five characters and "COM0" fails the digit range, so neither counts as a device. */
    return SameLettersIgnoringCase(name, "COM", 3) || SameLettersIgnoringCase(name, "LPT", 3);
  }
  return 0;
}

SaverNameVerdict CheckSaverNameCharacter(unsigned char c) {
  if (c == '\\' || c == '/') return SAVER_NAME_SEPARATOR;
  /* strchr also finds the terminating zero of its text, so without the first test a zero character
     would count as forbidden instead of control. */
  if (c != '\0' && strchr(":*?\"<>|", c) != NULL) return SAVER_NAME_FORBIDDEN;
  if (c < 0x20 || c == 0x7F) return SAVER_NAME_CONTROL;
  return SAVER_NAME_USABLE;
}

SaverNameVerdict CheckSaverName(const char* name) {
  const unsigned char* p;
  size_t length = strlen(name);
  if (length == 0) return SAVER_NAME_EMPTY;
  /* Must precede the trailing test, which would otherwise claim both names. */
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return SAVER_NAME_DOTS;
  for (p = (const unsigned char*)name; *p != '\0'; ++p) {
    const SaverNameVerdict verdict = CheckSaverNameCharacter(*p);
    if (verdict != SAVER_NAME_USABLE) return verdict;
  }
  if (name[length - 1] == '.' || name[length - 1] == ' ') return SAVER_NAME_TRAILING;
  if (IsDeviceName(name)) return SAVER_NAME_DEVICE;
  return SAVER_NAME_USABLE;
}

const char* SaverNameVerdictText(SaverNameVerdict verdict) {
  switch (verdict) {
    case SAVER_NAME_USABLE: return "";
    case SAVER_NAME_EMPTY: return "is empty";
    case SAVER_NAME_SEPARATOR: return "may not contain a path separator (\\ or /)";
    case SAVER_NAME_FORBIDDEN: return "may not contain any of : * ? \" < > |";
    case SAVER_NAME_CONTROL: return "may not contain a control character (a tab, a line break, ...)";
    case SAVER_NAME_DOTS: return "may not be \".\" or \"..\"";
    case SAVER_NAME_TRAILING: return "may not end in a dot or a blank, which Windows drops from file names";
    case SAVER_NAME_DEVICE:
      return "may not be a Windows device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), with or without an "
             "extension";
  }
  return "may not be used as a file name";
}

int FormatSaverFilePath(char* out, size_t capacity, const char* windowsDirectory, const char* name) {
  const size_t directoryLength = strlen(windowsDirectory);
  const size_t nameLength = strlen(name);
  /* Done before any refusal, so a failed call leaves an empty text; `capacity` must be at least 1. */
  out[0] = '\0';
  if (CheckSaverName(name) != SAVER_NAME_USABLE) return 0;
  /* The directory, a backslash, the name, ".scr" and the terminating zero. */
  if (directoryLength + 1 + nameLength + 4 + 1 > capacity) return 0;
  memcpy(out, windowsDirectory, directoryLength);
  out[directoryLength] = '\\';
  memcpy(out + directoryLength + 1, name, nameLength);
  /* Five bytes, so the terminating zero is copied too. */
  memcpy(out + directoryLength + 1 + nameLength, ".scr", 5);
  return 1;
}

int IsOwnSaverFile(const char* recordedFile, const char* windowsDirectory, const char* name) {
  /* The longest path that FormatSaverFilePath writes into Windows' 260-character buffers. */
  char expected[260];
  size_t length;
  if (!FormatSaverFilePath(expected, sizeof expected, windowsDirectory, name)) return 0;
  length = strlen(expected);
  /* Equal lengths are required first, which keeps the comparison inside both texts and stops a
     mere prefix from matching. */
  return strlen(recordedFile) == length && SameLettersIgnoringCase(recordedFile, expected, length);
}
