#pragma once
// What the browser converted for a build (pictures it decoded and the core encoded, sounds
// it decoded and the core wrote), found by the path the manifest names, and the files the
// browser still has to convert, each with the words the builder would use if the browser
// cannot read it either.

#include <map>
#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::studio {

using tools::Bytes;

// The reason the browser's conversions give a file they leave to the browser.
inline constexpr const char* kLeftToTheBrowser = "not converted yet: the browser converts it first";

// The folder the converted files are under (`folder/PATH` for the manifest's PATH); empty:
// none. Forgets what was left to the browser before.
void UsePreparedFolder(const std::string& folder);

// The converted bytes for `path`; false when the browser gave none.
bool FindPrepared(const std::string& path, Bytes& bytes);

// The seals of the converted files given with them: lines of "DIGEST PATH", each the
// digest (ContentHash.h) of bytes a core's encoder has already had the player's converter
// accept. Replaces the seals given before.
void UseSeals(const std::string& lines);

// Whether `bytes` are the very bytes sealed for `path`: the player's converter accepted
// them as they were made, so they need not be decoded again.
bool IsSealed(const std::string& path, const Bytes& bytes);

// Notes `path` as the browser's to convert; `refusal` is what the builder says of it when
// nothing reads it (empty when it has nothing to say).
void LeaveToBrowser(const std::string& path, const std::string& refusal);

// The files left to the browser since UsePreparedFolder, with their refusals.
const std::map<std::string, std::string>& LeftToBrowser();

}  // namespace kaleidra::studio
