#pragma once
// The runtime library's pseudo-random generator, with msvcrt's range (0..32767) on both
// builds: rand() itself on Windows, the same linear congruential generator on the host,
// so that shuffles and effects draw the same numbers everywhere. Tests may seed it or put
// a source of their own in its place.

namespace kaleidra::platform {

constexpr int kRandMax = 32767;

// srand(seed): restarts the sequence.
void SeedRandom(unsigned seed);

// rand(): the next number, 0..32767.
int NextRandom();

// Replaces the generator for tests; none restores the runtime's own.
using RandomSource = int (*)();
void SetRandomSource(RandomSource source);

}  // namespace kaleidra::platform
