/*
 * Words a prepared file's one-line report: its error if refused, else what was done and the byte
 * counts.
 */
#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

std::string Dimensions(int width, int height) { return std::to_string(width) + "\u00D7" + std::to_string(height); }

std::string DescribePrepared(const PreparedFile& file) {
  if (!file.ok()) return file.path + ": " + file.error;
  std::string line = file.path + ": " + file.action;
  // Clips and tracks keep width 0 and get no dimensions; a "scaled" action already names them.
  if (file.widthAfter > 0 && file.action.find("scaled") == std::string::npos)
    line += ", " + Dimensions(file.widthAfter, file.heightAfter);
  line += ", " + std::to_string(file.sizeBefore) + " \u2192 " + std::to_string(file.sizeAfter) + " bytes";
  return line;
}

}  // namespace kaleidra::tools
