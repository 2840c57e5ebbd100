#pragma once
// Shows the package's readme: written to a new file of the saver's own in the temporary
// folder ("NAME readme.txt", or "NAME readme 2.txt" and so on when that name is taken),
// opened with the shell, deleted again after five seconds. The settings dialog's ReadMe
// button and the installer call it.

namespace kaleidra {

// Does nothing when the package has no readme (or an empty one); failures of the file
// and of the shell are not reported. Never writes over or deletes a file that was there
// before. Blocks the calling thread for the five seconds.
void ShowReadme();

}  // namespace kaleidra
