/*
 * Works out the folder of an output path and words an errno from writing there as a message that
 * names it.
 */
#include "tools/kaleidra/common/WriteFailure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kaleidra::tools {

std::string FolderOf(const std::string& path) {
  // Named in full: "./" would say little in a message read later, or from a script.
  std::error_code error;
  // From the working folder /home/a, "x.scr" gives /home/a and "out/../b/x.scr" gives /home/a/b.
  const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path().lexically_normal();
  return error ? std::filesystem::path(path).parent_path().string() : folder.string();
}

std::string WriteFailure(int error, const std::string& folder) {
  // Adds a closing slash unless the folder is empty or has one, as the root does.
  const std::string where = folder + (folder.empty() || folder.back() == '/' ? "" : "/");
  switch (error) {
    case ENOSPC: return "no space left on the disk that holds " + where + " (ENOSPC)";
    case EDQUOT: return "the disk quota of " + where + " is used up (EDQUOT)";
    case EFBIG:
      return "the file in " + where + " grew past the largest file this process may write (the file size limit, "
             "ulimit -f) (EFBIG)";
    default: return std::string(std::strerror(error)) + " while writing in " + where;
  }
}

}  // namespace kaleidra::tools
