/*
 * Reads the package from the running executable, then either refuses it, runs the installer or
 * prepares the settings; only the last path returns to the caller.
 */
#include "saver/win32/OpenPackage.h"

#include <windows.h>

#include "core/Package.h"
#include "core/Settings.h"
#include "install/win32/Installer.h"
#include "platform/Registry.h"

namespace kaleidra {

namespace {

[[noreturn]] void RefusePackage(PackageStatus status) {
  MessageBeep(static_cast<UINT>(-1));
  MessageBoxA(nullptr, PackageStatusMessage(status), "Error", MB_OK);
  ExitProcess(0);
}

}  // namespace

FILE* OpenPackage() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);

  PackageStatus status = ReadPackageFile(path);
  // RefusePackage does not return, so everything below works on a package read with status Ok.
  if (status != PackageStatus::Ok) RefusePackage(status);

  if (IsExeModePath(path)) {
    RunInstaller(path);
    ExitProcess(0);
  }

  LoadSettings(platform::SystemRegistry());
  gPackage.soundPossible = ComputeSoundPossible(waveOutGetNumDevs());
  return gPackage.file;
}

}  // namespace kaleidra
