// The builder's walk over a JPEG's segments: each kind of metadata segment comes out,
// everything decoding reads stays byte for byte (scans with stuffed bytes and restart
// markers, tables between progressive scans), and damaged segment lengths are refused
// with where they stand, never read past the end; the EXIF orientation of a picture
// turned with its metadata set upright, whatever the EXIF structure's offsets say.

#include <gtest/gtest.h>

#include <string>

#include "pictures/Fixtures.h"
#include "tools/kaleidra/media/pictures/JpegMetadata.h"

namespace kaleidra {
namespace {

using test::Bytes;

// Hand-built segments are spliced into a progressive JPEG, or follow a bare start marker, and go
// through RemoveJpegMetadata; comparing whole byte arrays shows both that a segment went and that
// nothing around it changed. The fixture makes the picture anew for each test, and the place to
// insert is worked out from the length of its first segment. The last test needs no picture: it
// builds EXIF payloads byte by byte and lets SetExifOrientationUpright edit them in place.
Bytes Segment(uint8_t marker, const std::string& payload) {
  // A segment's length counts its own two bytes but not the marker's: the payload "Exif" gives 6,
  // stored high byte first as 00 06. Two bytes hold at most 65535, so a payload may have up to
  // 65533 bytes.
  const size_t length = payload.size() + 2;
  Bytes segment = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  return segment;
}

// `jpeg` with `extra` inserted at `at`.
Bytes Inserted(const Bytes& jpeg, size_t at, const Bytes& extra) {
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
  return out;
}

class JpegMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Progressive with a restart marker after every row of blocks: several scans with
    // Huffman tables between them, restart markers and stuffed zero bytes in the data.
    const std::string path = test::MakeJpeg(dir_, "plain.jpg", 48, 40, true, "cjpeg", "-progressive -restart 1");
    plain_ = test::ReadBytes(path);
  }
  test::ScratchDir dir_;
  Bytes plain_;
};

TEST_F(JpegMetadataTest, APictureWithoutMetadataPassesUnchanged) {
  const std::string text(plain_.begin(), plain_.end());
  ASSERT_NE(text.find("\xFF\xD0"), std::string::npos) << "the fixture has restart markers";
  // The explicit length 2 is needed: a plain literal would end at its zero byte and the search
  // would match any 0xFF.
  ASSERT_NE(text.find(std::string("\xFF\x00", 2)), std::string::npos) << "and stuffed bytes";
  // The search starts at the first scan, since a table ahead of it would prove nothing about those
  // between scans.
  ASSERT_NE(text.find("\xFF\xC4", test::FindMarker(plain_, 0xDA)), std::string::npos) << "and tables between scans";
  const Bytes cut(plain_.begin(), plain_.end() - 40);  // ends inside its last scan
  for (const Bytes* jpeg : {static_cast<const Bytes*>(&plain_), &cut}) {
    Bytes out;
    // Starts at a wrong value so that a call which leaves it untouched fails the check for 0.
    unsigned removed = 99;
    std::string why;
    ASSERT_TRUE(tools::RemoveJpegMetadata(*jpeg, out, removed, why)) << why;
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(out, *jpeg);
  }
}

TEST_F(JpegMetadataTest, EachKindOfMetadataComesOutAndDecodingsSegmentsStay) {
  // Two bytes of start marker, four of segment marker and length, then the payload (length less
  // 2): a length of 16 gives 20. This relies on the JFIF segment standing directly after the start
  // marker, with its length in bytes 4 and 5.
  const size_t afterJfif = 2 + 4 + (plain_[4] << 8 | plain_[5]) - 2;
  const size_t beforeEnd = plain_.size() - 2;  // after the last scan
  // Payloads with zero bytes are given with their size, or they would end early. The identifier in
  // the payload decides as well as the marker: 0xE0 stays with JFIF but goes with JFXX, and 0xE2
  // is reported differently for ICC_PROFILE and MPF.
  struct Case {
    const char* name;
    Bytes segment;
    size_t at;
    unsigned removed;  // 0: kept
  } cases[] = {
      {"EXIF", Segment(0xE1, std::string("Exif\0\0MM\0\x2A", 10)), afterJfif, tools::kExifSegment},
      {"XMP", Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42)), afterJfif,
       tools::kXmpSegment},
      {"extended XMP", Segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + "0123"), afterJfif,
       tools::kXmpSegment},
      {"IPTC", Segment(0xED, std::string("Photoshop 3.0\08BIM\x04\x04", 20)), afterJfif, tools::kIptcSegment},
      {"comment", Segment(0xFE, "made by hand"), afterJfif, tools::kCommentSegment},
      {"comment after the last scan", Segment(0xFE, "late"), beforeEnd, tools::kCommentSegment},
      {"ICC profile", Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "data"), afterJfif,
       tools::kColourProfileSegment},
      {"MPF", Segment(0xE2, std::string("MPF\0II*\0", 8)), afterJfif, tools::kOtherApplicationSegment},
      {"JFIF thumbnail", Segment(0xE0, std::string("JFXX\0\x10", 6)), afterJfif, tools::kOtherApplicationSegment},
      {"APP12", Segment(0xEC, "Ducky"), afterJfif, tools::kOtherApplicationSegment},
      {"empty APP15", Segment(0xEF, ""), afterJfif, tools::kOtherApplicationSegment},
      {"Adobe APP14", Segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\x01", 12)), afterJfif, 0},
      {"a second JFIF APP0", Segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)), afterJfif, 0},
      {"restart interval", Segment(0xDD, std::string("\0\x02", 2)), afterJfif, 0},
      {"fill bytes before a table", Inserted(Segment(0xDB, std::string(65, '\x01')), 0, {0xFF, 0xFF}), afterJfif, 0},
      {"bytes after the end", {'M', 'P', '4', 0xFF, 0xD8}, plain_.size(), tools::kDataAfterEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = Inserted(plain_, c.at, c.segment);
    Bytes out;
    unsigned removed = 0;
    std::string why;
    ASSERT_TRUE(tools::RemoveJpegMetadata(jpeg, out, removed, why)) << why;
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(out, c.removed ? plain_ : jpeg);
    // Once out, nothing more to take out.
    Bytes again;
    // The variable still holds the first pass's result here, so the call has to reset it and not
    // add to it.
    ASSERT_TRUE(tools::RemoveJpegMetadata(out, again, removed, why)) << why;
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(again, out);
  }
}

TEST_F(JpegMetadataTest, DamagedSegmentsAreRefusedWithWhereTheyStand) {
  const Bytes start = {0xFF, 0xD8};
  auto with = [&](Bytes tail) {
    Bytes jpeg = start;
    jpeg.insert(jpeg.end(), tail.begin(), tail.end());
    return jpeg;
  };
  const Bytes exif = Segment(0xE1, "Exif");
  // The same place as in the test above. Ten bytes beyond it take in the next segment's marker and
  // length, but not all that this length promises.
  const size_t afterJfif = 2 + 2 + (plain_[4] << 8 | plain_[5]);
  // Length 5 with two payload bytes is the tightest overrun: the length field and "ab" make 4, one
  // short.
  struct Case {
    const char* name;
    Bytes jpeg;
    const char* why;
  } cases[] = {
      {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a'}, "no JPEG start-of-image marker"},
      {"length 0", with({0xFF, 0xE1, 0x00, 0x00, 'E', 'x'}), "a segment length of 0 (at least 2) at offset 2"},
      {"length 1", with({0xFF, 0xFE, 0x00, 0x01, 'x', 'y'}), "a segment length of 1 (at least 2) at offset 2"},
      {"length past the end", with({0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f'}),
       "a segment of 65535 bytes runs past the end of the file at offset 2"},
      {"length one past the end", with({0xFF, 0xFE, 0x00, 0x05, 'a', 'b'}), "a segment of 5 bytes runs past"},
      {"cut inside a length", with({0xFF, 0xE1, 0x00}), "the file ends inside a segment's length at offset 2"},
      {"cut after a marker's 0xFF", with({exif[0], exif[1], exif[2], exif[3], 'E', 'x', 'i', 'f', 0xFF}),
       "the file ends inside a marker at offset 10"},
      {"a byte where a marker should be", with({0x12, 0x34, 0x56, 0x78}), "a byte 0x12 where a marker should start at offset 2"},
      {"a stuffed zero outside a scan", with({0xFF, 0x00, 0x00, 0x04}), "a stuffed zero where a segment should start"},
      {"a second start of image", with({0xFF, 0xD8, 0xFF, 0xD9}), "a second start-of-image marker"},
      {"a real picture's table cut short",
       Bytes(plain_.begin(), plain_.begin() + static_cast<long>(afterJfif) + 10), "runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    unsigned removed = 0;
    std::string why;
    EXPECT_FALSE(tools::RemoveJpegMetadata(c.jpeg, out, removed, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}


TEST(ExifOrientation, IsSetUprightWhereItStandsAndNowhereElse) {
  // "Exif\0\0", a TIFF header with IFD 0 at offset 8, then `entries` 12-byte entries.
  auto exif = [](bool little, const std::vector<Bytes>& entries, uint32_t ifd = 8, int count = -1) {
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](unsigned v) {
      const Bytes two = little ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)};
      payload.insert(payload.end(), two.begin(), two.end());
    };
    payload.insert(payload.end(), {uint8_t(little ? 'I' : 'M'), uint8_t(little ? 'I' : 'M')});
    put16(42);
    // The 32-bit offset goes out as two halves, the low one first only in little-endian order: 8
    // becomes 08 00 00 00 or 00 00 00 08.
    put16(little ? ifd & 0xFFFF : ifd >> 16);
    put16(little ? ifd >> 16 : ifd & 0xFFFF);
    // A negative count stands for the true number of entries; 60000 lets the directory claim far
    // more than follow.
    put16(count < 0 ? static_cast<unsigned>(entries.size()) : static_cast<unsigned>(count));
    for (const Bytes& entry : entries) payload.insert(payload.end(), entry.begin(), entry.end());
    return payload;
  };
  // Tag, type, count 1, the value 6 in the first two bytes of the value field.
  auto entry = [](bool little, unsigned tag, unsigned type) {
    // A SHORT fills the first two of the four value bytes in either byte order, so the 6 is at
    // index 8 of a little-endian entry and at index 9 of a big-endian one.
    return little ? Bytes{uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), 0, 1, 0, 0, 0, 6, 0, 0, 0}
                  : Bytes{uint8_t(tag >> 8), uint8_t(tag), 0, uint8_t(type), 0, 0, 0, 1, 0, 6, 0, 0};
  };
  // This entry holds a 6 too, so a change made to the wrong entry would show.
  const Bytes width = entry(false, 0x0100, 3);
  // Positions count from the payload's start: 6 for the identifier, 8 for the TIFF header and 2
  // for the entry count, then 8 into the entry to its value; a single big-endian entry has its low
  // byte at 25. The offset 0xFFFFFFF0 is so near the top of 32 bits that adding 16 would wrap to
  // 0.
  struct Case {
    const char* name;
    Bytes payload;
    long changedAt;  // where the value's low byte goes from 6 to 1; -1: nothing changes
  } cases[] = {
      {"big-endian", exif(false, {entry(false, 0x0112, 3)}), 6 + 10 + 8 + 1},
      {"little-endian", exif(true, {entry(true, 0x0112, 3)}), 6 + 10 + 8},
      {"the second entry", exif(false, {width, entry(false, 0x0112, 3)}), 6 + 10 + 12 + 8 + 1},
      {"a LONG, not a SHORT", exif(false, {entry(false, 0x0112, 4)}), -1},
      {"IFD 0 past the end", exif(false, {entry(false, 0x0112, 3)}, 0xFFFFFFF0u), -1},
      {"IFD 0 at the last byte", exif(false, {entry(false, 0x0112, 3)}, 15), -1},
      {"more entries counted than there are", exif(false, {width}, 8, 60000), -1},
      {"the orientation entry cut short",
       [&] {
         Bytes cut = exif(false, {entry(false, 0x0112, 3)});
         // Of 28 bytes 25 are left, so the value field keeps only its first byte and the 6 at
         // index 25 is gone.
         cut.resize(cut.size() - 3);
         return cut;
       }(),
       -1},
      {"no byte order", Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42, 0, 0, 0, 8, 0, 0}, -1},
      {"not EXIF", Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e'}, -1},
      {"too short for a header", Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}, -1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected = c.payload;
    if (c.changedAt >= 0) {
      // Checks the table itself: a miscounted position stops the case here, before the function is
      // called.
      ASSERT_EQ(expected.at(static_cast<size_t>(c.changedAt)), 6);
      expected[static_cast<size_t>(c.changedAt)] = 1;
    }
    tools::SetExifOrientationUpright(c.payload.data(), c.payload.size());
    // Whole payloads are compared, so a write to any other byte fails too, and with -1 nothing at
    // all may differ.
    EXPECT_EQ(c.payload, expected);
  }
}

}  // namespace
}  // namespace kaleidra
