#pragma once
// The four kinds of media a saver holds, with the names the manifest, the folders and
// the builder's messages give them.

#include <cstdint>
#include <string>

#include "core/Package.h"

namespace kaleidra::tools {

enum class MediaKind { Picture, Sound, Music, Track };

struct MediaKindInfo {
  MediaKind kind;
  const char* key;        // the manifest's list, and the starter's folder
  const char* singular;   // one file of the kind, in messages
  const char* extension;  // of extracted files and the starter's patterns
  const char* filesNoun;  // what goes into the folder, in fixes
  uint8_t recordKind;     // the package's record kind (KIND_PICTURE, ...)
};

// In the order the builder reads them.
inline constexpr MediaKindInfo kMediaKinds[] = {
    {MediaKind::Picture, "pictures", "picture", ".jpg", "pictures", KIND_PICTURE},
    {MediaKind::Sound, "sounds", "sound", ".wav", "sound clips", KIND_SOUND},
    {MediaKind::Music, "music", "music", ".mid", "MIDI files", KIND_MUSIC},
    {MediaKind::Track, "tracks", "track", ".mp3", "music tracks", KIND_TRACK},
};

inline const MediaKindInfo& InfoOf(MediaKind kind) { return kMediaKinds[static_cast<int>(kind)]; }

inline const MediaKindInfo* InfoForKey(const std::string& key) {
  for (const MediaKindInfo& info : kMediaKinds)
    if (key == info.key) return &info;
  return nullptr;
}

// The kind of media a package record holds, or null for a record of another kind.
inline const MediaKindInfo* InfoForRecordKind(uint8_t recordKind) {
  for (const MediaKindInfo& info : kMediaKinds)
    if (recordKind == info.recordKind) return &info;
  return nullptr;
}

}  // namespace kaleidra::tools
