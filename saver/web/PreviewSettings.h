#pragma once
// The preview's settings: the package's defaults, overridden by the values the page's
// form holds (by the manifest's key names). They stand in for the registry key, so the
// settings load through the same code as on Windows.

#include <map>
#include <string>

#include "platform/Registry.h"

namespace kaleidra {

class PreviewSettings final : public platform::Registry {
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
