#include "core/Package.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/Defaults.h"
#include "core/ItemList.h"
#include "core/Settings.h"
#include "platform/ByteOrder.h"

namespace kaleidra {

Package gPackage;

namespace {

int32_t ReadInt32(const uint8_t* at) { return static_cast<int32_t>(platform::LoadLe32(at)); }

void FreePayloads() {
  for (PackageRecord& record : gPackage.records) {
    delete[] record.payload;
    record.payload = nullptr;
    record.payloadLength = 0;
  }
}

// Copies a text payload of at most 127 characters (a longer text is cut); a record
// without a payload leaves the text empty.
void CopyText(const PackageRecord& record, char (&text)[kTextCapacity]) {
  std::memset(text, 0, sizeof text);
  if (!record.payload) return;
  for (int i = 0; i < record.payloadLength && i < kTextCapacity - 1 && record.payload[i]; ++i)
    text[i] = static_cast<char>(record.payload[i]);
}

void ApplyRecord(const PackageRecord& record) {
  const char* text = reinterpret_cast<const char*>(record.payload);
  if (const DefaultSetting* row = DefaultForRecordKind(record.kind)) {
    gPackage.defaults[row->index] = record.value;
    return;
  }
  switch (record.kind) {
    case KIND_NAME: CopyText(record, gPackage.saverName); break;
    case KIND_TITLE: CopyText(record, gPackage.title); break;
    case KIND_ABOUT1: CopyText(record, gPackage.aboutLine1); break;
    case KIND_ABOUT2: CopyText(record, gPackage.aboutLine2); break;
    case KIND_README:
      gPackage.readmeText = text;
      gPackage.readmeLength = text ? static_cast<int32_t>(std::strlen(text)) : 0;
      break;
    case KIND_BACKGROUND: gPackage.backgroundColour = static_cast<uint32_t>(record.value); break;
    case KIND_LINK:
      gPackage.linkAddress = text ? text : "";
      gPackage.linkIsBuilderHome = !text || !*text || std::strcmp(text, BuilderHomePage) == 0;
      break;
    case KIND_PICTURE: PictureList.append(&record); break;
    case KIND_TRACK: TrackList.append(&record); break;
    // A clip or piece without a payload has nothing to play and makes no item.
    case KIND_SOUND: if (record.payload) SoundList.append(&record); break;
    case KIND_MUSIC: if (record.payload) MusicList.append(&record); break;
    default: break;
  }
}

// Everything OpenPackage fills, back to the state before any package was read.
void ResetPackageState() {
  ClearDirectory();
  std::memset(gPackage.saverName, 0, sizeof gPackage.saverName);
  std::memset(gPackage.title, 0, sizeof gPackage.title);
  std::memset(gPackage.aboutLine1, 0, sizeof gPackage.aboutLine1);
  std::memset(gPackage.aboutLine2, 0, sizeof gPackage.aboutLine2);
  gPackage.readmeText = nullptr;
  gPackage.readmeLength = 0;
  gPackage.linkAddress = nullptr;
  gPackage.linkIsBuilderHome = true;
  gPackage.backgroundColour = 0;
  std::memset(gPackage.defaults, 0, sizeof gPackage.defaults);
  gPackage.soundPossible = false;
  PictureList.reset();
  SoundList.reset();
  MusicList.reset();
  TrackList.reset();
}

}  // namespace

const char* PackageStatusMessage(PackageStatus status) {
  switch (status) {
    case PackageStatus::Ok: return "";
    case PackageStatus::CannotOpen: return "Cannot open file!";
    case PackageStatus::CorruptPointer: return "Corrupted scr file (pointer)!";
    case PackageStatus::CorruptDirectory: return "Corrupted scr file (OPC)!";
  }
  return "";
}

uint16_t PayloadChecksum(const uint8_t* bytes, int32_t length) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum ^= static_cast<uint32_t>(i % 255) * bytes[i];
  return static_cast<uint16_t>(sum);
}

int ReadDirectory(FILE* file, uint32_t offset) {
  int count = 0;
  gPackage.count = 0;
  // The file's size bounds every payload: a length beyond the bytes left is refused before
  // anything is allocated for it.
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long fileSize = std::ftell(file);
  if (fileSize < 0 || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return -1;
  for (;;) {
    uint8_t raw[kRecordSize];
    const size_t got = std::fread(raw, 1, kRecordSize, file);
    // The marker and the kind come first: only they are read of the end record, so a
    // file may end inside it. A file that ends inside any other record, or before the
    // end record, holds an invalid directory.
    if (got < 2 || raw[0] != kRecordMarker) return -1;
    if (raw[1] == KIND_END) return count;
    if (got != kRecordSize) return -1;
    // More records than the table holds: refused rather than half read.
    if (count == kMaxRecords) return -1;

    PackageRecord& record = gPackage.records[count];
    record.kind = raw[1];
    record.value = ReadInt32(raw + 4);
    record.endOffset = ReadInt32(raw + 8);
    record.payloadLength = ReadInt32(raw + 12);
    record.checksum = platform::LoadLe16(raw + 16);
    record.payload = nullptr;
    if (record.payloadLength > 0) {
      const long position = std::ftell(file);
      if (position < 0 || record.payloadLength > fileSize - position) return -1;
      // One byte more than the payload: a zero after it, so every text payload ends.
      record.payload = new (std::nothrow) uint8_t[static_cast<size_t>(record.payloadLength) + 1];
      if (!record.payload) return -1;
      size_t length = static_cast<size_t>(record.payloadLength);
      if (std::fread(record.payload, 1, length, file) != length) return -1;
      record.payload[length] = 0;
      for (size_t i = 0; i < length; ++i) record.payload[i] ^= kScrambleByte;
      if (PayloadChecksum(record.payload, record.payloadLength) != record.checksum) return -1;
    }
    ++count;
    gPackage.count = static_cast<uint16_t>(count);
    if (std::feof(file)) return -1;
  }
}

const PackageRecord* RecordAt(int index) {
  if (index < 0 || index >= gPackage.count) return nullptr;
  return &gPackage.records[index];
}

void ClearDirectory() {
  for (PackageRecord& record : gPackage.records) record = PackageRecord{};
  gPackage.count = 0;
}

void ReleasePackage() {
  FreePayloads();
  ClearDirectory();
}

PackageStatus ReadPackageFile(const char* path) {
  if (gPackage.file) {
    std::fclose(gPackage.file);
    gPackage.file = nullptr;
  }
  ReleasePackage();
  ResetPackageState();

  FILE* file = std::fopen(path, "rb");
  if (!file) return PackageStatus::CannotOpen;

  uint8_t trailer[kTrailerSize];
  bool trailerRead = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) >= kTrailerSize &&
                     std::fseek(file, -kTrailerSize, SEEK_END) == 0 &&
                     std::fread(trailer, 1, kTrailerSize, file) == kTrailerSize;
  if (!trailerRead || std::memcmp(trailer, trailer + 4, 4) != 0) {
    std::fclose(file);
    return PackageStatus::CorruptPointer;
  }

  uint32_t offset = static_cast<uint32_t>(ReadInt32(trailer));
  if (ReadDirectory(file, offset) < 1) {
    // Whatever was read before the fault goes: nothing plays from a partly read package.
    ReleasePackage();
    std::fclose(file);
    return PackageStatus::CorruptDirectory;
  }

  for (int index = 0; const PackageRecord* record = RecordAt(index); ++index) ApplyRecord(*record);
  gPackage.file = file;
  return PackageStatus::Ok;
}

bool IsExeModePath(const char* path) {
  size_t length = std::strlen(path);
  if (length < 3) return false;
  const char* tail = path + length - 3;
  return std::tolower(static_cast<unsigned char>(tail[0])) == 'e' &&
         std::tolower(static_cast<unsigned char>(tail[1])) == 'x' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'e';
}

bool ComputeSoundPossible(unsigned waveDeviceCount) {
  return waveDeviceCount != 0 && (SoundList.count() > 0 || TrackList.count() > 0);
}

bool ExtractRange(int32_t start, int32_t end, const char* path) {
  FILE* file = gPackage.file;
  if (!file || start < 0 || end < start) return false;
  // A range past the end of the file would read short: refuse it before allocating.
  if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < end) return false;
  if (std::fseek(file, start, SEEK_SET) != 0) return false;

  size_t length = static_cast<size_t>(end - start);
  uint8_t* bytes = new (std::nothrow) uint8_t[length ? length : 1];
  if (!bytes) return false;
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    delete[] bytes;
    return false;
  }
  bool copied = std::fread(bytes, 1, length, file) == length && std::fwrite(bytes, 1, length, out) == length;
  copied = std::fclose(out) == 0 && copied;
  delete[] bytes;
  return copied;
}

}  // namespace kaleidra
