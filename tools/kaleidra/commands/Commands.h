#pragma once
// The builder's subcommands; each file registers one on the application.

#include <CLI/CLI.hpp>

namespace kaleidra::tools {

// Each registers its subcommand; the callback stores the process exit code in `exitCode`.
void RegisterInitCommand(CLI::App& app, int& exitCode);
void RegisterCheckCommand(CLI::App& app, int& exitCode);
void RegisterBuildCommand(CLI::App& app, int& exitCode);
void RegisterInspectCommand(CLI::App& app, int& exitCode);
void RegisterJpeg2BmpCommand(CLI::App& app, int& exitCode);
void RegisterDecodeCommand(CLI::App& app, int& exitCode);
void RegisterMidiDumpCommand(CLI::App& app, int& exitCode);
void RegisterPlayCommand(CLI::App& app, int& exitCode);
void RegisterStudioCommand(CLI::App& app, int& exitCode);

// What `kaleidra --help` says of `play`, which kaleidra-play runs (PlayerProgram.h).
constexpr const char* kPlaySummary = "Shows a saver on Linux with the player's own code";

}  // namespace kaleidra::tools
