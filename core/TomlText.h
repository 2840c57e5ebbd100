#pragma once
// TOML files read with toml11 inside limits that keep the parser within bounds (checked
// before it runs), UTF-8 checked first, and its syntax errors turned into a place and a
// reason: the reader of the builder's manifest and of the Linux player's settings file.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <toml.hpp>

namespace kaleidra {

// Tables keep their keys in name order, so that problems come in the same order every time.
using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;
using TomlTable = TomlValue::table_type;

// A line and column in a file, counted from 1; 0 when there is none.
struct TomlPlace {
  int line = 0;
  int column = 0;
};

// Why a file was not read as TOML: where, and what the author can do (or empty).
struct TomlFailure {
  TomlPlace place;
  std::string reason, fix;
};

// Parses `text`; `noun` names the kind of file in the reasons ("manifest"). False with
// `failure` for text that is not UTF-8, breaks a limit or is not TOML.
bool ParseToml(const std::vector<uint8_t>& text, const std::string& path, const std::string& noun, TomlTable& table,
               TomlFailure& failure);

const TomlValue* FindToml(const TomlTable& table, const char* key);

// Where a value stands; where its key stands (looked for on the value's line, before the
// value: the parser keeps no place for keys).
TomlPlace PlaceOf(const TomlValue& value);
TomlPlace PlaceOf(const std::string& key, const TomlValue& value);

// "a string", "an integer", ...
std::string TomlTypeName(const TomlValue& value);

}  // namespace kaleidra
