#ifndef KALEIDRA_CORE_COMMAND_LINE_H
#define KALEIDRA_CORE_COMMAND_LINE_H
/* What the installer and the uninstaller read alike in their whole command line (as
   GetCommandLineA gives it): where the arguments start after the program's name, and the
   "/unattended" switch. Plain C, so that the uninstaller (a C program of its own)
   compiles the same words as the player's installer. */

#ifdef __cplusplus
extern "C" {
#endif

/* The arguments: what follows the program's name (between double quotes, or up to the
   first blank) and the blanks after it. */
const char* SkipProgramName(const char* commandLine);

/* "/unattended" anywhere in the whole command line, letter case counted. */
int IsUnattended(const char* commandLine);

#ifdef __cplusplus
}
#endif

#endif
