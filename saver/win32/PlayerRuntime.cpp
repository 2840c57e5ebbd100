// The player's allocation functions, the C++ library's error paths and the thread yield,
// in place of the libraries' own. The player's code throws and catches nothing: an allocation that must
// succeed and fails ends the process, as an uncaught std::bad_alloc would, and the
// containers' length checks do the same. Defined here, these keep the library's
// exception machinery (throwing, unwinding, the terminate handler that demangles type
// names) out of the player's image.

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  std::abort();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// The player's texts (dialog numbers, installer questions, the settings key) formatted by
// msvcrt, through mingw's C99 wrapper of it: they need only %d and %s, and mingw's own
// formatter, which the C++ headers select, would bring its floating-point conversion
// along.
extern "C" int __ms_vsnprintf(char* buffer, std::size_t size, const char* format, va_list arguments);
extern "C" int __mingw_vsnprintf(char* buffer, std::size_t size, const char* format, va_list arguments) {
  return __ms_vsnprintf(buffer, size, format, arguments);
}

// What std::this_thread::yield calls (the MIDI player's waits): the time slice given up,
// as the POSIX threads library does it, without bringing that whole library along.
extern "C" int sched_yield() {
  Sleep(0);
  return 0;
}

// The strings' members (the installer builds its registry texts with std::string),
// instantiated here, without exceptions: the library's own copies catch and rethrow.
template class std::basic_string<char>;

// Every throw helper of the library's functexcept.o: one of its own would bring that file
// along, and with it a second definition of each of these.
namespace std {
[[noreturn]] void __throw_bad_exception() { std::abort(); }
[[noreturn]] void __throw_bad_alloc() { std::abort(); }
[[noreturn]] void __throw_bad_array_new_length() { std::abort(); }
[[noreturn]] void __throw_bad_cast() { std::abort(); }
[[noreturn]] void __throw_bad_typeid() { std::abort(); }
[[noreturn]] void __throw_logic_error(const char*) { std::abort(); }
[[noreturn]] void __throw_domain_error(const char*) { std::abort(); }
[[noreturn]] void __throw_invalid_argument(const char*) { std::abort(); }
[[noreturn]] void __throw_length_error(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
[[noreturn]] void __throw_runtime_error(const char*) { std::abort(); }
[[noreturn]] void __throw_range_error(const char*) { std::abort(); }
[[noreturn]] void __throw_overflow_error(const char*) { std::abort(); }
[[noreturn]] void __throw_underflow_error(const char*) { std::abort(); }
// An empty std::function called (functional.o holds only this and its exception class).
[[noreturn]] void __throw_bad_function_call() { std::abort(); }
}  // namespace std

// Guarded initialisation of function-local statics (the C++ ABI's three calls), thread
// safe as the library's, over one process-wide lock that the thread holding it may take
// again (a static whose initialiser reaches another static). The first byte of a guard
// is nonzero once its static is initialised; the compiler's inline test reads it.
namespace {

volatile LONG gGuardOwner = 0;  // thread id of the holder, 0 when free; any thread
int gGuardDepth = 0;            // touched only by the holder

void LockGuards() {
  const LONG self = static_cast<LONG>(GetCurrentThreadId());
  if (gGuardOwner == self) {
    ++gGuardDepth;
    return;
  }
  while (InterlockedCompareExchange(&gGuardOwner, self, 0) != 0) Sleep(0);
  gGuardDepth = 1;
}

void UnlockGuards() {
  if (--gGuardDepth == 0) InterlockedExchange(&gGuardOwner, 0);
}

}  // namespace

extern "C" int __cxa_guard_acquire(uint64_t* guard) {
  if (*reinterpret_cast<volatile uint8_t*>(guard) != 0) return 0;
  LockGuards();
  if (*reinterpret_cast<volatile uint8_t*>(guard) != 0) {
    UnlockGuards();
    return 0;
  }
  return 1;  // the caller initialises, then releases; the lock stays held until then
}

extern "C" void __cxa_guard_release(uint64_t* guard) {
  *reinterpret_cast<volatile uint8_t*>(guard) = 1;
  UnlockGuards();
}

extern "C" void __cxa_guard_abort(uint64_t*) { UnlockGuards(); }
