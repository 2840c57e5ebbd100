#pragma once
// The eight defaults' values, by the manifest's key names, standing in for the saver's
// registry key where there is none: the Linux player's settings file and the studio
// preview's form fill it, and the settings load through the same code as on Windows.
// Nothing writes back: the saver's own dialog is Windows' alone.

#include <cstdint>
#include <map>
#include <string>

#include "platform/Registry.h"

namespace kaleidra {

class SettingValues : public platform::Registry {
 public:
  // False for a key that names none of the eight defaults.
  bool set(const char* manifestKey, int32_t value);
  // Back to the package's defaults alone.
  void clear() { values_.clear(); }

  Key createUserKey(const char* path) override;
  bool queryValue(Key key, const char* name, void* data, uint32_t* size) override;
  bool setDword(Key key, const char* name, uint32_t value) override;
  void closeKey(Key key) override;

 private:
  std::map<std::string, int32_t> values_;  // by registry value name
};

}  // namespace kaleidra
