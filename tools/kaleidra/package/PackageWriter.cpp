/*
 * Lays a package out behind a player template: picture bytes, track bytes, the directory, then a
 * trailer that points back to the directory. WritePackage checks the size first, then appends the
 * media, while LayOutRecords computes the ranges they occupy, so both must walk pictures and
 * tracks in the same order. Sounds and music travel inside the directory as record payloads
 * instead.
 */
#include "tools/kaleidra/package/PackageWriter.h"

#include <limits>

#include "core/Package.h"
#include "platform/ByteOrder.h"

namespace kaleidra::tools {
namespace {

void AppendInt32(Bytes& out, uint32_t value) {
  uint8_t bytes[4];
  platform::StoreLe32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void AppendUint16(Bytes& out, uint16_t value) {
  uint8_t bytes[2];
  platform::StoreLe16(bytes, value);
  out.insert(out.end(), bytes, bytes + 2);
}

// The closing zero is part of the payload and counts in the record's length and checksum: "abc"
// takes 4 bytes, an empty text 1.
Bytes TextPayload(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

RecordSpec Text(uint8_t kind, const std::string& text) { return {kind, 0, 0, TextPayload(text)}; }
RecordSpec Value(uint8_t kind, int32_t value) { return {kind, value, 0, {}}; }

}  // namespace

std::vector<RecordSpec> LayOutRecords(const PackageInput& input, uint64_t templateSize) {
  std::vector<RecordSpec> records;
  records.push_back(Text(KIND_NAME, input.name));
  records.push_back(Text(KIND_TITLE, input.title));
  records.push_back(Text(KIND_ABOUT1, input.about1));
  records.push_back(Text(KIND_ABOUT2, input.about2));
  records.push_back(Text(KIND_README, input.readme));
  if (input.hasLink) records.push_back(Text(KIND_LINK, input.link));
  // The defaults in the order of their record kinds.
  for (int kind = KIND_DEFAULT_USE_EFFECTS; kind <= KIND_DEFAULT_MUTE; ++kind)
    records.push_back(Value(static_cast<uint8_t>(kind), input.defaults[DefaultForRecordKind(kind)->index]));
  records.push_back(Value(KIND_BACKGROUND, static_cast<int32_t>(input.background)));
  records.push_back(Value(KIND_CODE_PAGE, input.codePage));

  // Ranges are absolute file offsets with an exclusive end, each starting where the last one
  // stopped. After a template of 1000 bytes, pictures of 200 and 50 bytes get 1000 to 1200 and
  // 1200 to 1250, and a track of 300 bytes gets 1250 to 1550.
  uint64_t at = templateSize;
  auto placeRanges = [&](const std::vector<Bytes>& items, uint8_t kind) {
    for (const Bytes& item : items) {
      records.push_back({kind, static_cast<int32_t>(at), static_cast<int32_t>(at + item.size()), {}});
      at += item.size();
    }
  };
  placeRanges(input.pictures, KIND_PICTURE);
  placeRanges(input.tracks, KIND_TRACK);
  for (const Bytes& clip : input.sounds) records.push_back({KIND_SOUND, 0, 0, clip});
  for (const Bytes& piece : input.music) records.push_back({KIND_MUSIC, 0, 0, piece});
  return records;
}

void AppendDirectory(const std::vector<RecordSpec>& records, Bytes& out) {
  for (const RecordSpec& record : records) {
    int32_t length = static_cast<int32_t>(record.payload.size());
    // The checksum covers the plain payload, before the scrambling below.
    uint16_t checksum = PayloadChecksum(record.payload.data(), length);
    out.push_back(kRecordMarker);
    out.push_back(record.kind);
    out.push_back(0);
    out.push_back(0);
    AppendInt32(out, static_cast<uint32_t>(record.value));
    AppendInt32(out, static_cast<uint32_t>(record.endOffset));
    AppendInt32(out, static_cast<uint32_t>(length));
    AppendUint16(out, checksum);
    out.push_back(0);
    out.push_back(0);
    AppendInt32(out, 0);  // payload slot: not read by the player
    for (uint8_t byte : record.payload) out.push_back(byte ^ kScrambleByte);
  }
  out.push_back(kRecordMarker);
  out.insert(out.end(), kRecordSize - 1, 0);  // the end record
}

void AppendTrailer(uint32_t directoryOffset, Bytes& out) {
  AppendInt32(out, directoryOffset);
  AppendInt32(out, directoryOffset);
}

bool WritePackage(const Bytes& playerTemplate, const PackageInput& input, Bytes& out, std::string& why) {
  uint64_t total = playerTemplate.size();
  for (const auto* list : {&input.pictures, &input.tracks, &input.sounds, &input.music})
    for (const Bytes& item : *list) total += item.size() + kRecordSize;
  // The sum leaves out the text and settings records, the end record and the trailer; the 64 KiB
  // margin stands for them. The test comes before the layout because LayOutRecords narrows offsets
  // to 32 bits without a check of its own.
  if (total + 64 * 1024 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    why = "the saver would be larger than 2 GiB, beyond the package's 32-bit offsets";
    return false;
  }

  out = playerTemplate;
  for (const Bytes& picture : input.pictures) out.insert(out.end(), picture.begin(), picture.end());
  for (const Bytes& track : input.tracks) out.insert(out.end(), track.begin(), track.end());
  // Taken before the directory is appended, so that the trailer gives the offset of the first
  // record.
  uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  AppendDirectory(LayOutRecords(input, playerTemplate.size()), out);
  AppendTrailer(directoryOffset, out);
  return true;
}

}  // namespace kaleidra::tools
