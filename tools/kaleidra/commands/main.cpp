// kaleidra: builds screen savers from a manifest and inspects them, and runs the player's
// own converters and decoders from the command line.
//
// Built twice: as `kaleidra`, which hands `play` to kaleidra-play beside it, and as
// kaleidra-play, which runs every command itself, `play` among them.
//
// Exit codes: 0 success, 1 bad input (kExitBadInput), 2 a command line that does not say
// what to do (kExitUsage). No exception leaves main().

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/kaleidra/commands/Commands.h"
#include "tools/kaleidra/commands/PlayerProgram.h"
#include "tools/kaleidra/report/Diagnostics.h"

#ifndef KALEIDRA_VERSION
#define KALEIDRA_VERSION "unknown"
#endif

namespace {

using namespace kaleidra::tools;

std::vector<std::string> CommandNames(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The first word that is not an option: the command.
const char* CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  return nullptr;
}

int UsageError(CLI::App& app, const CLI::ParseError& failure, int argc, char** argv) {
  std::vector<CLI::App*> chosen = app.get_subcommands();
  CLI::App* command = chosen.empty() ? nullptr : chosen.front();
  std::string who = command ? "kaleidra " + command->get_name() : "kaleidra";
  std::fprintf(stderr, "%s: %s\n", who.c_str(), failure.what());
  if (command) {
    // An option that is nearly one of the command's own.
    std::vector<std::string> options = OptionNames(*command);
    for (int i = 1; i < argc; ++i) {
      std::string word = argv[i];
      if (word.size() < 2 || word[0] != '-') continue;
      word = word.substr(0, word.find('='));
      if (std::find(options.begin(), options.end(), word) != options.end()) continue;
      std::string nearest = NearestWord(word, options);
      if (!nearest.empty()) std::fprintf(stderr, "%s: did you mean '%s'?\n", who.c_str(), nearest.c_str());
    }
  }
  std::fprintf(stderr, "Run '%s --help' for its usage and examples.\n", who.c_str());
  return kExitUsage;
}

int Run(int argc, char** argv) {
  CLI::App app{"Kaleidra: builds self-contained screen savers for Windows", "kaleidra"};
  app.set_version_flag("-V,--version", std::string("kaleidra ") + KALEIDRA_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  kaleidra init meadow                   a starter manifest and its media folders\n"
      "  kaleidra check meadow                  every problem of meadow/saver.toml, nothing written\n"
      "  kaleidra build meadow -o Meadow.scr    the saver (-o Meadow.exe: an installer of it)\n"
      "  kaleidra inspect Meadow.scr            what a saver holds (--extract DIR writes it back out)\n"
      "Run 'kaleidra COMMAND --help' for a command's options.");
  int exitCode = kExitSuccess;
  RegisterInitCommand(app, exitCode);
  RegisterCheckCommand(app, exitCode);
  RegisterBuildCommand(app, exitCode);
  RegisterInspectCommand(app, exitCode);
  RegisterJpeg2BmpCommand(app, exitCode);
  RegisterDecodeCommand(app, exitCode);
  RegisterMidiDumpCommand(app, exitCode);
  RegisterStudioCommand(app, exitCode);
#ifdef KALEIDRA_PLAYER_PROGRAM
  RegisterPlayCommand(app, exitCode);
#else
  // Listed and matched as the others; the command itself runs in kaleidra-play.
  app.add_subcommand("play", kPlaySummary);
#endif

  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  if (const char* word = CommandWord(argc, argv)) {
    std::vector<std::string> names = CommandNames(app);
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      std::string nearest = NearestWord(word, names);
      std::fprintf(stderr, "kaleidra: '%s' is not a command%s\n", word,
                   nearest.empty() ? "" : ("; did you mean '" + nearest + "'?").c_str());
      std::string all;
      for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
      std::fprintf(stderr, "The commands: %s. Run 'kaleidra --help' for more.\n", all.c_str());
      return kExitUsage;
    }
#ifndef KALEIDRA_PLAYER_PROGRAM
    if (std::string(word) == "play") return RunPlayerProgram(argv);
#endif
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& failure) {
    if (failure.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(failure);
    return UsageError(app, failure, argc, argv);
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kaleidra: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "kaleidra: an unexpected failure\n");
  }
  return kExitBadInput;
}
