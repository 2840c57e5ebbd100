// The reader on the golden package: every field in its place, every kind where it belongs.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/PackageTexts.h"
#include "tests/unit/core/GoldenPackage.h"

namespace kaleidra::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The fixture writes the golden bytes to a temporary file, because the reader takes a path; what
// it reads lands in the global gPackage and the global lists, which TearDown has to empty again.
class GoldenPackageRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side from sharing a file.
    path_ = std::filesystem::temp_directory_path() / ("kaleidra-golden-" + std::to_string(::getpid()) + ".scr");
    const Bytes bytes = GoldenPackage();
    FILE* out = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    // Closing writes out the buffered bytes; before that, a second open of the path could find a
    // short file.
    std::fclose(out);
  }
  void TearDown() override {
    // gPackage outlives the test, so its file is closed and the pointer cleared before
    // ReleasePackage runs. The pointer may be null here when the test stopped before a package was
    // opened.
    if (gPackage.file) std::fclose(gPackage.file);
    gPackage.file = nullptr;
    ReleasePackage();
    std::filesystem::remove(path_);
  }

  // Has the range from value up to, but not including, endOffset copied to a side file and reads
  // that back. The result is cut to what was read: 64 bytes at most, and none if the side file
  // can't be opened, so the caller's comparison fails.
  Bytes extract(const PackageRecord* record) {
    const std::string out = path_.string() + ".range";
    EXPECT_TRUE(ExtractRange(record->value, record->endOffset, out.c_str()));
    Bytes got(64);
    FILE* file = std::fopen(out.c_str(), "rb");
    got.resize(file ? std::fread(got.data(), 1, got.size(), file) : 0);
    if (file) std::fclose(file);
    std::filesystem::remove(out);
    return got;
  }

  std::filesystem::path path_;
};

TEST_F(GoldenPackageRead, EveryRecordLandsWhereItBelongs) {
  ASSERT_EQ(ReadPackageFile(path_.c_str()), PackageStatus::Ok);
  // The directory holds 21 records; the end record is not counted.
  EXPECT_EQ(gPackage.count, 20);

  EXPECT_STREQ(gPackage.saverName, "Gold");
  EXPECT_STREQ(gPackage.title, "Golden");
  EXPECT_STREQ(gPackage.aboutLine1, "A1");
  EXPECT_STREQ(gPackage.aboutLine2, "A2");
  // The payload is four bytes long with its closing zero, while readmeLength is 3 and leaves the
  // zero out.
  EXPECT_EQ(std::string(gPackage.readmeText, gPackage.readmeLength), "Hi!");
  ASSERT_NE(gPackage.linkAddress, nullptr);
  EXPECT_STREQ(gPackage.linkAddress, "https://g.example/");
  EXPECT_FALSE(gPackage.linkIsBuilderHome);
  // The stored bytes 11 22 33 00 are a little-endian number, so 0x11 ends up lowest.
  EXPECT_EQ(gPackage.backgroundColour, 0x00332211u);
  EXPECT_EQ(PackageCodePage(), 1252);

  const std::pair<DefaultIndex, int32_t> defaults[] = {
      {DEFAULT_REDRAW_SPEED, 7}, {DEFAULT_SOUND_PAUSE, 9}, {DEFAULT_RESIZE, 0},
      {DEFAULT_SHUFFLE, 1},      {DEFAULT_MUTE, 1},        {DEFAULT_MUTE_MUSIC, 0},
      {DEFAULT_SOUND_SHUFFLE, 1}, {DEFAULT_USE_EFFECTS, 0}};
  for (auto [index, value] : defaults) EXPECT_EQ(gPackage.defaults[index], value) << "default " << index;

  // These are ASSERTs because at(0) below needs an item in each list.
  ASSERT_EQ(PictureList.count(), 1);
  ASSERT_EQ(TrackList.count(), 1);
  ASSERT_EQ(SoundList.count(), 1);
  ASSERT_EQ(MusicList.count(), 1);
  EXPECT_EQ(PictureList.at(0)->value, 8);
  EXPECT_EQ(PictureList.at(0)->endOffset, 11);
  EXPECT_EQ(extract(PictureList.at(0)), (Bytes{'J', 'P', 'G'}));
  EXPECT_EQ(extract(TrackList.at(0)), (Bytes{'M', 'P'}));
  // Sounds and music lie inside their records, already unscrambled, so they are compared in memory
  // without extract.
  const PackageRecord* clip = SoundList.at(0);
  EXPECT_EQ(Bytes(clip->payload, clip->payload + clip->payloadLength), (Bytes{'W', 'A', 'V', 'E'}));
  const PackageRecord* piece = MusicList.at(0);
  EXPECT_EQ(Bytes(piece->payload, piece->payload + piece->payloadLength), (Bytes{'M', 'I', 'D'}));
}

}  // namespace
}  // namespace kaleidra::test
