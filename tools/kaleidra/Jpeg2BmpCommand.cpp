/*
 * Registers a jpeg2bmp subcommand that accepts extra arguments, prints that it is unavailable and
 * sets `exitCode` to 2; that variable must outlive the parse.
 */
#include "tools/kaleidra/Commands.h"

#include <cstdio>

namespace kaleidra::tools {

void RegisterJpeg2BmpCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("jpeg2bmp", "Converts a JPEG file to a BMP file with the player's converter");
  command->allow_extras();
  command->callback([&exitCode] {
    std::fprintf(stderr, "kaleidra jpeg2bmp: not available in this build\n");
    exitCode = 2;
  });
}

}  // namespace kaleidra::tools
