// The converter and the picture check through the builder's command line:
// `kaleidra jpeg2bmp` and `kaleidra build` refusing a picture by its file name.

#include <gtest/gtest.h>

#include <string>

#include "pictures/Fixtures.h"

namespace kaleidra {
namespace {

using test::Quote;

// Runs the builder with `arguments`; its exit status, its standard error in `errors`.
int Builder(const test::ScratchDir& dir, const std::string& arguments, std::string& errors) {
  const std::string log = dir.path("stderr.txt");
  const int status = test::Run(std::string(KALEIDRA_BUILDER) + " " + arguments + " >/dev/null 2>" + Quote(log));
  const test::Bytes text = test::ReadBytes(log);
  errors.assign(text.begin(), text.end());
  return status;
}

TEST(Jpeg2BmpCommand, ConvertsAndExitsWithTheConvertersResult) {
  test::ScratchDir dir;
  const std::string jpeg = test::MakeJpeg(dir, "photo", 45, 31, true, "convert", "-quality 85");
  const std::string bmp = dir.path("photo.bmp");
  std::string errors;
  ASSERT_EQ(Builder(dir, "jpeg2bmp " + Quote(jpeg) + " " + Quote(bmp), errors), 0) << errors;
  EXPECT_EQ(test::ReadBytes(bmp), test::DjpegBmp(jpeg));

  // At an offset inside a larger file.
  test::Bytes container(1000, 0);
  const test::Bytes bytes = test::ReadBytes(jpeg);
  container.insert(container.end(), bytes.begin(), bytes.end());
  const std::string inner = dir.path("container.bin");
  test::WriteBytes(inner, container);
  const std::string fromOffset = dir.path("offset.bmp");
  ASSERT_EQ(Builder(dir, "jpeg2bmp " + Quote(inner) + " " + Quote(fromOffset) + " --offset 1000", errors), 0);
  EXPECT_EQ(test::ReadBytes(fromOffset), test::ReadBytes(bmp));

  // -3 (a fatal libjpeg error, its message on the standard error stream) and -1, as the
  // shell sees them.
  EXPECT_EQ(Builder(dir, "jpeg2bmp " + Quote(inner) + " " + Quote(dir.path("x.bmp")), errors), 253);
  EXPECT_NE(errors.find("Not a JPEG file"), std::string::npos) << errors;
  EXPECT_EQ(Builder(dir, "jpeg2bmp " + Quote(dir.path("missing.jpg")) + " " + Quote(dir.path("y.bmp")), errors),
            255);
}

TEST(BuildCommand, RefusesAPictureThePlayerCannotShowByItsFileName) {
  test::ScratchDir dir;
  test::MakeJpeg(dir, "good", 16, 16, true, "convert", "");
  // A 12-bit JPEG (the good one's frame header declaring extended 12-bit precision): the
  // player's libjpeg and the builder's are 8-bit builds. (A CMYK JPEG, refused here once,
  // is now converted: tests/unit/media.)
  test::Bytes twelveBit = test::ReadBytes(dir.path("good.jpg"));
  const size_t frame = test::FindMarker(twelveBit, 0xC0);
  ASSERT_NE(frame, std::string::npos);
  twelveBit[frame + 1] = 0xC1;
  twelveBit[frame + 4] = 12;
  test::WriteBytes(dir.path("twelve.jpg"), twelveBit);
  test::WriteBytes(dir.path("letter.jpg"), test::Bytes{'D', 'e', 'a', 'r', ' ', 'm', 'e'});
  struct Case {
    const char* picture;
    const char* message;
  } cases[] = {
      {"twelve.jpg", "twelve.jpg: Unsupported JPEG data precision 12"},
      {"letter.jpg", "letter.jpg: Not a JPEG file: starts with 0x44 0x65"},
  };
  for (const Case& c : cases) {
    const std::string manifest = dir.path("manifest.toml");
    const std::string text = "name = \"Refused\"\ntitle = \"Refused\"\npictures = [\"good.jpg\", \"" +
                             std::string(c.picture) + "\"]\n";
    test::WriteBytes(manifest, test::Bytes(text.begin(), text.end()));
    std::string errors;
    EXPECT_NE(Builder(dir, "build " + Quote(manifest) + " -o " + Quote(dir.path("Refused.scr")) +
                               " --player " + Quote(dir.path("no-player.exe")),
                      errors),
              0);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_TRUE(test::ReadBytes(dir.path("Refused.scr")).empty()) << "no saver is written";
  }
}

}  // namespace
}  // namespace kaleidra
