/*
 * Checks the package reader by building package bytes in memory, reading them through the fixture
 * and comparing the shared gPackage and the four item lists with what went in. Whole packages come
 * from Build. Hand-made directories come from RawPackage, which can also hold records or endings
 * that a normal build would not produce. The damage tests then change single bytes at computed
 * offsets and expect a particular PackageStatus. Since gPackage and the lists are shared state,
 * expectations about them refer to the package read last, and a test reads again before it looks
 * at the next one.
 */
#include <cstring>
#include <functional>

#include "core/ItemList.h"
#include "tests/unit/LargestAllocation.h"
#include "tests/unit/core/PackageFixture.h"

namespace kaleidra::test {
namespace {

using tools::PackageInput;
using tools::RecordToWrite;

// Test bytes that differ from neighbour to neighbour: Range(17, 2) begins 2, 9, 16. The cast wraps
// modulo 256, and because 7 is odd the pattern repeats only after 256 bytes, so a range read from
// a slightly wrong offset does not compare equal.
Bytes Range(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// The values are chosen to expose mix-ups: the eight defaults are all different, the background
// has three different colour bytes, and the two pictures differ in length and seed. The 600-byte
// sound matters to the damage test, which changes payload bytes 255 and 256 and so needs a clip
// longer than that.
PackageInput FullInput() {
  PackageInput input;
  input.name = "Aurora";
  input.title = "Aurora Borealis";
  input.about1 = "First line";
  input.about2 = "Second line";
  input.readme = "Read me\r\nplease";
  input.hasLink = true;
  input.link = "https://example.org/aurora";
  input.background = 0x00302010;
  input.defaults[DEFAULT_USE_EFFECTS] = 7;
  input.defaults[DEFAULT_SOUND_SHUFFLE] = 8;
  input.defaults[DEFAULT_SOUND_PAUSE] = 9;
  input.defaults[DEFAULT_SHUFFLE] = 10;
  input.defaults[DEFAULT_RESIZE] = 11;
  input.defaults[DEFAULT_REDRAW_SPEED] = 12;
  input.defaults[DEFAULT_MUTE_MUSIC] = 13;
  input.defaults[DEFAULT_MUTE] = 14;
  input.pictures = {Range(300, 1), Range(17, 2)};
  input.tracks = {Range(999, 3)};
  input.sounds = {Range(600, 4)};
  input.music = {Range(40, 5)};
  return input;
}

// A file: template, then the given directory records and the trailer.
Bytes RawPackage(const std::vector<RecordToWrite>& records, bool withEnd = true) {
  // The template is 100 zero bytes, so the directory of every package made here starts at offset
  // 100. Tests that patch a field of the first record count from that number.
  Bytes file(100, 0);
  // Taken before the directory is appended, because the trailer must hold the offset where the
  // directory begins and not where it ends.
  uint32_t offset = static_cast<uint32_t>(file.size());
  tools::AppendDirectory(records, file);
  // AppendDirectory closes the directory with an end record, which has no payload, so dropping the
  // last kRecordSize bytes removes exactly that record.
  if (!withEnd) file.resize(file.size() - kRecordSize);
  tools::AppendTrailer(offset, file);
  return file;
}

// The terminating zero is part of the payload and counts in its length: "Cut" gives 4 bytes. The
// value and the end offset stay 0.
RecordToWrite Text(uint8_t kind, const std::string& text) {
  Bytes payload(text.begin(), text.end());
  payload.push_back(0);
  return {kind, 0, 0, payload};
}

TEST_F(PackageTest, EveryKindSurvivesTheRoundTrip) {
  PackageInput input = FullInput();
  ASSERT_EQ(read(Build(input)), PackageStatus::Ok);

  EXPECT_STREQ(gPackage.saverName, "Aurora");
  EXPECT_STREQ(gPackage.title, "Aurora Borealis");
  EXPECT_STREQ(gPackage.aboutLine1, "First line");
  EXPECT_STREQ(gPackage.aboutLine2, "Second line");
  // The length is asserted, not just expected, because the next line reads 15 characters from
  // readmeText: 7 for "Read me", 2 for the line break, 6 for "please".
  ASSERT_EQ(gPackage.readmeLength, 15);
  EXPECT_EQ(std::string(gPackage.readmeText, 15), input.readme);
  EXPECT_STREQ(gPackage.linkAddress, "https://example.org/aurora");
  EXPECT_FALSE(gPackage.linkIsBuilderHome);
  EXPECT_EQ(gPackage.backgroundColour, 0x00302010u);
  // Each default lands in its own slot.
  EXPECT_EQ(gPackage.defaults[DEFAULT_USE_EFFECTS], 7);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SOUND_SHUFFLE], 8);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SOUND_PAUSE], 9);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SHUFFLE], 10);
  EXPECT_EQ(gPackage.defaults[DEFAULT_RESIZE], 11);
  EXPECT_EQ(gPackage.defaults[DEFAULT_REDRAW_SPEED], 12);
  EXPECT_EQ(gPackage.defaults[DEFAULT_MUTE_MUSIC], 13);
  EXPECT_EQ(gPackage.defaults[DEFAULT_MUTE], 14);

  // These counts must hold before at(0) and at(1) are dereferenced below, hence ASSERT.
  ASSERT_EQ(PictureList.count(), 2);
  ASSERT_EQ(TrackList.count(), 1);
  ASSERT_EQ(SoundList.count(), 1);
  ASSERT_EQ(MusicList.count(), 1);

  // Pictures and tracks come back out of the file byte for byte.
  std::vector<std::pair<const PackageRecord*, const Bytes*>> ranges = {
      {PictureList.at(0), &input.pictures[0]}, {PictureList.at(1), &input.pictures[1]},
      {TrackList.at(0), &input.tracks[0]}};
  // A picture or track record holds no payload; its value is the first offset of the bytes in the
  // file and its endOffset the one just past the last.
  for (auto [record, expected] : ranges) {
    std::string out = (folder_ / "range.bin").string();
    ASSERT_TRUE(ExtractRange(record->value, record->endOffset, out.c_str()));
    FILE* file = std::fopen(out.c_str(), "rb");
    // The buffer has room for one byte more than expected, so that an extracted file that is too
    // long also fails: for the 300-byte picture up to 301 bytes are read, and got takes the length
    // that fread really returned.
    Bytes got(expected->size() + 1);
    got.resize(std::fread(got.data(), 1, got.size(), file));
    std::fclose(file);
    EXPECT_EQ(got, *expected);
  }
  // Clips and pieces are descrambled payloads in memory.
  const PackageRecord* clip = SoundList.at(0);
  EXPECT_EQ(Bytes(clip->payload, clip->payload + clip->payloadLength), input.sounds[0]);
  const PackageRecord* piece = MusicList.at(0);
  EXPECT_EQ(Bytes(piece->payload, piece->payload + piece->payloadLength), input.music[0]);
}

TEST_F(PackageTest, DamageIsRefusedWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    PackageStatus expected;
  };
  // The clip is record 15 of the builder's directory (after the texts, link, defaults,
  // background, two pictures... see LayOutRecords): find it by its kind instead.
  auto clipPayload = [](const Bytes& file) {
    // PayloadOffset gives the place of record i's payload, so its header starts kRecordSize bytes
    // earlier and the kind is byte 1 of that header. The loop has no bound of its own: it ends
    // because FullInput contains a sound.
    for (int i = 0;; ++i) {
      size_t at = PayloadOffset(file, i) - kRecordSize;
      if (file[at + 1] == KIND_SOUND) return at + kRecordSize;
    }
  };
  // The payload cases follow from the checksum's weights. Bytes 1 and 256 both have weight 1, so
  // flipping a bit changes the sum; byte 255 has weight 255 modulo 255, which is 0, so its change
  // goes unnoticed and the package is accepted. The scramble does not matter here, since flipping
  // a bit in the file flips the same bit of the descrambled byte. Turning the first record into
  // the end record leaves a directory without records, which is refused too.
  std::vector<Case> cases = {
      {"payload byte 1 changed", [&](Bytes& f) { f[clipPayload(f) + 1] ^= 0x01; }, PackageStatus::CorruptDirectory},
      {"payload byte 255 changed (weight 0)", [&](Bytes& f) { f[clipPayload(f) + 255] ^= 0xFF; }, PackageStatus::Ok},
      {"payload byte 256 changed", [&](Bytes& f) { f[clipPayload(f) + 256] ^= 0x10; }, PackageStatus::CorruptDirectory},
      {"trailer copies differ", [](Bytes& f) { f[f.size() - 1] ^= 0x01; }, PackageStatus::CorruptPointer},
      {"marker of a record changed", [](Bytes& f) { f[PayloadOffset(f, 3) - kRecordSize] = '#'; },
       PackageStatus::CorruptDirectory},
      {"end record first", [](Bytes& f) { f[PayloadOffset(f, 0) - kRecordSize + 1] = KIND_END; },
       PackageStatus::CorruptDirectory},
      {"shorter than a trailer", [](Bytes& f) { f.resize(5); }, PackageStatus::CorruptPointer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new package is built for each case so that one damage does not carry over into the next.
    Bytes file = Build(FullInput());
    c.damage(file);
    EXPECT_EQ(read(file), c.expected);
    if (c.expected != PackageStatus::Ok) {
      // Nothing of a refused package stays behind.
      EXPECT_EQ(gPackage.count, 0);
      EXPECT_EQ(gPackage.file, nullptr);
      // The loop covers the whole record array and not just the first count entries, as count is
      // already 0 here and would hide a payload pointer left behind.
      for (const PackageRecord& record : gPackage.records) EXPECT_EQ(record.payload, nullptr);
    }
  }
  EXPECT_EQ(ReadPackageFile((folder_ / "missing.scr").string().c_str()), PackageStatus::CannotOpen);
  EXPECT_STREQ(PackageStatusMessage(PackageStatus::CannotOpen), "Cannot open file!");
  EXPECT_STREQ(PackageStatusMessage(PackageStatus::CorruptPointer), "Corrupted scr file (pointer)!");
  EXPECT_STREQ(PackageStatusMessage(PackageStatus::CorruptDirectory), "Corrupted scr file (OPC)!");
}

TEST_F(PackageTest, AFileEndingBeforeItsEndRecordIsRefused) {
  // Without the end record the trailer follows the mute record directly. Its first byte is 100,
  // the low byte of the directory's offset, where the marker '*' would have to stand.
  std::vector<RecordToWrite> records = {Text(KIND_NAME, "Cut"), {KIND_DEFAULT_MUTE, 1, 0, {}}};
  EXPECT_EQ(read(RawPackage(records, /*withEnd=*/false)), PackageStatus::CorruptDirectory);
  // A payload that runs past the end of the file.
  Bytes file = RawPackage({Text(KIND_NAME, "Cut")});
  // The payload's length is at byte 12 of a record, after the marker, the kind, two zero bytes,
  // the value and the end offset. The first record is at 100.
  size_t lengthAt = 100 + 12;
  // The claimed length becomes 255, while only 36 bytes follow the header: 4 of payload, 24 of end
  // record and 8 of trailer.
  file[lengthAt] = 0xFF;
  file[lengthAt + 1] = 0x00;
  EXPECT_EQ(read(file), PackageStatus::CorruptDirectory);
}

// Only the marker and the kind of the end record are read: a file that ends inside the
// end record still ends the directory there. Any other record cut short is refused.
TEST_F(PackageTest, AFileMayEndInsideItsEndRecord) {
  const std::vector<RecordToWrite> records = {Text(KIND_NAME, "Short"), {KIND_DEFAULT_MUTE, 1, 0, {}}};
  struct Case {
    const char* name;
    Bytes tail;  // the bytes after the two records, before the trailer
    int count;   // ReadDirectory's answer
  } cases[] = {
      {"marker and kind, then the trailer", {'*', KIND_END}, 2},
      {"all but one byte of the end record", [] {
         // These 15 bytes and the 8 of the trailer make 23, one less than a whole record. The
         // filler 0xAB stands where an end record normally has zeros and must not matter.
         Bytes b(kRecordSize - 1 - kTrailerSize, 0xAB);
         b[0] = '*';
         b[1] = KIND_END;
         return b;
       }(), 2},
      {"a marker alone: the trailer's first byte is taken for the kind", {'*'}, -1},
      {"an end record without its marker", {'#', KIND_END}, -1},
      {"a record of another kind cut short", {'*', KIND_NAME, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = RawPackage(records, /*withEnd=*/false);
    // RawPackage has already added a trailer; it is taken off so that the tail comes right after
    // the two records, and a new one is appended behind it.
    file.resize(file.size() - kTrailerSize);
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    tools::AppendTrailer(100, file);
    // ReadDirectory is called directly here, so the package is released before it and again before
    // the full read of the same bytes. The file handle stays with the test, which closes it.
    ReleasePackage();
    FILE* in = std::fopen(write("cut.scr", file).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadDirectory(in, 100), c.count);
    std::fclose(in);
    ReleasePackage();
    EXPECT_EQ(read(file), c.count > 0 ? PackageStatus::Ok : PackageStatus::CorruptDirectory);
    if (c.count > 0) {
      EXPECT_STREQ(gPackage.saverName, "Short");
      EXPECT_EQ(gPackage.defaults[DEFAULT_MUTE], 1);
    }
  }
  // The file itself may end right after the end record's kind.
  Bytes bare(100, 0);
  tools::AppendDirectory({Text(KIND_NAME, "Bare")}, bare);
  // Keeps two bytes of the end record, its marker and kind, and there is no trailer: ReadDirectory
  // is given the offset 100 as an argument and does not need one.
  bare.resize(bare.size() - kRecordSize + 2);
  FILE* in = std::fopen(write("bare.dir", bare).c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadDirectory(in, 100), 1);
  std::fclose(in);
  ReleasePackage();
  bare.pop_back();  // now the kind is missing too
  in = std::fopen(write("bare.dir", bare).c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadDirectory(in, 100), -1);
  std::fclose(in);
}

TEST_F(PackageTest, APayloadLongerThanTheRestOfTheFileIsRefusedBeforeItIsAllocated) {
  // 32 bytes: one record at offset 0 whose payload claims 2 GB, then the trailer.
  Bytes file(kRecordSize, 0);
  file[0] = kRecordMarker;
  file[1] = KIND_NAME;
  const uint8_t huge[4] = {0xF0, 0xFF, 0xFF, 0x7F};  // 0x7FFFFFF0
  std::memcpy(&file[12], huge, 4);
  tools::AppendTrailer(0, file);
  ASSERT_EQ(file.size(), 32u);
  // One byte more than the rest of the file, and exactly the rest (then no end record).
  Bytes cut = RawPackage({Text(KIND_NAME, "Cut")});
  const size_t lengthAt = 100 + 12;
  // The rest is 36 bytes: 160 in the file, less the 100 of the template and the 24 of the header.
  // So longer claims 37 and exact claims 36, a payload that would swallow the end record and the
  // trailer.
  const int32_t rest = static_cast<int32_t>(cut.size() - 100 - kRecordSize);
  Bytes longer = cut, exact = cut;
  for (int i = 0; i < 4; ++i) {
    // The length is stored low byte first: 37 becomes 25 00 00 00 in hexadecimal.
    longer[lengthAt + i] = static_cast<uint8_t>((rest + 1) >> (8 * i));
    exact[lengthAt + i] = static_cast<uint8_t>(rest >> (8 * i));
  }
  for (const Bytes* package : {&file, &longer, &exact}) {
    LargestAllocation probe;
    EXPECT_EQ(read(*package), PackageStatus::CorruptDirectory);
    if (LargestAllocation::Available()) {
      // The limit of 1 MiB leaves room for ordinary small allocations but is far below the 2 GB
      // that the first package claims. It is checked only where the probe can measure.
      EXPECT_LT(probe.bytes(), 1u << 20);
    }
  }
}

TEST_F(PackageTest, ChecksumWeighsEachByteByItsIndexModulo255) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // Worked out: 97 x 0, 98 x 1 and 99 x 2 give 0, 0x62 and 0xC6, whose exclusive-or is 0xA4.
  EXPECT_EQ(PayloadChecksum(abc, 3), 0xA4);
  for (int byte : {0, 1, 0x7F, 0xFF}) {
    uint8_t one = static_cast<uint8_t>(byte);
    EXPECT_EQ(PayloadChecksum(&one, 1), 0);
  }
  Bytes long_(600, 0);
  long_[254] = 0xFF;  // weight 254: the largest product, 254 x 255
  // The product is 64770, which still fits the 16 bits of the checksum field.
  EXPECT_EQ(PayloadChecksum(long_.data(), 600), 254 * 255);
  long_[254] = 0;
  long_[510] = 0xFF;  // weight 0 again
  EXPECT_EQ(PayloadChecksum(long_.data(), 600), 0);
}

TEST_F(PackageTest, UnknownKindsAreLoadedAndSkipped) {
  std::vector<RecordToWrite> records = {Text(KIND_NAME, "Skips")};
  for (uint8_t kind : {16, 24, 100, 255}) records.push_back({kind, 77, 88, Bytes{1, 2, 3, 4}});
  ASSERT_EQ(read(RawPackage(records)), PackageStatus::Ok);
  // The name and the four unknown records: skipped kinds still count as records of the directory.
  EXPECT_EQ(gPackage.count, 5);
  EXPECT_STREQ(gPackage.saverName, "Skips");
  EXPECT_EQ(PictureList.count() + SoundList.count() + MusicList.count() + TrackList.count(), 0);
  for (int32_t value : gPackage.defaults) EXPECT_EQ(value, 0);
  EXPECT_EQ(gPackage.backgroundColour, 0u);
  // A damaged payload of a skipped kind still refuses the package.
  Bytes file = RawPackage(records);
  // Record 4 is the one of kind 255. Its payload byte 2 has weight 2, so flipping 0x40 changes the
  // checksum by 0x80.
  file[PayloadOffset(file, 4) + 2] ^= 0x40;
  EXPECT_EQ(read(file), PackageStatus::CorruptDirectory);
}

TEST_F(PackageTest, NothingAfterTheEndRecordIsRead) {
  Bytes file(100, 0);
  tools::AppendDirectory({Text(KIND_NAME, "Ends")}, file);
  // A record without its marker and bytes of any kind between the end record and trailer.
  Bytes junk = {'#', KIND_NAME, 0, 0, 9, 9, 9, 9};
  // The first junk byte is '#', so a reader that went on past the end record would meet a wrong
  // marker and refuse the package. The trailer is still found, as it is the last 8 bytes of the
  // file.
  file.insert(file.end(), junk.begin(), junk.end());
  file.insert(file.end(), 50, 0xEE);
  tools::AppendTrailer(100, file);
  ASSERT_EQ(read(file), PackageStatus::Ok);
  EXPECT_EQ(gPackage.count, 1);
  EXPECT_STREQ(gPackage.saverName, "Ends");
}

TEST_F(PackageTest, TextRulesAndRecordsWithoutPayload) {
  std::string long_(200, 'x');
  std::vector<RecordToWrite> records = {
      Text(KIND_NAME, "First"),
      Text(KIND_NAME, "Second"),   // a later record replaces the earlier one
      Text(KIND_TITLE, long_),     // cut at 127 characters
      {KIND_ABOUT1, 0, 0, {}},     // no payload: empty text
      {KIND_README, 0, 0, {}},     // no payload: no readme
      {KIND_SOUND, 0, 0, {}},      // no payload: no clip
      {KIND_MUSIC, 0, -5, {}},     // no payload: no piece
      {KIND_LINK, 0, 0, Bytes{0}}, // empty link: the builder's home page
  };
  ASSERT_EQ(read(RawPackage(records)), PackageStatus::Ok);
  EXPECT_STREQ(gPackage.saverName, "Second");
  EXPECT_EQ(std::string(gPackage.title), std::string(127, 'x'));
  EXPECT_STREQ(gPackage.aboutLine1, "");
  EXPECT_EQ(gPackage.readmeLength, 0);
  EXPECT_EQ(SoundList.count(), 0);
  EXPECT_EQ(MusicList.count(), 0);
  EXPECT_TRUE(gPackage.linkIsBuilderHome);

  // A text payload without its terminating zero still reads as a text.
  ASSERT_EQ(read(RawPackage({{KIND_NAME, 0, 0, Bytes{'N', 'o', 'Z'}}, {KIND_LINK, 0, 0, Bytes{'h', 't'}}})),
            PackageStatus::Ok);
  // The three payload bytes hold no zero, so the reader has to end the text itself.
  EXPECT_STREQ(gPackage.saverName, "NoZ");
  EXPECT_STREQ(gPackage.linkAddress, "ht");
}

TEST_F(PackageTest, LinkAndBackgroundDefaults) {
  ASSERT_EQ(read(RawPackage({Text(KIND_NAME, "Plain")})), PackageStatus::Ok);
  EXPECT_TRUE(gPackage.linkIsBuilderHome);
  EXPECT_EQ(gPackage.backgroundColour, 0u);
  ASSERT_EQ(read(RawPackage({Text(KIND_LINK, BuilderHomePage)})), PackageStatus::Ok);
  EXPECT_TRUE(gPackage.linkIsBuilderHome);
  std::string otherCase = BuilderHomePage;
  // The link is compared exactly: a different first character is enough to make it an ordinary
  // address.
  otherCase[0] = 'H';
  ASSERT_EQ(read(RawPackage({Text(KIND_LINK, otherCase)})), PackageStatus::Ok);
  EXPECT_FALSE(gPackage.linkIsBuilderHome);
}

TEST_F(PackageTest, TheDirectoryHoldsAtMost2048Records) {
  // The end record comes on top of these kMaxRecords records and does not count towards the limit.
  // One more picture record is refused.
  std::vector<RecordToWrite> records(kMaxRecords, RecordToWrite{KIND_PICTURE, 0, 0, {}});
  ASSERT_EQ(read(RawPackage(records)), PackageStatus::Ok);
  EXPECT_EQ(PictureList.count(), kMaxRecords);
  records.push_back({KIND_PICTURE, 0, 0, {}});
  EXPECT_EQ(read(RawPackage(records)), PackageStatus::CorruptDirectory);
}

TEST_F(PackageTest, ExeModeLooksAtTheLastThreeCharactersOnly) {
  struct Case {
    const char* path;
    // The match ignores case and needs no dot, so "saverexe" counts. A path shorter than three
    // characters does not match.
    bool exe;
  } cases[] = {{"C:\\SAVER.EXE", true}, {"saver.Exe", true}, {"saverexe", true},
               {"C:\\saver.scr", false}, {"ex", false}, {"saver.exe.scr", false}};
  for (const Case& c : cases) EXPECT_EQ(IsExeModePath(c.path), c.exe) << c.path;
}

TEST_F(PackageTest, ExtractRangeRefusesImpossibleRanges) {
  PackageInput input = FullInput();
  Bytes file = Build(input);
  // ExtractRange takes no package argument and copies from the one read last, so this read must
  // succeed first.
  ASSERT_EQ(read(file), PackageStatus::Ok);
  std::string out = (folder_ / "out.bin").string();
  int32_t size = static_cast<int32_t>(file.size());
  // The refused ranges are one that ends before it starts, one with a negative start, one that
  // ends a byte past the file, and one whose output file cannot be created.
  EXPECT_FALSE(ExtractRange(10, 5, out.c_str()));
  EXPECT_FALSE(ExtractRange(-1, 5, out.c_str()));
  EXPECT_FALSE(ExtractRange(size - 4, size + 1, out.c_str()));
  EXPECT_FALSE(ExtractRange(0, 10, (folder_ / "no-such-folder" / "x").string().c_str()));
  EXPECT_TRUE(ExtractRange(size - 8, size, out.c_str()));
  EXPECT_EQ(std::filesystem::file_size(out), 8u);
  // An empty range succeeds and still writes the output: the 8 bytes left there by the previous
  // call are gone afterwards.
  EXPECT_TRUE(ExtractRange(5, 5, out.c_str()));
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

TEST_F(PackageTest, SoundIsPossibleWithADeviceAndAClipOrTrack) {
  PackageInput input;
  input.name = "S";
  ASSERT_EQ(read(Build(input)), PackageStatus::Ok);
  EXPECT_FALSE(ComputeSoundPossible(1));  // neither clips nor tracks
  input.music = {Range(10, 1)};
  ASSERT_EQ(read(Build(input)), PackageStatus::Ok);
  EXPECT_FALSE(ComputeSoundPossible(1));  // MIDI pieces do not count
  input.tracks = {Range(10, 1)};
  ASSERT_EQ(read(Build(input)), PackageStatus::Ok);
  EXPECT_TRUE(ComputeSoundPossible(1));
  EXPECT_FALSE(ComputeSoundPossible(0));
  // With the tracks removed the clip has to be enough by itself; the music piece is still in the
  // package but was shown above not to count.
  input.tracks.clear();
  input.sounds = {Range(10, 1)};
  ASSERT_EQ(read(Build(input)), PackageStatus::Ok);
  EXPECT_TRUE(ComputeSoundPossible(2));
}

}  // namespace
}  // namespace kaleidra::test
