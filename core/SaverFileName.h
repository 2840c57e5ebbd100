#ifndef KALEIDRA_CORE_SAVER_FILE_NAME_H
#define KALEIDRA_CORE_SAVER_FILE_NAME_H
/* A saver's name as what it becomes: the installed file NAME.scr in the Windows
   directory, the uninstall entry's key, the Linux player's NAME.toml. The name comes from
   a package that anyone may have written, so every program that turns it into a path
   asks this one rule first. Plain C, so that the uninstaller (a C program of its own)
   compiles the same rule as the player, the builder and the Linux player. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  SAVER_NAME_USABLE,
  SAVER_NAME_EMPTY,
  SAVER_NAME_SEPARATOR,          /* \ or /: the name would lead into another folder */
  SAVER_NAME_FORBIDDEN,          /* one of : * ? " < > |, which Windows file names refuse */
  SAVER_NAME_CONTROL,            /* a control character (1 to 31, or 127) */
  SAVER_NAME_DOTS,               /* "." or "..": a folder, not a file */
  SAVER_NAME_TRAILING,           /* ends in a dot or a blank, which Windows drops */
  SAVER_NAME_DEVICE              /* CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension */
} SaverNameVerdict;

/* What the rule says of one character of a name: SAVER_NAME_USABLE, or the separator,
   forbidden or control verdict. */
SaverNameVerdict CheckSaverNameCharacter(unsigned char c);

/* What the rule says of `name` (a zero-terminated text of the package's code page). */
SaverNameVerdict CheckSaverName(const char* name);

/* Why a name is refused, as a phrase that follows "the name ..." ("may not contain a
   path separator (\ or /)"); empty for SAVER_NAME_USABLE. */
const char* SaverNameVerdictText(SaverNameVerdict verdict);

/* "%s\%s.scr" from the Windows directory and the name into `out` (`capacity` bytes).
   0, with `out` empty, when the rule refuses the name or the path does not fit. */
int FormatSaverFilePath(char* out, size_t capacity, const char* windowsDirectory, const char* name);

/* Whether `recordedFile` (an uninstall entry's SSFile) names this saver's file in the
   Windows directory, as the installer writes it; letter case is not counted, as Windows
   does not count it in paths. An entry with any other SSFile is another program's. */
int IsOwnSaverFile(const char* recordedFile, const char* windowsDirectory, const char* name);

#ifdef __cplusplus
}
#endif

#endif
