#pragma once
// The largest single block the program asked the allocator for while a probe was alive,
// seen through the AddressSanitizer runtime's allocation hooks. It shows that a reader
// refuses a declared size before it allocates it: under the sanitizers a 2 GB request
// succeeds as quietly as a small one. Without AddressSanitizer, Available() is false.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KALEIDRA_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALEIDRA_ALLOCATION_HOOKS 1
#endif
#endif
#ifndef KALEIDRA_ALLOCATION_HOOKS
#define KALEIDRA_ALLOCATION_HOOKS 0
#endif

#if KALEIDRA_ALLOCATION_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace kaleidra::test {

class LargestAllocation {
 public:
  LargestAllocation() {
    Largest() = 0;
    Recording() = true;
#if KALEIDRA_ALLOCATION_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(Note, Ignore) != 0;
    (void)installed;
#endif
  }
  ~LargestAllocation() { Recording() = false; }
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  static bool Available() { return KALEIDRA_ALLOCATION_HOOKS != 0; }
  size_t bytes() const { return Largest(); }

 private:
  static size_t& Largest() {
    static size_t largest = 0;
    return largest;
  }
  static bool& Recording() {
    static bool recording = false;
    return recording;
  }
  static void Note(const volatile void*, size_t size) {
    if (Recording() && size > Largest()) Largest() = size;
  }
  static void Ignore(const volatile void*) {}
};

}  // namespace kaleidra::test
