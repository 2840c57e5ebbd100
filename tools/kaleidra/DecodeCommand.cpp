#include "tools/kaleidra/Commands.h"

#include <cstdio>

namespace kaleidra::tools {

void RegisterDecodeCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("decode", "Decodes an MPEG audio file to a 16-bit WAV file with the player's decoder");
  command->allow_extras();
  command->callback([&exitCode] {
    std::fprintf(stderr, "kaleidra decode: not available in this build\n");
    exitCode = 2;
  });
}

}  // namespace kaleidra::tools
