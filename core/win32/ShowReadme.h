#pragma once
// Shows the package's readme: written to readme.txt in the temporary directory, opened
// with the shell, deleted again after five seconds. The settings dialog's ReadMe button
// and the installer call it.

namespace kaleidra {

// Does nothing when the package has no readme (or an empty one); failures of the file
// and of the shell are not reported. Blocks the calling thread for the five seconds.
void ShowReadme();

}  // namespace kaleidra
