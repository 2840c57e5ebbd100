// midi_probe dump FILE   prints what the player would queue for FILE, as `kaleidra
//                        midi-dump` does on the host (the same reader, built for Win32)
// midi_probe play FILE   runs the player's steps for FILE over the winmm stream device and
//                        prints each result and the state after it, one "name result
//                        state" line per step

#include <cstdio>
#include <cstring>
#include <new>

#include "sound/MidiDump.h"
#include "sound/MidiPlayer.h"

using namespace kaleidra;

namespace {

// Prints a step's result and then the state it left (in that order: the step runs first).
void Step(const char* name, uint32_t result, const MidiPlayer* player) {
  std::printf("%s %u %u\n", name, unsigned(result), unsigned(player->state.load()));
}

int Play(const char* path) {
  MidiPlayer* player = new (std::nothrow) MidiPlayer();
  if (!player) return 2;
  player->bufferCount = kMidiBufferCount;
  player->bufferSize = kMidiBufferSize;
  player->device = WinmmMidiStreamDevice();
  Step("allocate", AllocateStreamBuffers(player), player);
  player->fileName = path;
  Step("open", OpenPiece(player), player);
  player->deviceId = kMidiMapper;
  Step("preroll", Preroll(player, PlayRange{0, player->length + 1}), player);
  Step("start", StartPlayback(player), player);
  Step("stop", StopPlayback(player), player);
  Step("close", ClosePiece(player), player);
  std::printf("free %u\n", unsigned(FreeStreamBuffers(player)));
  delete player;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return DumpMidiFile(argv[2], stdout, stderr, "midi_probe");
  if (argc == 3 && std::strcmp(argv[1], "play") == 0) return Play(argv[2]);
  std::fprintf(stderr, "usage: midi_probe dump|play FILE\n");
  return 2;
}
