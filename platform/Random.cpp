/*
 * Draws pseudo-random numbers from a seeded generator, or from a replacement source while one is
 * set.
 */
#include "platform/Random.h"

#include <cstdlib>

namespace kaleidra::platform {
namespace {

RandomSource replacement = nullptr;

#ifndef _WIN32
// msvcrt's rand(): state = state * 214013 + 2531011, result bits 16..30.
unsigned state = 1;
#endif

}  // namespace

void SeedRandom(unsigned seed) {
#ifdef _WIN32
  std::srand(seed);
#else
  state = seed;
#endif
}

int NextRandom() {
  if (replacement) return replacement();
#ifdef _WIN32
  return std::rand();
#else
  // From state 1 the sum is 2745024, whose bits 16..30 give 41.
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
#endif
}

void SetRandomSource(RandomSource source) { replacement = source; }

}  // namespace kaleidra::platform
