#pragma once
// The current user's registry as the settings need it: open (creating) a key, query a
// value into a buffer, set a DWORD, close. The Windows build has the real one; host tests
// use stand-ins.

#include <cstdint>

namespace kaleidra::platform {

class Registry {
 public:
  using Key = void*;

  virtual ~Registry() = default;

  // RegCreateKeyExA under HKEY_CURRENT_USER; none when no key results.
  virtual Key createUserKey(const char* path) = 0;

  // RegQueryValueExA: on success copies the data (at most *size bytes) and sets *size to
  // its length; false when the value is missing or longer than *size.
  virtual bool queryValue(Key key, const char* name, void* data, uint32_t* size) = 0;

  // RegSetValueExA with REG_DWORD.
  virtual bool setDword(Key key, const char* name, uint32_t value) = 0;

  virtual void closeKey(Key key) = 0;
};

// The system's registry (Windows build only).
Registry& SystemRegistry();

}  // namespace kaleidra::platform
