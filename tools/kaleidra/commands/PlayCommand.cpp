// kaleidra play: shows a saver on Linux with the player's own code: a built saver or
// installer, or a manifest built on the spot.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "saver/sdl/PlaySession.h"
#include "tools/kaleidra/commands/Commands.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/plan/BuildPlan.h"

namespace kaleidra::tools {
namespace {

bool EndsWith(const std::string& text, const char* tail) {
  std::string end(tail);
  // The length test comes first, since the subtraction would wrap round for a text shorter than
  // the tail. Case counts: "a.TOML" does not end with ".toml".
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A manifest becomes a package in a temporary file: the package alone, without the
// Windows player in front of it, which the Linux player does not need.
bool PackageFromManifest(const std::string& manifest, std::string& path, std::string& error) {
  PackageInput input;
  if (!AssemblePackage(manifest, input, error, true)) return false;
  Bytes package;
  if (!WritePackage(Bytes{}, input, package, error)) return false;
  // A writable array, because mkstemp puts the chosen name over the X's. It also creates the file,
  // so no other process can take the name in between.
  char pattern[] = "/tmp/kaleidra-play-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) {
    error = "cannot make a temporary file";
    return false;
  }
  ::close(fd);
  // The descriptor is already closed; the package is written through the name.
  path = pattern;
  if (!WriteWholeFile(path, package, error)) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// Takes "1024x768" or "1024X768", each side from 1 to 16384. Width and height change only on
// success.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  unsigned w = 0, h = 0;
  char x = 0;
  // A negative number wraps to a huge unsigned one and fails the upper limit, which also makes the
  // casts below lossless.
  if (std::sscanf(text.c_str(), "%u%c%u", &w, &x, &h) != 3 || (x != 'x' && x != 'X') || w == 0 || h == 0 ||
      w > 16384 || h > 16384)
    return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

}  // namespace

void RegisterPlayCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("play", kPlaySummary);
  static std::string file, size;
  static bool fullScreen = false, settings = false;
  static double seconds = 0;
  // -1 means that no seed was given; the option's check refuses negative numbers, so a user cannot
  // enter it.
  static int64_t seed = -1;
  command->add_option("FILE", file, "A saver (.scr), an installer (.exe), a manifest (.toml) or a folder holding saver.toml")
      ->required();
  command->add_flag("--fullscreen", fullScreen, "Cover the whole screen");
  command->add_option("--window", size, "A window of WIDTHxHEIGHT pixels (default 800x600)");
  command->add_option("--seconds", seconds, "End after this many seconds (default: at the first input)")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--seed", seed, "Seed the random numbers (shuffles, effects) instead of the time")
      ->check(CLI::NonNegativeNumber);
  command->add_flag("--settings", settings, "Print the settings the saver would use, then end");
  command->footer(
      "Examples:\n"
      "  kaleidra play meadow --window 1024x768 --seconds 30   meadow/saver.toml, built on the spot\n"
      "  kaleidra play Meadow.scr --fullscreen");
  command->callback([&exitCode] {
    PlayOptions options;
    if (fullScreen && !size.empty()) {
      std::fprintf(stderr, "kaleidra play: --fullscreen and --window exclude each other\n");
      exitCode = 2;
      return;
    }
    if (fullScreen) options.window.kind = WindowChoice::Kind::FullScreen;
    // Without --window the default size in PlayOptions stays.
    if (!size.empty() && !ParseSize(size, options.window.width, options.window.height)) {
      std::fprintf(stderr, "kaleidra play: --window %s: expected WIDTHxHEIGHT, e.g. 1024x768\n", size.c_str());
      exitCode = 2;
      return;
    }
    options.seconds = seconds;
    options.seeded = seed >= 0;
    options.seed = static_cast<unsigned>(seed);

    // A folder means its saver.toml, as for build and check.
    std::error_code folderError;
    // For a folder that holds a saver.toml the resolved path differs from the one given; an
    // unchanged path therefore means there is none.
    if (std::filesystem::is_directory(file, folderError) && ResolveManifestPath(file) == file) {
      std::fprintf(stderr, "kaleidra play: %s: a folder without a saver.toml; name a saver, an installer or a manifest\n",
                   file.c_str());
      exitCode = 1;
      return;
    }
    const std::string manifest = ResolveManifestPath(file);
    std::string package = manifest, error;
    // Decided on the resolved path, so the folder meadow counts as meadow/saver.toml and is built,
    // while Meadow.scr is played as it is.
    bool temporary = EndsWith(manifest, ".toml");
    if (temporary && !PackageFromManifest(manifest, package, error)) {
      if (!error.empty()) std::fprintf(stderr, "kaleidra play: %s\n", error.c_str());
      exitCode = 1;
      return;
    }
    exitCode = settings ? PrintSaverSettings(package) : PlaySaver(package, options);
    // Deleted only after playing has ended, and only when built here: otherwise package is the
    // user's own file.
    if (temporary) std::remove(package.c_str());
  });
}

}  // namespace kaleidra::tools
