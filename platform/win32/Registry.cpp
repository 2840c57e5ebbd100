/*
 * Stores values below the current user's registry root: createUserKey hands out an HKEY as a Key,
 * the query and set calls cast it back, and closeKey releases it. One object without state serves
 * the whole process.
 */
#include "platform/Registry.h"

#include <windows.h>

namespace kaleidra::platform {
namespace {

class Win32Registry final : public Registry {
 public:
  Key createUserKey(const char* path) override {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // An existing key is opened with its values intact; a missing one is created.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, &disposition) != ERROR_SUCCESS)
      return nullptr;
    return key;
  }

  bool queryValue(Key key, const char* name, void* data, uint32_t* size) override {
    // Works on a copy, so that the caller's size changes only on success.
    DWORD length = *size;
    if (RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, nullptr, static_cast<BYTE*>(data), &length) !=
        ERROR_SUCCESS)
      return false;
    *size = length;
    return true;
  }

  bool setDword(Key key, const char* name, uint32_t value) override {
    DWORD data = value;
    return RegSetValueExA(static_cast<HKEY>(key), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof data) == ERROR_SUCCESS;
  }

  void closeKey(Key key) override { RegCloseKey(static_cast<HKEY>(key)); }
};

}  // namespace

Registry& SystemRegistry() {
  static Win32Registry registry;
  return registry;
}

}  // namespace kaleidra::platform
