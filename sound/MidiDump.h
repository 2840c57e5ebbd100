#pragma once
// A MIDI file loaded with the player's reader and the stream records the player would
// queue for it, buffer by buffer, as text (`kaleidra midi-dump`, and the Wine probe).

#include <cstdio>
#include <string>

#include "sound/MidiFile.h"

namespace kaleidra {

// Why the reader refused a file, in words.
const char* MidiResultReason(MidiResult result);

// Writes the dump of `path` to `out`; on a reader failure writes the reason to `err`,
// after `program` and the path. Returns 0, or 1 when the file was refused.
int DumpMidiFile(const std::string& path, std::FILE* out, std::FILE* err,
                 const char* program = "kaleidra midi-dump");

}  // namespace kaleidra
