#include "uninstaller/SaverName.h"

#include <string.h>

SaverNameStatus ReadSaverName(const char* arguments, char* name) {
  const char* start = strchr(arguments, '"');
  const char* end;
  size_t length;

  name[0] = '\0';
  if (start == NULL) return SAVER_NAME_MISSING;
  ++start;
  end = strchr(start, '"');
  length = end != NULL ? (size_t)(end - start) : strlen(start);
  if (length == 0) return SAVER_NAME_MISSING;
  /* Cut short, the name could be another saver's; no saver's name is this long. */
  if (length >= kSaverNameCapacity) return SAVER_NAME_TOO_LONG;
  memcpy(name, start, length);
  name[length] = '\0';
  return SAVER_NAME_OK;
}

