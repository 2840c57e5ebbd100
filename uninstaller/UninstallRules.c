/*
 * Decides whether a denied uninstall is tried again elevated, builds the arguments for that run,
 * and tells whether a saver is the current one. The marker added to the arguments is what the
 * decision looks for, so a retry that is denied too starts no further one.
 */
#include "uninstaller/UninstallRules.h"

#include <string.h>

#include "core/CommandLine.h"
#include "uninstaller/SaverName.h"

static int SameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    /* Folds only a to z; other bytes must match exactly. */
    char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 'a' + 'A') : *b;
    if (x != y) return 0;
    if (x == '\0') return 1;
  }
}

int HasUninstallRetryMarker(const char* commandLine) { return strstr(commandLine, UNINSTALL_RETRY_MARKER) != NULL; }

int ShouldRetryUninstallElevated(unsigned long error, UninstallElevation elevation, const char* commandLine) {
  return error == kUninstallAccessDenied && elevation == UNINSTALL_NOT_ELEVATED &&
         !HasUninstallRetryMarker(commandLine);
}

int UninstallRetryArguments(const char* commandLine, char* out, size_t capacity) {
  const char* arguments = SkipProgramName(commandLine);
  size_t length = strlen(arguments);
  const size_t markerLength = strlen(UNINSTALL_RETRY_MARKER);
  out[0] = '\0';
  while (length > 0 && (arguments[length - 1] == ' ' || arguments[length - 1] == '\t')) --length;
  /* Room for the text, a space, the marker and the terminating zero; otherwise `out` stays empty. */
  if (length + 1 + markerLength + 1 > capacity) return 0;
  memcpy(out, arguments, length);
  out[length] = ' ';
  memcpy(out + length + 1, UNINSTALL_RETRY_MARKER, markerLength + 1);
  return 1;
}

int IsCurrentSaver(const char* current, const char* longPath, const char* shortPath) {
  if (current[0] == '\0') return 0;
  return SameIgnoringCase(current, longPath) || (shortPath[0] != '\0' && SameIgnoringCase(current, shortPath));
}
