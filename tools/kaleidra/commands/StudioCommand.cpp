// kaleidra studio: opens the installed Kaleidra Studio page in the default browser.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/kaleidra/commands/Commands.h"
#include "tools/kaleidra/report/Diagnostics.h"

// POSIX leaves this declaration to the program. It is passed to xdg-open below, so that the child
// gets this process's environment, desktop session variables included.
extern char** environ;

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

// The page `make` installs beside the player template: share/kaleidra/studio/ of the
// folder above bin/; KALEIDRA_STUDIO names another file.
std::string InstalledStudioPage() {
  // A variable that is set wins even when empty; the empty path then ends in OpenStudio()'s "no
  // such file".
  if (const char* configured = std::getenv("KALEIDRA_STUDIO")) return configured;
  std::error_code error;
  // Linux's link to the running executable, which holds whether the program was started by path or
  // through PATH.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // For /usr/local/bin/kaleidra this gives /usr/local/share/kaleidra/studio/kaleidra-studio.html.
  return (self.parent_path().parent_path() / "share" / "kaleidra" / "studio" / "kaleidra-studio.html").string();
}

int OpenStudio(bool printOnly) {
  const std::string page = InstalledStudioPage();
  std::error_code error;
  if (page.empty() || !fs::is_regular_file(page, error)) {
    std::fprintf(stderr, "kaleidra studio: %s: no such file (make installs it into dist/share/kaleidra/studio/)\n",
                 page.c_str());
    return kExitBadInput;
  }
  // KALEIDRA_STUDIO may hold a relative path; the absolute one stays valid when it is copied
  // elsewhere or handed to another program.
  const std::string absolute = fs::absolute(page, error).lexically_normal().string();
  if (printOnly) {
    std::printf("%s\n", absolute.c_str());
    return kExitSuccess;
  }
  // xdg-open hands the file to the desktop's default browser and returns.
  char program[] = "xdg-open";
  // posix_spawnp() takes pointers to non-const characters, hence the writable copies; the list
  // must end in a null pointer.
  std::string argument = absolute;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = -1;
  // Searches PATH and starts the program without a shell, so spaces in the path need no quotes. It
  // returns an error number, not -1.
  if (::posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "kaleidra studio: xdg-open cannot be run; open %s in a browser\n", absolute.c_str());
    return kExitBadInput;
  }
  int status = 0;
  // WEXITSTATUS means something only after WIFEXITED holds, so the order of the tests matters; a
  // child ended by a signal counts as a failure too.
  if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kaleidra studio: xdg-open found no browser for it; open %s in a browser\n",
                 absolute.c_str());
    return kExitBadInput;
  }
  std::printf("opened %s in the default browser\n", absolute.c_str());
  return kExitSuccess;
}

}  // namespace

void RegisterStudioCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("studio", "Opens Kaleidra Studio, the saver maker that runs in a browser");
  // Static because the parser writes to it after this function has returned; the callback can then
  // use it without a capture.
  static bool printOnly = false;
  command->add_flag("--print", printOnly, "Print the page's path instead of opening it (to copy or host it)");
  command->footer(
      "Examples:\n"
      "  kaleidra studio            the page in the default browser (through xdg-open)\n"
      "  kaleidra studio --print    the installed page's path");
  command->callback([&exitCode] { exitCode = OpenStudio(printOnly); });
}

}  // namespace kaleidra::tools
