#pragma once
// Opening the player's own package, as the saver window and the settings dialog do first.

#include <cstdio>

namespace kaleidra {

// Reads the package appended to the program's own file, builds the item lists, loads the
// settings and sets soundPossible; returns the open package file. A missing or damaged
// package ends the process (beep, message box captioned "Error", exit code 0), and so
// does exe mode, after the installer. Windows build only.
FILE* OpenPackage();

}  // namespace kaleidra
