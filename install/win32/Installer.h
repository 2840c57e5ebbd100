#pragma once
// The installer that a saver named NAME.exe runs instead of showing itself: it copies its
// own file into the Windows directory as NAME.scr, writes ssunstl.exe and the uninstall
// entry beside it, and can make itself the current screen saver. Asks twice and shows the
// readme unless "/unattended" is on the command line. A name that Windows cannot use as a
// file name, or another program's uninstall entry of that name, stops it before anything
// is written. Windows build only.

namespace kaleidra {

// The whole installation, from the package already read into gPackage; `ownPath` is the
// program's own file. The caller ends the process when it returns.
void RunInstaller(const char* ownPath);

// Writes ssunstl.exe into the Windows directory and remembers its path for the entry;
// a file that cannot be written is not reported.
void WriteUninstaller();

// Writes the uninstall entry of gPackage's saver, naming `installedPath`; a key that
// cannot be opened or created is not reported, and an existing key that is not ours (its
// SSFile names another file) is left as it is.
void WriteUninstallEntry(const char* installedPath);

}  // namespace kaleidra
