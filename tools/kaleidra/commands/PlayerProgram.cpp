/*
 * Finds the folder of the running executable through /proc/self/exe and starts the player program
 * there in place of this process, so neither PATH nor the working directory matters.
 */
#include "tools/kaleidra/commands/PlayerProgram.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {

int RunPlayerProgram(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "kaleidra play: cannot find the builder's own file: %s\n", error.message().c_str());
    return kExitBadInput;
  }
  const std::string program = (self.parent_path() / kPlayerProgram).string();
  // The pointer stays valid, as program lives until execv replaces the process or fails.
  argv[0] = const_cast<char*>(program.c_str());
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "kaleidra play: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return kExitBadInput;
}

}  // namespace kaleidra::tools
