// The builder refuses, with libjpeg's message, the pictures the player's converter
// would refuse, and takes those it converts.

#include <gtest/gtest.h>

#include <string>

#include "pictures/Fixtures.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"

namespace kaleidra {
namespace {

// Each case pairs a file's bytes with a fragment of the reason expected from `CheckPicture`. The
// fragment is searched for, so the wording around it may change without breaking the test.
TEST(PictureCheck, RefusesWhatTheConverterRefusesWithLibjpegsMessage) {
  test::ScratchDir dir;
  const test::Bytes good = test::ReadBytes(test::MakeJpeg(dir, "good", 30, 20, true, "convert", "-quality 90"));
  const test::Bytes gray =
      test::ReadBytes(test::MakeJpeg(dir, "gray", 30, 20, false, "convert", "-colorspace Gray -type Grayscale"));
  const test::Bytes ycck = test::ReadBytes(test::MakeJpeg(dir, "ycck", 30, 20, true, "convert", "-colorspace CMYK"));
  // The text begins with G and I, the bytes 0x47 0x49 that the expected message quotes.
  const std::string text = "GIF89a, or so it says";
  // Three quarters of the file is meant to keep the headers and part of the scan, and such a
  // picture must be accepted.
  test::Bytes cutInScan(good.begin(), good.begin() + static_cast<long>(good.size() * 3 / 4));

  struct Case {
    const char* name;
    test::Bytes bytes;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"colour", good, ""},
      {"gray", gray, ""},
      {"cut inside its scan", cutInScan, ""},
      {"empty", {}, "Empty input file"},
      {"not a JPEG", test::Bytes(text.begin(), text.end()), "Not a JPEG file: starts with 0x47 0x49"},
      {"cut before its scan", test::Bytes(good.begin(), good.begin() + test::FindMarker(good, 0xDA)),
       "missing SOS marker"},
      {"YCCK", ycck, "Bogus message code 1005"},
  };
  for (const Case& c : cases) {
    // The reason has to come back as the return value alone; anything printed to stderr fails the
    // case.
    testing::internal::CaptureStderr();
    const std::string reason = tools::CheckPicture(std::string(c.name) + ".jpg", c.bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    if (!*c.reason)
      EXPECT_EQ(reason, "") << c.name;
    else
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
  EXPECT_NE(tools::CheckPicture("y.jpg", ycck).find("CMYK"), std::string::npos);
}

// The size limit is tested at its edge: 8192 x 4096 is exactly 33554432 pixels and passes, while
// one more column adds 4096 pixels and is refused. Only the header of a 16 x 16 JPEG is changed,
// so no huge file is needed.
TEST(PictureCheck, RefusesPicturesOverTheConvertersLimitsWithTheLimit) {
  test::ScratchDir dir;
  const test::Bytes small = test::ReadBytes(test::MakeJpeg(dir, "small", 16, 16, true, "convert", "-quality 90"));
  // The case names count ten scans in this file, so 90 copies of the last make 100, still
  // accepted, and 91 make 101.
  const test::Bytes progressive =
      test::ReadBytes(test::MakeJpeg(dir, "progressive", 16, 16, true, "cjpeg", "-progressive"));
  struct Case {
    const char* name;
    test::Bytes bytes;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"8192 x 4096", test::WithDeclaredSize(small, 8192, 4096), ""},
      {"8193 x 4096", test::WithDeclaredSize(small, 8193, 4096),
       "8193 x 4096 pixels: larger than the player converts (at most 33554432 pixels"},
      {"19472 x 13568", test::WithDeclaredSize(small, 19472, 13568), "19472 x 13568 pixels: larger"},
      {"100 scans", test::WithLastScanRepeated(progressive, 90), ""},
      {"101 scans", test::WithLastScanRepeated(progressive, 91), "more than 100 scans"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const std::string reason = tools::CheckPicture(std::string(c.name) + ".jpg", c.bytes);
    // Captured output is dropped here, not compared.
    testing::internal::GetCapturedStderr();
    if (!*c.reason) {
      EXPECT_EQ(reason, "") << c.name;
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
  }
}

}  // namespace
}  // namespace kaleidra
