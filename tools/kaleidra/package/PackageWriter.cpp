/*
 * Writes a saver as one stream: the player template, the pictures and tracks, the directory of
 * records, and a trailer holding the directory's offset. Pictures and tracks lie outside the
 * directory and are found by start and end offsets, while texts, sounds and music travel inside it
 * as scrambled payloads. Layout and writing both walk the body in the same order, pictures before
 * tracks, and the offsets are right only while they agree.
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

// The closing zero is part of the payload, so it is counted in the record's length and checksum,
// and an empty text still takes one byte.
Bytes TextPayload(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

RecordToWrite Text(uint8_t kind, const std::string& text) { return {kind, 0, 0, TextPayload(text)}; }
RecordToWrite Value(uint8_t kind, int32_t value) { return {kind, value, 0, {}}; }

}  // namespace

PackageBody HeldBody(const PackageInput& input) {
  PackageBody body;
  for (const Bytes& picture : input.pictures) body.pictures.push_back(picture.size());
  for (const Bytes& track : input.tracks) body.tracks.push_back(track.size());
  // Items are numbered through both lists: with 3 pictures, index 4 is the second track. The
  // lambda keeps a reference to `input`, which must outlive the body.
  body.send = [&input](size_t index, const ByteSink& sink, std::string& why) {
    const size_t pictures = input.pictures.size();
    const Bytes& item = index < pictures ? input.pictures[index] : input.tracks[index - pictures];
    // An empty item succeeds without calling the sink.
    return item.empty() || sink(item.data(), item.size(), why);
  };
  return body;
}

std::vector<RecordToWrite> LayOutRecords(const PackageInput& input, uint64_t templateSize) {
  return LayOutRecords(input, HeldBody(input), templateSize);
}

auto LayOutRecords(const PackageInput& input, const PackageBody& body, uint64_t templateSize)
    -> decltype(LayOutRecords(input, templateSize)) {
  std::vector<RecordToWrite> records;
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

  uint64_t at = templateSize;
  // Ranges follow one another without gaps, and `at` carries on from pictures to tracks: after a
  // 1000-byte template, pictures of 300 and 200 bytes get 1000 to 1300 and 1300 to 1500, and the
  // first track starts at 1500. The end is exclusive. The casts to 32 bits rely on the size check
  // in `WritePackage`.
  auto placeRanges = [&](const std::vector<uint64_t>& sizes, uint8_t kind) {
    for (uint64_t size : sizes) {
      records.push_back({kind, static_cast<int32_t>(at), static_cast<int32_t>(at + size), {}});
      at += size;
    }
  };
  placeRanges(body.pictures, KIND_PICTURE);
  placeRanges(body.tracks, KIND_TRACK);
  for (const Bytes& clip : input.sounds) records.push_back({KIND_SOUND, 0, 0, clip});
  for (const Bytes& piece : input.music) records.push_back({KIND_MUSIC, 0, 0, piece});
  return records;
}

void AppendDirectory(const std::vector<RecordToWrite>& records, Bytes& out) {
  for (const RecordToWrite& record : records) {
    int32_t length = static_cast<int32_t>(record.payload.size());
    // Taken over the plain payload, before scrambling, so a reader has to unscramble before
    // comparing.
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
    // XOR with the same byte restores the payload; the record's header fields stay unscrambled.
    for (uint8_t byte : record.payload) out.push_back(byte ^ kScrambleByte);
  }
  out.push_back(kRecordMarker);
  // Its kind and length are zero, and no payload follows.
  out.insert(out.end(), kRecordSize - 1, 0);  // the end record
}

void AppendTrailer(uint32_t directoryOffset, Bytes& out) {
  AppendInt32(out, directoryOffset);
  AppendInt32(out, directoryOffset);
}

// Collects the package in `out`, which is emptied first and so must not be the template itself.
// After a failure it may hold the part already written.
bool WritePackage(const Bytes& playerTemplate, const PackageInput& input, Bytes& out, std::string& why) {
  out.clear();
  const ByteSink append = [&out](const uint8_t* data, size_t size, std::string&) {
    out.insert(out.end(), data, data + size);
    return true;
  };
  return WritePackage(playerTemplate, input, HeldBody(input), append, why);
}

bool WritePackage(const Bytes& playerTemplate, const PackageInput& input, const PackageBody& body,
                  const ByteSink& sink, std::string& why) {
  uint64_t total = playerTemplate.size();
  for (const auto* sizes : {&body.pictures, &body.tracks})
    for (uint64_t size : *sizes) total += size + kRecordSize;
  for (const auto* list : {&input.sounds, &input.music})
    for (const Bytes& item : *list) total += item.size() + kRecordSize;
  // The sum leaves out the text and value records, the end record and the trailer; the 64 KiB
  // margin stands for them. Checking before the first byte is sent means a package refused here
  // leaves the sink untouched.
  if (total + 64 * 1024 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    why = "the saver would be larger than 2 GiB, beyond the package's 32-bit offsets";
    return false;
  }

  if (!playerTemplate.empty() && !sink(playerTemplate.data(), playerTemplate.size(), why)) return false;
  uint64_t at = playerTemplate.size();
  const size_t items = body.pictures.size() + body.tracks.size();
  for (size_t i = 0; i < items; ++i) {
    const uint64_t size = i < body.pictures.size() ? body.pictures[i] : body.tracks[i - body.pictures.size()];
    // The directory says where each item ends: a body that sent other than its size
    // would make it lie.
    uint64_t sent = 0;
    // Counts the bytes on their way through, so an item is measured without being held in memory.
    const ByteSink counted = [&sink, &sent](const uint8_t* data, size_t length, std::string& failure) {
      sent += length;
      return sink(data, length, failure);
    };
    if (!body.send(i, counted, why)) return false;
    if (sent != size) {
      why = "a picture or track changed size while the saver was written";
      return false;
    }
    // After the last item, `at` is the end of the body, which is where the directory begins and
    // what the trailer records.
    at += size;
  }
  Bytes directory;
  AppendDirectory(LayOutRecords(input, body, playerTemplate.size()), directory);
  AppendTrailer(static_cast<uint32_t>(at), directory);
  return sink(directory.data(), directory.size(), why);
}

}  // namespace kaleidra::tools
