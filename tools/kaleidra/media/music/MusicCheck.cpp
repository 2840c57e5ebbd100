#include "tools/kaleidra/media/music/MusicCheck.h"

#include "sound/MidiDump.h"
#include "sound/MidiFile.h"

namespace kaleidra::tools {

// A piece is packaged only if the player's own reader loads it: a file that loads never
// meets a reader error while it plays.
std::string CheckMusic(const std::string&, const Bytes& bytes) {
  MidiFile* file = nullptr;
  MidiResult result = LoadMidiBytes(bytes.data(), bytes.size(), &file);
  FreeMidiFile(file);
  return result == MidiOk ? std::string() : MidiResultReason(result);
}

PreparedFile PrepareMusic(const std::string& path, const Bytes& bytes) {
  PreparedFile result;
  result.path = path;
  result.sizeBefore = bytes.size();
  result.error = CheckMusic(path, bytes);
  if (result.ok()) result.store(bytes, "stored");
  return result;
}

}  // namespace kaleidra::tools
