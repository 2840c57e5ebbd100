#pragma once
// Plays a saver on Linux: the package read with the player's own code, the SDL window,
// the scheduler's timers and players, until input, a time limit or the window's end.

#include <string>

#include "pictures/sdl/PlayWindow.h"

namespace kaleidra {

struct PlayOptions {
  WindowChoice window;
  double seconds = 0;     // 0: no time limit
  bool seeded = false;    // the random numbers from `seed` instead of the time
  unsigned seed = 0;
  bool inputCloses = true;  // false when xscreensaver owns the input
};

// Returns 0 after a normal end; 1 after printing why to the standard error stream
// (a damaged package, a settings file that is not valid, no display).
int PlaySaver(const std::string& packagePath, const PlayOptions& options);

// Prints the settings the saver would run with (defaults and the settings file's values)
// as the settings file's TOML; 1 after printing why it cannot.
int PrintSaverSettings(const std::string& packagePath);

}  // namespace kaleidra
