#pragma once
// A saver's package input from its manifest: texts, defaults, readme and every media
// file read, converted where needed and checked, as `kaleidra build` does it.

#include <string>

#include "tools/kaleidra/PackageWriter.h"

namespace kaleidra::tools {

// False with `error` naming the file and the reason, or with an empty `error` when the
// refused media files have been reported on the standard error stream already. With
// `report` (kaleidra build), one line per converted file goes to the standard output;
// refusals name the command that asked.
bool AssemblePackage(const std::string& manifestPath, PackageInput& input, std::string& error, bool report);

}  // namespace kaleidra::tools
