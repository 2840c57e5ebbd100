#pragma once
// The data package appended to the player's own file: a directory of 24-byte records,
// each record with a payload followed by its scrambled bytes, and an 8-byte trailer that
// locates the directory twice. One process-wide `Package` holds what was read.

#include <cstdint>
#include <cstdio>

namespace kaleidra {

enum RecordKind : uint8_t {
  KIND_END = 0,
  KIND_NAME = 1,
  KIND_TITLE = 2,
  KIND_ABOUT1 = 3,
  KIND_ABOUT2 = 4,
  KIND_README = 6,
  KIND_DEFAULT_USE_EFFECTS = 7,
  KIND_DEFAULT_SOUND_SHUFFLE = 8,
  KIND_DEFAULT_SOUND_PAUSE = 9,
  KIND_DEFAULT_SHUFFLE = 10,
  KIND_DEFAULT_RESIZE = 11,
  KIND_DEFAULT_REDRAW_SPEED = 12,
  KIND_DEFAULT_MUTE_MUSIC = 13,
  KIND_DEFAULT_MUTE = 14,
  KIND_BACKGROUND = 15,
  KIND_LINK = 23,
  // The Windows code page of the texts, in `value` (the builder's; the player skips it).
  KIND_CODE_PAGE = 32,
  KIND_PICTURE = 64,
  KIND_SOUND = 65,
  KIND_MUSIC = 66,
  KIND_TRACK = 67,
};

constexpr int kRecordSize = 24;
constexpr int kTrailerSize = 8;
constexpr int kMaxRecords = 2048;
constexpr int kTextCapacity = 128;  // 127 characters and the terminating zero
constexpr uint8_t kRecordMarker = '*';

// Every payload byte is stored combined with this value by exclusive-or.
constexpr uint8_t kScrambleByte = 0x5A;

// The link a package without a link of its own leads to.
constexpr const char* BuilderHomePage = "https://kaleidra.example.org/";

// Indexes of the eight package defaults, in the order of the settings.
enum DefaultIndex {
  DEFAULT_REDRAW_SPEED, DEFAULT_SOUND_PAUSE, DEFAULT_RESIZE, DEFAULT_SHUFFLE,
  DEFAULT_MUTE, DEFAULT_MUTE_MUSIC, DEFAULT_SOUND_SHUFFLE, DEFAULT_USE_EFFECTS,
  kDefaultCount
};

struct PackageRecord {
  uint8_t kind = 0;
  int32_t value = 0;
  int32_t endOffset = 0;
  int32_t payloadLength = 0;
  uint16_t checksum = 0;
  uint8_t* payload = nullptr;  // descrambled payload bytes, owned until ReleasePackage
};

struct Package {
  FILE* file = nullptr;  // the program's own file, kept open for ExtractRange
  PackageRecord records[kMaxRecords];
  uint16_t count = 0;
  char saverName[kTextCapacity] = {};
  char title[kTextCapacity] = {};
  char aboutLine1[kTextCapacity] = {};
  char aboutLine2[kTextCapacity] = {};
  const char* readmeText = nullptr;  // into the KIND_README payload
  int32_t readmeLength = 0;
  const char* linkAddress = nullptr;  // into the KIND_LINK payload
  // True until a KIND_LINK record is met: every read sets it first. Left zero here, the
  // whole object stays in the program's zero-filled data instead of its file image.
  bool linkIsBuilderHome = false;
  uint32_t backgroundColour = 0;  // COLORREF 0x00BBGGRR
  int32_t defaults[kDefaultCount] = {};
  bool soundPossible = false;
};

extern Package gPackage;

// Why a package was refused; each has the message the player shows.
enum class PackageStatus { Ok, CannotOpen, CorruptPointer, CorruptDirectory };
const char* PackageStatusMessage(PackageStatus status);

// Opens `path` ("rb"), checks the trailer, reads the directory and applies its records:
// texts, defaults, background and link into gPackage, media into the item lists. On
// success gPackage.file stays open; on failure everything read so far is released and
// the file is closed.
PackageStatus ReadPackageFile(const char* path);

// Reads the directory at `offset`: the number of records before the end record, or -1.
int ReadDirectory(FILE* file, uint32_t offset);

uint16_t PayloadChecksum(const uint8_t* bytes, int32_t length);

// The record at `index`, or none outside 0..count-1.
const PackageRecord* RecordAt(int index);

void ClearDirectory();
void ReleasePackage();

// Exe mode: the last three characters of the program's path are "exe" in any case.
bool IsExeModePath(const char* path);

// A wave device exists and there is at least one clip or track.
bool ComputeSoundPossible(unsigned waveDeviceCount);

// Copies file bytes [start, end) of the package file into `path`.
bool ExtractRange(int32_t start, int32_t end, const char* path);

}  // namespace kaleidra
