#pragma once
// The manifest's keys the studio's form edits, with their defaults and limits, as JSON:
// from the builder's own tables, so that the page re-types none of them.

#include <string>

namespace kaleidra::studio {

// {"texts": [{"key", "required", "maxBytes" (0: unlimited), "kind": "text"|"file"|"colour"}],
//  "defaults": [{"key", "default", "switch", "meaning"}],          (the eight, in package order)
//  "media": {"fit": {"default": "3840x2160", "none": "none"},
//            "quality": {"default", "min", "max"}, "bitrate": {"default", "choices"},
//            "keep_metadata": {"default"}},
//  "codepage": {"default", "choices": [{"number", "name"}]},
//  "lists": ["pictures", "sounds", "music", "tracks"]}
std::string FieldsJson();

}  // namespace kaleidra::studio
