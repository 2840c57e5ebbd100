/*
 * Registers a midi-dump subcommand that reads no file: it accepts extra arguments, reports itself
 * unavailable on stderr and sets `exitCode` to 2.
 */
#include "tools/kaleidra/Commands.h"

#include <cstdio>

namespace kaleidra::tools {

void RegisterMidiDumpCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("midi-dump", "Prints the MIDI stream records the player would queue for a file");
  command->allow_extras();
  command->callback([&exitCode] {
    std::fprintf(stderr, "kaleidra midi-dump: not available in this build\n");
    exitCode = 2;
  });
}

}  // namespace kaleidra::tools
