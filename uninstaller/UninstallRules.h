#ifndef KALEIDRA_UNINSTALLER_UNINSTALL_RULES_H
#define KALEIDRA_UNINSTALLER_UNINSTALL_RULES_H
/* The uninstaller's decisions over plain text and numbers: when a refused removal is
   tried once more with elevated rights (as the installer does with a refused copy), the
   arguments of that start, and whether the current screen saver is the one removed.
   win32/Uninstaller.c carries them out. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Appended to the arguments of the elevated second start, so that it never starts a
   third; the user has answered the question already, so it does not ask again. */
#define UNINSTALL_RETRY_MARKER "/kaleidra-elevated-retry"

/* The Win32 error of a refused access (ERROR_ACCESS_DENIED). */
enum { kUninstallAccessDenied = 5 };

typedef enum { UNINSTALL_ELEVATION_UNKNOWN, UNINSTALL_ELEVATED, UNINSTALL_NOT_ELEVATED } UninstallElevation;

int HasUninstallRetryMarker(const char* commandLine);

/* A removal refused for want of rights, by a process that is not elevated and is not
   itself the retry, is worth one start with elevated rights. Where elevation does not
   exist (unknown), a refusal is final. */
int ShouldRetryUninstallElevated(unsigned long error, UninstallElevation elevation, const char* commandLine);

/* The retry's arguments into `out` (`capacity` bytes): the process's own arguments
   (what follows the program's name), blanks at the end left out, then a blank and the
   marker. 0, with `out` empty, when they do not fit. */
int UninstallRetryArguments(const char* commandLine, char* out, size_t capacity);

/* Whether `current` (SCRNSAVE.EXE of system.ini) names the saver's file, by its long
   path or by the short one the installer writes there (`shortPath` may be empty when
   there was none); letter case is not counted. */
int IsCurrentSaver(const char* current, const char* longPath, const char* shortPath);

#ifdef __cplusplus
}
#endif

#endif
