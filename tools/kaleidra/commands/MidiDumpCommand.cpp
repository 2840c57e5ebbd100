/*
 * Adds the midi-dump command: parsing fills the static path, which outlasts the registration, and
 * the callback then passes it to DumpMidiFile, whose result becomes the exit code.
 */
#include "sound/MidiDump.h"
#include "tools/kaleidra/commands/Commands.h"

namespace kaleidra::tools {

void RegisterMidiDumpCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("midi-dump", "Prints the MIDI stream records the player would queue for a file");
  static std::string path;
  command->add_option("file", path, "standard MIDI file or RMID file")->required();
  command->footer("Example:\n  kaleidra midi-dump song.mid");
  command->callback([&exitCode] { exitCode = DumpMidiFile(path, stdout, stderr); });
}

}  // namespace kaleidra::tools
