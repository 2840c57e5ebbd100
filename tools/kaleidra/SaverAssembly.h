#pragma once
// A saver's package input from its manifest: texts, defaults, readme and every media
// file read, converted where needed and checked, as `kaleidra build` does it.

#include <string>

#include "tools/kaleidra/PackageWriter.h"

namespace kaleidra::tools {

// The same reading and checking as `kaleidra build` (BuildPlan), without a player
// template. Every problem goes to the standard error stream as `FILE: reason`; false when
// one of them is an error (`error` is then empty: the problems said it). With `progress`
// and the standard error stream on a terminal, each file gets its line there as it is
// done, as `kaleidra build` shows them.
bool AssemblePackage(const std::string& manifestPath, PackageInput& input, std::string& error, bool progress);

}  // namespace kaleidra::tools
