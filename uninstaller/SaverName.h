#ifndef KALEIDRA_UNINSTALLER_SAVER_NAME_H
#define KALEIDRA_UNINSTALLER_SAVER_NAME_H
/* What the uninstaller reads from its command line: the saver's name between double
   quotes, as the uninstall entry writes it, and the "/unattended" switch. Plain C over
   text, so that ssunstl.exe needs nothing but the C runtime and the host tests can run it. */

#ifdef __cplusplus
extern "C" {
#endif

/* 127 characters and the terminating zero: the longest name a package holds. */
enum { kSaverNameCapacity = 128 };

typedef enum {
  SAVER_NAME_OK,
  SAVER_NAME_MISSING,  /* no arguments, no double quote, or nothing between the quotes */
  SAVER_NAME_TOO_LONG  /* more than 127 characters: no installed saver has such a name */
} SaverNameStatus;

/* The saver name is the text between the first double quote of `arguments` and the next
   one; without a closing quote it runs to the end. Characters before the first quote are
   ignored. `name` (kSaverNameCapacity bytes) receives it, or stays empty unless OK. */
SaverNameStatus ReadSaverName(const char* arguments, char* name);


#ifdef __cplusplus
}
#endif

#endif
