#pragma once
// The installer's decisions over plain text: the paths and registry texts it writes, the
// switches on its command line, which path goes into "system.ini", and when a copy that
// was refused is tried once more with elevated rights. install/win32/Installer.cpp carries
// them out.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CommandLine.h"  // SkipProgramName and IsUnattended, shared with the uninstaller

namespace kaleidra {

constexpr std::size_t kInstallPathCapacity = 260;

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kUninstallerFileName = "ssunstl.exe";

// Appended to the command line of the elevated second start, so that it never starts a
// third. Nothing else reads it.
constexpr const char* kElevatedRetryMarker = "/kaleidra-elevated-retry";

// The Win32 error of a refused file access (ERROR_ACCESS_DENIED).
constexpr uint32_t kAccessDeniedError = 5;

bool HasElevatedRetryMarker(const char* commandLine);

// "%s\%s.scr" from the Windows directory and the saver's name into `out`
// (kInstallPathCapacity bytes). False, with `out` empty, when the name rule of
// core/SaverFileName.h refuses the name (an empty one, one that leads out of the Windows
// directory, a device's) or the path does not fit; the installer then writes nothing.
bool InstalledSaverPath(const char* windowsDirectory, const char* saverName, char* out);

// "%s\ssunstl.exe"; false, with `out` empty, when it does not fit.
bool UninstallerPath(const char* windowsDirectory, char* out);

// The uninstall entry's key under HKEY_LOCAL_MACHINE and its UninstallString.
std::string UninstallEntryKey(const char* saverName);
std::string UninstallCommand(const char* uninstallerPath, const char* saverName);

// The path that becomes the current screen saver: the short form when GetShortPathNameA
// gave one (`shortLength` is its result: the length, or 0 on failure, or the room it
// would need when the buffer was too small), else the long path itself.
const char* ScreenSaverIniPath(const char* longPath, const char* shortPath, uint32_t shortLength);

enum class Elevation { Unknown, Elevated, NotElevated };

// A copy refused for want of rights, by a process that is not elevated and is not itself
// the retry, is worth one start with elevated rights. Where elevation does not exist
// (Unknown), a refusal is final.
bool ShouldRetryElevated(uint32_t copyError, Elevation elevation, const char* commandLine);

// The arguments of that start: the process's own arguments and the marker. Without
// arguments the configuration switch goes first, so that the screen-saver library still
// reads the same mode.
std::string ElevatedRetryArguments(const char* commandLine);

}  // namespace kaleidra
