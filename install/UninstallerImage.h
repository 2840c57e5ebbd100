#pragma once
// The complete image of ssunstl.exe, generated at build time from the uninstaller built
// just before the player (install/CMakeLists.txt); the installer writes it out unchanged.
// Windows build only.

#include <cstddef>

namespace kaleidra {

extern const unsigned char kUninstallerImage[];
extern const std::size_t kUninstallerImageSize;

}  // namespace kaleidra
