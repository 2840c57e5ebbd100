#pragma once
// `kaleidra midi-dump`: a MIDI file loaded with the player's reader and the stream records
// the player would queue for it, buffer by buffer.

#include <cstdio>
#include <string>

#include "sound/MidiFile.h"

namespace kaleidra::tools {

// Why the reader refused a file, in words.
const char* MidiResultReason(MidiResult result);

// Writes the dump of `path` to `out`; on a reader failure writes the reason to `err`.
// Returns the process exit code: 0, or 1 when the file was refused.
int DumpMidiFile(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace kaleidra::tools
