#include "uninstaller/SaverName.h"

#include <string.h>

static int IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipProgramName(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  return p;
}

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

int IsUnattended(const char* commandLine) { return strstr(commandLine, "/unattended") != NULL; }
