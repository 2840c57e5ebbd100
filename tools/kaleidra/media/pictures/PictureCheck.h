#pragma once
// Whether the player takes a picture as it is. Like the other media checks, it returns an
// empty string when the file is acceptable, else the reason (the builder prefixes the
// file name).

#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

std::string CheckPicture(const std::string& path, const Bytes& bytes);

}  // namespace kaleidra::tools
