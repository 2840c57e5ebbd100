/*
 * Builds the installer's paths and registry texts and decides when a refused copy is tried again,
 * from its arguments alone and with no state kept between calls. The retry rests on one marker:
 * ElevatedRetryArguments appends it, and ShouldRetryElevated turns down a command line that
 * already holds it.
 */
#include "install/InstallerRules.h"

#include <cstdio>
#include <cstring>

#include "core/SaverFileName.h"

namespace kaleidra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool FormatPath(char* out, const char* format, const char* first, const char* second) {
  int length = std::snprintf(out, kInstallPathCapacity, format, first, second);
  // snprintf returns the length the whole text needs, without its zero: 259 characters still fit,
  // 260 were cut short.
  if (length < 0 || static_cast<std::size_t>(length) >= kInstallPathCapacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace

bool HasElevatedRetryMarker(const char* commandLine) {
  return std::strstr(commandLine, kElevatedRetryMarker) != nullptr;
}

bool InstalledSaverPath(const char* windowsDirectory, const char* saverName, char* out) {
  return FormatSaverFilePath(out, kInstallPathCapacity, windowsDirectory, saverName) != 0;
}

bool UninstallerPath(const char* windowsDirectory, char* out) {
  return FormatPath(out, "%s\\%s", windowsDirectory, kUninstallerFileName);
}

std::string UninstallEntryKey(const char* saverName) { return std::string(kUninstallKey) + "\\" + saverName; }

std::string UninstallCommand(const char* uninstallerPath, const char* saverName) {
  return std::string(uninstallerPath) + " \"" + saverName + "\"";
}

const char* ScreenSaverIniPath(const char* longPath, const char* shortPath, uint32_t shortLength) {
  // A failed or cut-short call leaves nothing usable in the buffer.
  if (shortLength == 0 || shortLength >= kInstallPathCapacity) return longPath;
  return shortPath;
}

// RunInstaller passes error 0 when it had no path to copy to, so a refused name never leads to a
// second start.
bool ShouldRetryElevated(uint32_t copyError, Elevation elevation, const char* commandLine) {
  return copyError == kAccessDeniedError && elevation == Elevation::NotElevated &&
         !HasElevatedRetryMarker(commandLine);
}

std::string ElevatedRetryArguments(const char* commandLine) {
  std::string arguments = SkipProgramName(commandLine);
  while (!arguments.empty() && IsBlank(arguments.back())) arguments.pop_back();
  // Arguments of blanks alone are empty by now too, and become "/c /kaleidra-elevated-retry".
  if (arguments.empty()) arguments = "/c";
  return arguments + " " + kElevatedRetryMarker;
}

}  // namespace kaleidra
