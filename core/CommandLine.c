/*
 * Scans the caller's zero-terminated command line without copying it; an unclosed quote runs to
 * the end, so the arguments are then an empty string.
 */
#include "core/CommandLine.h"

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

int IsUnattended(const char* commandLine) { return strstr(commandLine, "/unattended") != NULL; }
