#pragma once
// `kaleidra play` runs in kaleidra-play, the builder with the Linux player (SDL, FluidSynth)
// linked in, installed beside `kaleidra`, as git runs its commands: the other commands start
// without those libraries.

namespace kaleidra::tools {

// The program's name beside this one.
constexpr const char* kPlayerProgram = "kaleidra-play";

// Replaces this process with kaleidra-play and the same arguments. Returns only when it
// cannot be started, with the exit code, having said why on the standard error stream.
int RunPlayerProgram(char** argv);

}  // namespace kaleidra::tools
