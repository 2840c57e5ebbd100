// kaleidra: builds screen savers from a manifest and inspects them, and runs the player's
// own converters and decoders from the command line.

#include "tools/kaleidra/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Kaleidra: builds self-contained screen savers for Windows"};
  app.require_subcommand(1);
  int exitCode = 0;
  kaleidra::tools::RegisterBuildCommand(app, exitCode);
  kaleidra::tools::RegisterInspectCommand(app, exitCode);
  kaleidra::tools::RegisterJpeg2BmpCommand(app, exitCode);
  kaleidra::tools::RegisterDecodeCommand(app, exitCode);
  kaleidra::tools::RegisterMidiDumpCommand(app, exitCode);
  kaleidra::tools::RegisterPlayCommand(app, exitCode);
  CLI11_PARSE(app, argc, argv);
  return exitCode;
}
