// The JPEG to BMP converter: the BMP layout field by field, agreement with djpeg -bmp
// over a table of JPEG kinds, markers and offsets, and the inputs it refuses (a fatal
// libjpeg error returns -3 and the process goes on).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LargestAllocation.h"
#include "pictures/BmpWriter.h"
#include "pictures/Fixtures.h"
#include "pictures/JpegToBmp.h"

namespace kaleidra {
namespace {

using test::Bytes;
using test::Le16;
using test::LargestAllocation;
using test::Le32;

// These tests make JPEGs with external tools in a scratch directory, convert them, and check the
// BMP bytes against fixed offsets, against djpeg's output or against another conversion. Jpeg
// makes an input and answers its path; Convert runs the converter on a path, checks the result
// code and hands back the bytes. Tests that need a damaged or unusual JPEG read a good one into
// memory, patch it and write it under a new name. Those that need a report, a stream or an offset
// call ConvertJpegToBmp themselves, and one test holds CheckJpegConverts against it. The scratch
// directory belongs to the fixture, so each test starts with a new one.
class ConverterTest : public ::testing::Test {
 protected:
  // Converts `jpeg` by path; the BMP's bytes (empty when it was not written).
  Bytes Convert(const std::string& jpeg, int expectedResult = kBmpComplete) {
    const std::string bmp = jpeg + ".bmp";
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function returning
    // Bytes cannot do. After a wrong result the bytes are still read and returned.
    EXPECT_EQ(ConvertJpegToBmp(jpeg.c_str(), bmp.c_str(), nullptr, 0), expectedResult) << jpeg;
    Bytes bytes = test::ReadBytes(bmp);
    // Removed so that a later conversion of the same path cannot pass on the bytes of this one;
    // the comment test converts "plain" twice.
    std::remove(bmp.c_str());
    return bytes;
  }

  // Passing `options` replaces the default entirely, so a caller who still wants quality 90 must
  // say so again. Using a name twice in one test writes to the same path.
  std::string Jpeg(const std::string& name, int w, int h, bool colour, const std::string& options = "-quality 90",
                   const std::string& tool = "convert") {
    // MakeJpeg takes the tool before the options, the reverse of this helper's parameters; both
    // are strings, so a swap would compile.
    return test::MakeJpeg(dir, name, w, h, colour, tool, options);
  }

  test::ScratchDir dir;
};

// Three pixels of 3 bytes make 9, padded to 12 because BMP rows are multiples of four bytes: 54 +
// 2 * 12 = 78.
TEST_F(ConverterTest, ColourPictureOfThreeByTwoIsA78ByteBmp) {
  const std::string jpeg = Jpeg("c3x2", 3, 2, true, "-quality 100 -sampling-factor 1x1");
  Bytes bmp = Convert(jpeg);
  // ASSERT, since the fixed offsets below would run past the end of a shorter result.
  ASSERT_EQ(bmp.size(), 78u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), 78u);
  EXPECT_EQ(Le32(bmp, 6), 0u);
  // The pixels follow the 14-byte file header and the 40-byte info header directly: a 24-bit BMP
  // has no palette.
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 3u);
  // A positive height means that rows are stored from the bottom up.
  EXPECT_EQ(Le32(bmp, 22), 2u);
  EXPECT_EQ(Le16(bmp, 26), 1u);
  EXPECT_EQ(Le16(bmp, 28), 24u);
  EXPECT_EQ(Le32(bmp, 30), 0u);  // no compression
  EXPECT_EQ(Le32(bmp, 34), 0u);  // image size left unset
  EXPECT_EQ(Le32(bmp, 46), 0u);  // colours used
  EXPECT_EQ(Le32(bmp, 50), 0u);
  // The two rows start at 54 and 54 + 12 = 66; bytes 9 to 11 of each are padding and must be zero,
  // not leftovers of a buffer.
  for (size_t row : {54u, 66u})
    for (size_t pad = 9; pad < 12; ++pad) EXPECT_EQ(bmp[row + pad], 0) << row;
  EXPECT_EQ(bmp, test::DjpegBmp(jpeg));
}

TEST_F(ConverterTest, FirstPixelBytesAreBlueGreenRedOfTheBottomLeftPixel) {
  // A solid red upper half over a solid blue lower half, at full quality.
  const std::string ppm = dir.path("halves.ppm");
  // A binary PPM header, 8 by 8 with maximum 255; raw RGB triples follow from the top row down,
  // the opposite of the BMP's row order.
  Bytes picture{'P', '6', ' ', '8', ' ', '8', ' ', '2', '5', '5', '\n'};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      picture.push_back(y < 4 ? 255 : 0);
      picture.push_back(0);
      picture.push_back(y < 4 ? 0 : 255);
    }
  test::WriteBytes(ppm, picture);
  const std::string jpeg = dir.path("halves.jpg");
  // 1x1 sampling keeps the colour at full resolution, so red and blue are not mixed across the
  // edge between the halves.
  ASSERT_EQ(test::Run("cjpeg -quality 100 -sample 1x1 " + test::Quote(ppm) + " > " + test::Quote(jpeg)), 0);
  Bytes bmp = Convert(jpeg);
  // Eight pixels fill 24 bytes, already a multiple of four, so these rows have no padding.
  ASSERT_EQ(bmp.size(), 54u + 8 * 24);
  // JPEG is lossy even at quality 100, hence limits of 200 and 60 instead of exact 255 and 0.
  EXPECT_GT(bmp[54], 200);  // blue
  EXPECT_LT(bmp[56], 60);   // red
  // The last stored row is the picture's top one, at 54 + 7 * 24 = 222: its blue byte is low and
  // its red byte, at 224, is high.
  const size_t topRow = 54 + 7 * 24;
  EXPECT_LT(bmp[topRow], 60);
  EXPECT_GT(bmp[topRow + 2], 200);
}

TEST_F(ConverterTest, GrayPictureFivePixelsWideIsAn8BitBmpWithGrayRamp) {
  const std::string jpeg = Jpeg("g5", 5, 3, false, "-colorspace Gray -type Grayscale -quality 95");
  Bytes bmp = Convert(jpeg);
  // The palette of 256 four-byte entries moves the pixels to 54 + 1024 = 1078, and five one-byte
  // pixels are padded to 8.
  ASSERT_EQ(bmp.size(), 1078u + 8 * 3);
  EXPECT_EQ(Le32(bmp, 2), 1078u + 24);
  EXPECT_EQ(Le32(bmp, 10), 1078u);
  EXPECT_EQ(Le16(bmp, 28), 8u);
  EXPECT_EQ(Le32(bmp, 46), 256u);
  // Entry i holds blue, green and red equal to i, then a zero byte. Entry 255 occupies 1074 to
  // 1077, right before the pixels.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(bmp[54 + 4 * i], i);
    EXPECT_EQ(bmp[55 + 4 * i], i);
    EXPECT_EQ(bmp[56 + 4 * i], i);
    EXPECT_EQ(bmp[57 + 4 * i], 0);
  }
  for (size_t row = 0; row < 3; ++row)
    for (size_t pad = 5; pad < 8; ++pad) EXPECT_EQ(bmp[1078 + 8 * row + pad], 0);
  EXPECT_EQ(bmp, test::DjpegBmp(jpeg));
}

// BMP counts pixels per metre, so 28 dots per centimetre become 2800. A density in dots per inch
// is not converted: both fields stay 0.
TEST_F(ConverterTest, ResolutionIsDensityTimes100OnlyForDotsPerCentimetre) {
  struct Case {
    const char* options;
    uint32_t resolution;
  } cases[] = {
      {"-density 28 -units PixelsPerCentimeter", 2800},
      {"-density 72 -units PixelsPerInch", 0},
      {"", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    Bytes bmp = Convert(Jpeg("density" + std::to_string(n++), 8, 8, true, c.options));
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(Le32(bmp, 38), c.resolution) << c.options;
    EXPECT_EQ(Le32(bmp, 42), c.resolution) << c.options;
  }
}

// Inserts a marker segment (code, then `body` with its length) right after SOI.
Bytes WithMarker(const Bytes& jpeg, uint8_t code, size_t bodyLength) {
  // The first two bytes are the SOI marker, which must stay in front of everything else.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  // A segment's length counts its own two bytes but not the marker's, so an empty body has length
  // 2. The field is 16 bits wide, which limits the body to 65533 bytes.
  const size_t length = bodyLength + 2;
  out.push_back(0xFF);
  out.push_back(code);
  // High byte first: a body of 6000 gives 6002, written as 0x17 0x72.
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  for (size_t i = 0; i < bodyLength; ++i) out.push_back(static_cast<uint8_t>('a' + i % 26));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST_F(ConverterTest, CommentAndApp12MarkersChangeNothing) {
  const std::string plain = Jpeg("plain", 33, 21, true);
  const Bytes reference = Convert(plain);
  // Without this, a conversion that failed every time would compare empty with empty and pass.
  ASSERT_FALSE(reference.empty());
  const Bytes jpeg = test::ReadBytes(plain);
  // 0xFE is a comment and 0xEC is APP12. The lengths include a body of one byte and one of none.
  struct Case {
    uint8_t code;
    size_t length;
  } cases[] = {{0xFE, 12}, {0xFE, 6000}, {0xEC, 40}, {0xEC, 1}, {0xFE, 0}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.path("marker" + std::to_string(n++) + ".jpg");
    test::WriteBytes(path, WithMarker(jpeg, c.code, c.length));
    EXPECT_EQ(Convert(path), reference) << int(c.code) << " " << c.length;
  }
  // Both kinds together, and ImageMagick's own comment.
  const std::string both = dir.path("both.jpg");
  // The outer call inserts last and right after SOI, so the comment comes first in the file and
  // APP12 second.
  test::WriteBytes(both, WithMarker(WithMarker(jpeg, 0xEC, 300), 0xFE, 5000));
  EXPECT_EQ(Convert(both), reference);
  // The quality is repeated because these options replace the default; the picture data must be
  // the same for the BMPs to match.
  EXPECT_EQ(Convert(Jpeg("plain", 33, 21, true, "-quality 90 -comment 'a comment of the picture'")), reference);
}

TEST_F(ConverterTest, JpegInsideALargerFileConvertsAtItsOffset) {
  const std::string plain = Jpeg("inner", 19, 11, true);
  const Bytes reference = Convert(plain);
  Bytes container(1000, 0x55);
  const Bytes jpeg = test::ReadBytes(plain);
  container.insert(container.end(), jpeg.begin(), jpeg.end());
  container.insert(container.end(), 3000, 0xAA);  // bytes after the end marker are ignored
  const std::string path = dir.path("container.bin");
  test::WriteBytes(path, container);
  const std::string bmp = dir.path("offset.bmp");

  // First by name: the converter opens the file itself and starts at byte 1000, behind the filler.
  ASSERT_EQ(ConvertJpegToBmp(path.c_str(), bmp.c_str(), nullptr, 1000), kBmpComplete);
  EXPECT_EQ(test::ReadBytes(bmp), reference);

  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  std::fseek(stream, 77, SEEK_SET);  // the converter positions from the start itself
  // Now with a stream. The name cannot be opened, so success shows that the stream was read and
  // the name not needed.
  ASSERT_EQ(ConvertJpegToBmp("no such file", bmp.c_str(), stream, 1000), kBmpComplete);
  EXPECT_EQ(test::ReadBytes(bmp), reference);
  EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0) << "the passed stream stays open";
  std::fclose(stream);
}

TEST_F(ConverterTest, UnopenableInputAndUncreatableOutputReturnTheirResults) {
  const std::string bmp = dir.path("never.bmp");
  EXPECT_EQ(ConvertJpegToBmp(dir.path("missing.jpg").c_str(), bmp.c_str(), nullptr, 0), kJpegNotOpened);
  EXPECT_TRUE(test::ReadBytes(bmp).empty());
  // ReadBytes gives no bytes for an empty file too; only opening it tells that from a missing one.
  EXPECT_EQ(std::fopen(bmp.c_str(), "rb"), nullptr) << "nothing is created";
  const std::string jpeg = Jpeg("ok", 4, 4, true);
  // The input is good here, so the result can only come from the output, whose directory does not
  // exist.
  EXPECT_EQ(ConvertJpegToBmp(jpeg.c_str(), dir.path("no/such/dir.bmp").c_str(), nullptr, 0), kBmpNotCreated);
}

// A JPEG with its SOF precision byte set to 12 bits.
Bytes TwelveBit(Bytes jpeg) {
  // FindMarker gives the position of the 0xFF byte. The marker takes two bytes and the length two
  // more, so the precision is at + 4.
  size_t sof = test::FindMarker(jpeg, 0xC0);
  jpeg.at(sof + 4) = 12;
  return jpeg;
}

// ImageMagick's "CMYK" JPEG is YCCK (Adobe transform 2); transform 0 makes it CMYK.
Bytes AdobeTransform(Bytes jpeg, uint8_t transform) {
  // Behind marker and length (4 bytes) come "Adobe" (5), a version and two flag words (6), which
  // puts the transform byte at + 15.
  size_t app14 = test::FindMarker(jpeg, 0xEE);
  jpeg.at(app14 + 15) = transform;
  return jpeg;
}

TEST_F(ConverterTest, FatalErrorsReturnMinusThreeWithLibjpegsMessageAndTheProcessGoesOn) {
  const Bytes good = test::ReadBytes(Jpeg("base", 24, 16, true));
  const Bytes fourComponent = test::ReadBytes(Jpeg("ycck", 24, 16, true, "-colorspace CMYK -quality 90"));
  // cjpeg's progressive script has 10 scans for a colour picture.
  const Bytes progressive = test::ReadBytes(Jpeg("progressive", 24, 16, true, "-progressive", "cjpeg"));
  const std::string text = "Dear reader, this is a letter and no picture at all.\n";
  // The last two cases lie just over their limits: 8193 * 4096 is 4096 pixels more than the
  // 33554432 allowed, and 10 scans with 91 repeats make 101.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "Empty input file"},
      {"text", Bytes(text.begin(), text.end()), "Not a JPEG file"},
      {"cut before scan", Bytes(good.begin(), good.begin() + test::FindMarker(good, 0xDA)), "missing SOS marker"},
      {"12-bit", TwelveBit(good), "Unsupported JPEG data precision 12"},
      {"YCCK", AdobeTransform(fourComponent, 2), "Bogus message code 1005"},
      {"CMYK", AdobeTransform(fourComponent, 0), "Bogus message code 1005"},
      {"8193 x 4096 pixels", test::WithDeclaredSize(good, 8193, 4096),
       "Picture of 8193 x 4096 pixels is too large (at most 33554432 pixels, such as 8192 x 4096)"},
      {"101 scans", test::WithLastScanRepeated(progressive, 91), "Picture has more than 100 scans"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path(std::string(c.name) + ".jpg");
    test::WriteBytes(path, c.bytes);
    testing::internal::CaptureStderr();
    const std::string bmp = path + ".bmp";
    const int result = ConvertJpegToBmp(path.c_str(), bmp.c_str(), nullptr, 0);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kJpegDecodeFailed) << c.name;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
    // Fewer than 54 bytes means that not even the two headers were completed, so nothing can take
    // the output for a picture.
    EXPECT_LT(test::ReadBytes(bmp).size(), 54u) << c.name;

    // The same through a report: the message is kept, nothing is printed.
    JpegReport report;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConvertJpegToBmp(path.c_str(), bmp.c_str(), nullptr, 0, &report), kJpegDecodeFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_NE(std::string(report.message).find(c.message), std::string::npos) << c.name << ": " << report.message;
  }
  // Each case above failed twice in this same process. A 5 by 5 colour picture then has rows of 15
  // bytes padded to 16.
  EXPECT_EQ(Convert(Jpeg("after", 5, 5, true)).size(), 54u + 16 * 5) << "conversions still work";
}

// The check decodes as the conversion does and keeps no rows: for every kind of picture,
// good, cut short or refused, it has the conversion's result, message and warnings.
TEST_F(ConverterTest, ACheckHasTheConversionsResultWithoutHoldingThePicture) {
  const Bytes good = test::ReadBytes(Jpeg("base", 24, 16, true));
  const Bytes progressive = test::ReadBytes(Jpeg("progressive", 24, 16, true, "-progressive", "cjpeg"));
  const Bytes large = test::ReadBytes(Jpeg("large", 1600, 1200, true));
  Bytes cut = test::ReadBytes(Jpeg("whole", 64, 48, true, "-quality 95"));
  // Keeps everything before the scan and half of what follows, which gives a decoder warning and
  // not a fatal error.
  cut.resize(test::FindMarker(cut, 0xDA) + (cut.size() - test::FindMarker(cut, 0xDA)) / 2);
  const std::string text = "Dear reader, this is a letter and no picture at all.\n";
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"colour", good},
      {"gray", test::ReadBytes(Jpeg("gray", 17, 9, false, "-colorspace Gray -type Grayscale"))},
      {"progressive", progressive},
      {"arithmetic", test::ReadBytes(Jpeg("arith", 23, 17, true, "-arithmetic -quality 90", "cjpeg"))},
      {"1600 x 1200", large},
      {"cut inside its scan", cut},
      {"empty", {}},
      {"text", Bytes(text.begin(), text.end())},
      {"12-bit", TwelveBit(good)},
      {"YCCK", AdobeTransform(test::ReadBytes(Jpeg("ycck", 24, 16, true, "-colorspace CMYK -quality 90")), 2)},
      {"8193 x 4096 pixels", test::WithDeclaredSize(good, 8193, 4096)},
      {"100 scans", test::WithLastScanRepeated(progressive, 90)},
      {"101 scans", test::WithLastScanRepeated(progressive, 91)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path(std::string(c.name) + ".jpg");
    test::WriteBytes(path, c.bytes);
    JpegReport converted, checked;
    int conversion;
    size_t conversionsLargest;
    {
      // The block ends the probe's life right after the conversion, so that the check below is
      // measured by a probe of its own.
      LargestAllocation probe;
      conversion = ConvertJpegToBmp(path.c_str(), (path + ".bmp").c_str(), nullptr, 0, &converted);
      conversionsLargest = probe.bytes();
    }
    if (LargestAllocation::Available() && c.bytes == large) {
      // 5760000 bytes for the whole picture. This also shows that the probe notices such an
      // allocation, without which the upper limit for the check would prove little.
      EXPECT_GE(conversionsLargest, 1600u * 1200 * 3) << "the conversion holds the whole picture";
    }
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    int check;
    {
      LargestAllocation probe;
      check = CheckJpegConverts(stream, &checked);
      if (LargestAllocation::Available()) {
        // One MiB is less than a fifth of the large picture, so a check that held all its rows
        // would fail here.
        EXPECT_LT(probe.bytes(), 1u << 20) << c.name;
      }
    }
    std::fclose(stream);
    // The conversion's outcome is the reference, not a fixed code: a new case needs no expected
    // result, but an error common to both paths goes unnoticed here.
    EXPECT_EQ(check, conversion) << c.name;
    EXPECT_EQ(checked.code, converted.code) << c.name;
    EXPECT_STREQ(checked.message, converted.message) << c.name;
    EXPECT_EQ(checked.warnings, converted.warnings) << c.name;
    EXPECT_EQ(checked.width, converted.width) << c.name;
  }
}

TEST_F(ConverterTest, APictureOverTheSizeLimitIsRefusedBeforeItsRowsAreAllocated) {
  // A few hundred bytes that declare 19472 x 13568 pixels: a 792 MB image array and BMP.
  const Bytes huge = test::WithDeclaredSize(test::ReadBytes(Jpeg("small", 16, 16, true)), 19472, 13568);
  // The file itself stays tiny; only the declared size is large, so the refusal must come from the
  // header.
  ASSERT_LT(huge.size(), 1000u);
  const std::string path = dir.path("huge.jpg");
  test::WriteBytes(path, huge);
  JpegReport report;
  LargestAllocation probe;
  EXPECT_EQ(ConvertJpegToBmp(path.c_str(), (path + ".bmp").c_str(), nullptr, 0, &report), kJpegDecodeFailed);
  if (LargestAllocation::Available()) {
    EXPECT_LT(probe.bytes(), 1u << 20);
  }
  EXPECT_EQ(report.code, kPictureTooLarge);
  // The declared size is reported although the picture was refused.
  EXPECT_EQ(report.width, 19472u);
  EXPECT_EQ(report.height, 13568u);
  EXPECT_EQ(test::ReadBytes(path + ".bmp").size(), 0u);
}

TEST_F(ConverterTest, AHundredScansConvert) {
  const Bytes progressive = test::ReadBytes(Jpeg("progressive", 24, 16, true, "-progressive", "cjpeg"));
  const std::string path = dir.path("hundred.jpg");
  // The progressive JPEG's 10 scans and 90 repeats make exactly 100, the highest count accepted;
  // one repeat more is refused in the fatal-error test.
  test::WriteBytes(path, test::WithLastScanRepeated(progressive, 90));
  JpegReport report;
  EXPECT_EQ(ConvertJpegToBmp(path.c_str(), (path + ".bmp").c_str(), nullptr, 0, &report), kBmpComplete)
      << report.message;
  EXPECT_EQ(test::ReadBytes(path + ".bmp").size(), 54u + 72 * 16);
}

TEST_F(ConverterTest, WriteErrorReturnsMinusThree) {
  const std::string jpeg = Jpeg("full", 64, 64, true);
  testing::internal::CaptureStderr();
  // On Linux /dev/full opens normally and fails on writing with "no space left". The output
  // therefore counts as created, and the result is kJpegDecodeFailed, not kBmpNotCreated.
  EXPECT_EQ(ConvertJpegToBmp(jpeg.c_str(), "/dev/full", nullptr, 0), kJpegDecodeFailed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Output file write error"), std::string::npos);
}

TEST_F(ConverterTest, JpegCutInsideItsScanIsOnlyAWarningAndConvertsCompletely) {
  const std::string whole = Jpeg("whole", 64, 48, true, "-quality 95");
  Bytes jpeg = test::ReadBytes(whole);
  const size_t scan = test::FindMarker(jpeg, 0xDA);
  jpeg.resize(scan + (jpeg.size() - scan) / 2);
  const std::string cut = dir.path("cut.jpg");
  test::WriteBytes(cut, jpeg);

  testing::internal::CaptureStderr();
  // Convert expects kBmpComplete by default, so this line also checks that the warning leaves the
  // result a success.
  Bytes bmp = Convert(cut);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Premature end of JPEG file"), std::string::npos) << messages;
  // All 48 rows of 192 bytes are there, 9270 bytes with the headers, although half of the scan
  // data is gone.
  ASSERT_EQ(bmp.size(), 54u + 64 * 3 * 48);
  int status = 0;
  EXPECT_EQ(bmp, test::DjpegBmp(cut, &status));
  EXPECT_EQ(status, 2) << "djpeg reports the warning";
}

// Tells whether a JPEG has the coding a case claims, by the start-of-frame marker it holds or, for
// "RGB", by its component ids. Names other than "RGB", "SOF0", "SOF2" and "SOF9" are taken as
// SOF10, so a further coding needs its own branch here.
bool HasCoding(const Bytes& jpeg, const std::string& coding) {
  if (coding == "RGB") {
    // Three components with the ids 'R', 'G' and 'B' in the frame header.
    for (uint8_t sof : {0xC0, 0xC1, 0xC2}) {
      size_t at = test::FindMarker(jpeg, sof);
      // From the marker on, the component count is at + 9. Each component then takes three bytes
      // beginning with its id, which puts the ids at + 10, + 13 and + 16.
      if (at != std::string::npos && jpeg.at(at + 9) == 3)
        return jpeg.at(at + 10) == 'R' && jpeg.at(at + 13) == 'G' && jpeg.at(at + 16) == 'B';
    }
    return false;
  }
  const uint8_t sof = coding == "SOF0" ? 0xC0 : coding == "SOF2" ? 0xC2 : coding == "SOF9" ? 0xC9 : 0xCA;
  return test::FindMarker(jpeg, sof) != std::string::npos;
}

// The converter's BMP equals djpeg -bmp's, byte for byte, for JPEGs of every kind.
TEST_F(ConverterTest, BmpEqualsDjpegForEveryKindOfJpeg) {
  // `coding`: a marker the JPEG must hold, so that the case is what it says it is (SOF2
  // progressive, SOF9/SOF10 arithmetic, SOF0 baseline, or "RGB" component ids).
  struct Case {
    const char* name;
    // The odd widths exercise row padding: in colour, 5 pixels are 15 bytes and need one more, 7
    // are 21 and need three.
    int width, height;
    bool colour;
    const char* tool;
    const char* options;
    // Left empty, the coding is not checked.
    const char* coding = "";
  } cases[] = {
      {"w1", 1, 1, true, "convert", "-quality 90", "SOF0"},
      {"w3", 3, 7, true, "convert", "-quality 90"},
      {"w5", 5, 9, true, "convert", "-quality 80"},
      {"w7", 7, 13, true, "convert", "-quality 90"},
      {"w17", 17, 15, true, "convert", "-quality 75"},
      {"w64", 64, 33, true, "convert", "-quality 90"},
      {"g1", 1, 3, false, "convert", "-colorspace Gray -type Grayscale"},
      {"g3", 3, 9, false, "convert", "-colorspace Gray -type Grayscale"},
      {"g5", 5, 5, false, "convert", "-colorspace Gray -type Grayscale"},
      {"g7", 7, 1, false, "convert", "-colorspace Gray -type Grayscale"},
      {"g17", 17, 23, false, "convert", "-colorspace Gray -type Grayscale"},
      {"s420", 37, 29, true, "convert", "-sampling-factor 2x2 -quality 85"},
      {"s422", 37, 29, true, "convert", "-sampling-factor 2x1 -quality 85"},
      {"s444", 37, 29, true, "convert", "-sampling-factor 1x1 -quality 85"},
      {"prog", 41, 27, true, "convert", "-interlace JPEG -quality 85", "SOF2"},
      {"prog7", 7, 5, true, "convert", "-interlace JPEG -sampling-factor 2x2"},
      {"proggray", 19, 11, false, "convert", "-colorspace Gray -type Grayscale -interlace JPEG", "SOF2"},
      {"rgb", 21, 9, true, "cjpeg", "-rgb -quality 90", "RGB"},
      {"arith", 23, 17, true, "cjpeg", "-arithmetic -quality 90", "SOF9"},
      {"arithprog", 23, 17, true, "cjpeg", "-arithmetic -progressive", "SOF10"},
      {"arithgray", 9, 9, false, "cjpeg", "-arithmetic -grayscale", "SOF9"},
      {"big", 321, 203, true, "convert", "-quality 92 -sampling-factor 2x2"},
  };
  for (const Case& c : cases) {
    const std::string jpeg = Jpeg(c.name, c.width, c.height, c.colour, c.options, c.tool);
    if (*c.coding) {
      EXPECT_TRUE(HasCoding(test::ReadBytes(jpeg), c.coding)) << c.name << " is not " << c.coding;
    }
    const Bytes reference = test::DjpegBmp(jpeg);
    // An empty reference would equal the empty result of a failed conversion, so the test stops
    // here if djpeg gave nothing.
    ASSERT_FALSE(reference.empty()) << c.name;
    EXPECT_EQ(Convert(jpeg), reference) << c.name;
  }
  // Restart markers: every MCU, and every other MCU row.
  for (const char* restart : {"1B", "2"}) {
    const std::string source = Jpeg(std::string("restart") + restart, 45, 37, true, "-quality 90");
    const std::string jpeg = source + ".restart.jpg";
    // jpegtran rearranges the coded data without decoding to pixels. In its -restart option "1B"
    // counts MCUs, while a bare "2" counts MCU rows.
    ASSERT_EQ(test::Run("jpegtran -restart " + std::string(restart) + " -outfile " + test::Quote(jpeg) + " " +
                        test::Quote(source)),
              0);
    // 0xD0 is the first restart marker. Even with MCUs 16 rows high, 37 rows make three MCU rows,
    // so an interval of two leaves at least one marker.
    ASSERT_NE(test::FindMarker(test::ReadBytes(jpeg), 0xD0), std::string::npos) << "has restart markers";
    EXPECT_EQ(Convert(jpeg), test::DjpegBmp(jpeg)) << restart;
  }
}

}  // namespace
}  // namespace kaleidra
