// kaleidra jpeg2bmp IN.jpg OUT.bmp [--offset N]: the player's own JPEG to BMP converter
// on the command line. The exit code is the converter's result (0, or 255, 254, 253 for
// -1, -2, -3 as the shell sees them); libjpeg's messages go to the standard error stream.

#include "tools/kaleidra/commands/Commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "pictures/JpegToBmp.h"

namespace kaleidra::tools {

void RegisterJpeg2BmpCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("jpeg2bmp", "Converts a JPEG file to a BMP file with the player's converter");
  auto input = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  auto offset = std::make_shared<long>(0);
  command->add_option("input", *input, "The JPEG file")->required();
  command->add_option("output", *output, "The BMP file to write")->required();
  command->add_option("--offset", *offset, "Where the JPEG starts in the input file, in bytes")
      ->check(CLI::NonNegativeNumber);
  command->footer("Example:\n  kaleidra jpeg2bmp photo.jpg photo.bmp");
  command->callback([&exitCode, input, output, offset] {
    const int result = ConvertJpegToBmp(input->c_str(), output->c_str(), nullptr, *offset);
    switch (result) {
      case kJpegNotOpened: std::fprintf(stderr, "kaleidra jpeg2bmp: cannot open %s\n", input->c_str()); break;
      case kBmpNotCreated: std::fprintf(stderr, "kaleidra jpeg2bmp: cannot create %s\n", output->c_str()); break;
      case kJpegDecodeFailed: std::fprintf(stderr, "kaleidra jpeg2bmp: %s was not converted\n", input->c_str()); break;
      default: break;
    }
    exitCode = result;
  });
}

}  // namespace kaleidra::tools
