// Pictures as authors have them become JPEGs whose BMP, made by the player's own
// converter, shows the upright picture: every EXIF orientation, other formats,
// transparency on the background, CMYK, colour profiles, scaling to the fit; a JPEG that
// needs nothing is stored byte for byte, without its metadata.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "LargestAllocation.h"
#include "pictures/Fixtures.h"
#include "pictures/JpegToBmp.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"
#include "tools/kaleidra/media/pictures/PictureConvert.h"

namespace kaleidra {
namespace {

using test::Bytes;
using test::Quote;

// Red rises to the right, green downwards, blue along a diagonal band, so that each of the
// eight orientations (and a transposition) shows plainly in the pixels.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // top-down rows, R G B
  const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

Rgb Reference(int width, int height) {
  Rgb picture{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      picture.pixels.push_back(static_cast<uint8_t>(x * 255 / (width - 1)));
      picture.pixels.push_back(static_cast<uint8_t>(y * 255 / (height - 1)));
      picture.pixels.push_back(static_cast<uint8_t>(std::abs(x - 2 * y) * 255 / (width + 2 * height)));
    }
  return picture;
}

void WritePpm(const std::string& path, const Rgb& picture) {
  std::string header = "P6 " + std::to_string(picture.width) + " " + std::to_string(picture.height) + " 255\n";
  Bytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  test::WriteBytes(path, bytes);
}

// The pixels of the BMP the player's converter makes from `jpeg` (24-bit or 8-bit gray).
Rgb PlayerPixels(const test::ScratchDir& dir, const Bytes& jpeg) {
  const std::string in = dir.path("stored.jpg"), out = dir.path("stored.bmp");
  test::WriteBytes(in, jpeg);
  Rgb picture;
  if (ConvertJpegToBmp(in.c_str(), out.c_str(), nullptr, 0) != kBmpComplete) return picture;
  const Bytes bmp = test::ReadBytes(out);
  picture.width = static_cast<int>(test::Le32(bmp, 18));
  picture.height = static_cast<int>(test::Le32(bmp, 22));
  const int bits = test::Le16(bmp, 28);
  const size_t data = test::Le32(bmp, 10);
  const size_t stride = (static_cast<size_t>(picture.width) * bits / 8 + 3) & ~size_t{3};
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = &bmp.at(data + stride * static_cast<size_t>(picture.height - 1 - y));
    for (int x = 0; x < picture.width; ++x) {
      if (bits == 24) {
        picture.pixels.insert(picture.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      } else {
        picture.pixels.insert(picture.pixels.end(), {row[x], row[x], row[x]});
      }
    }
  }
  return picture;
}

// Mean absolute difference over every channel of every pixel; 255 when the sizes differ.
double MeanDifference(const Rgb& a, const Rgb& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / static_cast<double>(a.pixels.size());
}

// Peak signal-to-noise ratio in dB over every channel; 0 when the sizes differ.
double Psnr(const Rgb& a, const Rgb& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += (a.pixels[i] - b.pixels[i]) * (a.pixels[i] - b.pixels[i]);
  const double mean = sum / static_cast<double>(a.pixels.size());
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// A binary PPM (P6, 8 bits) as ImageMagick writes it.
Rgb ReadPpm(const std::string& path) {
  const Bytes bytes = test::ReadBytes(path);
  Rgb picture;
  int fields[3] = {0, 0, 0};
  size_t at = 2;
  for (int& field : fields) {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    while (at < bytes.size() && std::isdigit(bytes[at])) field = field * 10 + (bytes[at++] - '0');
  }
  ++at;
  picture.width = fields[0];
  picture.height = fields[1];
  if (fields[2] == 255 && bytes.size() >= at + static_cast<size_t>(picture.width) * picture.height * 3)
    picture.pixels.assign(bytes.begin() + static_cast<long>(at), bytes.end());
  return picture;
}

// Display P3 (DCI-P3 primaries, D65 white, sRGB's curve), which Debian ships no profile of.
void WriteDisplayP3Profile(const std::string& path) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};  // IEC 61966-2-1
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Display P3");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
  cmsMLUfree(description);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
}

// An APP1 EXIF segment holding only the orientation tag (0x0112), big-endian TIFF.
Bytes WithOrientation(const Bytes& jpeg, int orientation) {
  const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8,
                          0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0,   static_cast<uint8_t>(orientation),
                          0,    0,    0,    0,    0,   0};
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), std::begin(app1), std::end(app1));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes Make(const test::ScratchDir& dir, const std::string& name, const std::string& command) {
  const std::string out = dir.path(name);
  EXPECT_EQ(test::Run(command + " " + Quote(out) + " 2>/dev/null"), 0) << command;
  return test::ReadBytes(out);
}

class PictureConvertTest : public ::testing::Test {
 protected:
  tools::PreparedFile prepare(const Bytes& bytes, const tools::MediaOptions& options = {}) {
    tools::PreparedFile result = tools::PreparePicture("picture", bytes, options);
    if (result.ok()) {
      EXPECT_EQ(tools::CheckPicture("stored", result.bytes), "") << result.action;
    }
    return result;
  }
  test::ScratchDir dir_;
};

TEST_F(PictureConvertTest, EachExifOrientationIsStoredUpright) {
  // ImageMagick's operation that makes, from the upright picture, the pixels a camera
  // stores with each orientation.
  const char* stored[9] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 270", "-transverse",
                           "-rotate 90"};
  struct Size {
    int width, height;
    const char* upright;  // the action for orientations 2..8
  } sizes[] = {
      {64, 48, "rotated losslessly"},  // whole 16 x 16 blocks: the transform is perfect
      {61, 45, "rotated (EXIF"},       // partial blocks at the edges: turned while re-encoding,
  };                                   // but for the transposition, which moves no edge block
  for (const Size& size : sizes) {
    const Rgb upright = Reference(size.width, size.height);
    const std::string ppm = dir_.path("upright.ppm");
    WritePpm(ppm, upright);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " orientation " +
                   std::to_string(orientation));
      const Bytes camera = Make(dir_, "camera.jpg",
                                "convert " + Quote(ppm) + " " + stored[orientation] + " -quality 95 -sampling-factor 2x2");
      const tools::PreparedFile result = prepare(WithOrientation(camera, orientation));
      ASSERT_TRUE(result.ok()) << result.error;
      const char* action = orientation == 1 ? "stored" : orientation == 5 ? "rotated losslessly" : size.upright;
      EXPECT_NE(result.action.find(action), std::string::npos) << result.action;
      EXPECT_EQ(result.widthAfter, size.width);
      EXPECT_EQ(result.heightAfter, size.height);
      // Against the upright original: JPEG error only (a wrong turn differs by 50 or more).
      EXPECT_LT(MeanDifference(PlayerPixels(dir_, result.bytes), upright), 4.0);
    }
  }
}

TEST_F(PictureConvertTest, OtherFormatsBecomeJpegsOfTheSamePicture) {
  const Rgb upright = Reference(48, 32);
  const std::string ppm = Quote(dir_.path("upright.ppm"));
  WritePpm(dir_.path("upright.ppm"), upright);
  WritePpm(dir_.path("other.ppm"), Reference(32, 48));
  // Left half opaque red, right half transparent, on a green background.
  Rgb halves{32, 16, {}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) halves.pixels.insert(halves.pixels.end(), {uint8_t(x < 16 ? 255 : 0), uint8_t(x < 16 ? 0 : 255), 0});
  tools::MediaOptions green;
  green.background = 0x0000FF00;  // COLORREF of #00FF00

  struct Case {
    const char* name;
    std::string command;  // the output file's name is appended
    const char* action;
    Rgb expected;
    double tolerance;
    tools::MediaOptions options;
  } cases[] = {
      {"PNG", "convert " + ppm, "converted from PNG", upright, 3.0, {}},
      {"16-bit PNG", "convert " + ppm + " -depth 16", "converted from PNG", upright, 3.0, {}},
      {"PNG with alpha", "convert -size 16x16 xc:red -size 16x16 xc:none +append", "converted from PNG", halves, 6.0,
       green},  // 4:2:0 blurs the colours at the edge between the halves
      {"WebP", "convert " + ppm + " -quality 95", "converted from WebP", upright, 4.0, {}},
      {"GIF, first frame", "convert " + ppm + " " + Quote(dir_.path("other.ppm")), "converted from GIF", upright, 6.0,
       {}},
      {"TIFF", "convert " + ppm + " -compress lzw", "converted from TIFF", upright, 3.0, {}},
      {"HEIC", "convert " + ppm + " -quality 95", "converted from HEIC", upright, 6.0, {}},
      {"AVIF", "convert " + ppm + " -quality 95", "converted from AVIF", upright, 6.0, {}},
      // Without an embedded profile libvips converts CMYK through its fallback print
      // profile, which mutes the colours of ImageMagick's plain formula that made the
      // fixture by about 24 levels on average; inks read inverted would differ by about 100.
      {"CMYK JPEG", "convert " + ppm + " -colorspace CMYK -quality 95", "converted from CMYK JPEG", upright, 32.0, {}},
  };
  const char* extensions[] = {"png", "png", "png", "webp", "gif", "tif", "heic", "avif", "jpg"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Bytes bytes = Make(dir_, std::string("author.") + extensions[i], c.command);
    const tools::PreparedFile result = prepare(bytes, c.options);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_NE(result.action.find(c.action), std::string::npos) << result.action;
    const double difference = MeanDifference(PlayerPixels(dir_, result.bytes), c.expected);
    EXPECT_LT(difference, c.tolerance);
  }
}

TEST_F(PictureConvertTest, LargePicturesAreScaledToTheFitAndOthersKeptAsTheyAre) {
  const Bytes large = Make(dir_, "large.jpg", "convert -size 6000x4000 gradient:red-blue -quality 80");
  const Bytes plain = Make(dir_, "plain.jpg", "convert -size 640x480 gradient:yellow-navy -quality 90");
  const Bytes progressive =
      Make(dir_, "progressive.jpg", "convert -size 640x480 gradient:yellow-navy -interlace JPEG -sampling-factor 1x1");
  tools::MediaOptions fullHd, none;
  fullHd.fitWidth = 1920;
  fullHd.fitHeight = 1080;
  none.fitWidth = none.fitHeight = 0;
  struct Case {
    const char* name;
    const Bytes& bytes;
    tools::MediaOptions options;
    int width, height;
    const char* action;
  } cases[] = {
      {"6000x4000, fit 1920x1080", large, fullHd, 1620, 1080, "scaled from 6000\u00D74000 to 1620\u00D71080"},
      {"6000x4000, default fit", large, {}, 3240, 2160, "scaled from 6000\u00D74000 to 3240\u00D72160"},
      {"6000x4000, fit none", large, none, 6000, 4000, "stored"},
      {"plain JPEG", plain, {}, 640, 480, "stored"},
      {"progressive 4:4:4 JPEG", progressive, {}, 640, 480, "stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::PreparedFile result = prepare(c.bytes, c.options);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(result.widthBefore, 6000 * (c.width > 640) + 640 * (c.width <= 640));
    EXPECT_EQ(result.widthAfter, c.width);
    EXPECT_EQ(result.heightAfter, c.height);
    if (std::string(c.action) == "stored") {
      EXPECT_EQ(result.bytes, c.bytes);
    }
  }
}

TEST_F(PictureConvertTest, APictureOverThePlayersLimitIsScaledBelowItWithoutAFitToo) {
  // 36 million pixels, over the 2^25 the player's converter takes; and one that declares
  // 19472 x 13568 in a few hundred bytes.
  const Bytes wide = Make(dir_, "wide.jpg", "convert -size 9000x4000 gradient:red-blue -quality 70");
  const Bytes declared =
      test::WithDeclaredSize(Make(dir_, "small.jpg", "convert -size 16x16 gradient:red-blue -quality 90"), 19472, 13568);
  tools::MediaOptions none;
  none.fitWidth = none.fitHeight = 0;
  for (const Bytes* bytes : {&wide, &declared}) {
    const tools::PreparedFile result = prepare(*bytes, none);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_NE(result.action.find("scaled from"), std::string::npos) << result.action;
    EXPECT_LE(uint64_t(result.widthAfter) * uint64_t(result.heightAfter), kLargestPicturePixels);
    EXPECT_GT(uint64_t(result.widthAfter) * uint64_t(result.heightAfter), kLargestPicturePixels * 99 / 100);
    EXPECT_NEAR(double(result.widthAfter) / result.heightAfter, double(result.widthBefore) / result.heightBefore, 0.01);
    EXPECT_EQ(tools::CheckPicture("scaled.jpg", result.bytes), "");
  }
}

TEST_F(PictureConvertTest, APictureDeclaringOverTwoToThe28PixelsIsRefusedUnread) {
  // A few hundred bytes of a progressive JPEG declaring 11582 x 60205 (697 megapixels)
  // took libvips 2.8 s and 2.1 GB to decode; one pixel over the bound is refused as well.
  const Bytes progressive = Make(dir_, "small.jpg", "convert -size 16x16 gradient:red-blue -interlace JPEG");
  const Bytes baseline = Make(dir_, "base.jpg", "convert -size 16x16 gradient:red-blue");
  struct Case {
    Bytes bytes;
    const char* size;
  } cases[] = {
      {test::WithDeclaredSize(progressive, 11582, 60205), "11582\u00D760205 pixels"},
      {test::WithDeclaredSize(baseline, 16385, 16384), "16385\u00D716384 pixels"},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.bytes.size(), 1000u);
    test::LargestAllocation probe;
    const tools::PreparedFile result = tools::PreparePicture("picture", c.bytes, {});
    EXPECT_EQ(result.error, std::string(c.size) +
                                ": larger than the builder reads (at most 268435456 pixels, such as 16384\u00D716384)");
    if (test::LargestAllocation::Available()) {
      EXPECT_LT(probe.bytes(), 16u << 20) << c.size;
    }
  }
}

TEST_F(PictureConvertTest, WhatNoLoaderReadsIsRefusedWithTheReason) {
  const Bytes jpeg = Make(dir_, "eight.jpg", "convert -size 32x32 gradient: -quality 90");
  // The same picture declared as extended 12-bit (SOF1, precision 12): the player's
  // libjpeg and the builder's are both 8-bit builds.
  Bytes twelveBit = jpeg;
  const size_t sof = test::FindMarker(twelveBit, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  twelveBit[sof + 1] = 0xC1;
  twelveBit[sof + 4] = 12;
  const std::string text = "not a picture at all";
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"12-bit JPEG", twelveBit, "Unsupported JPEG data precision 12"},
      {"text", Bytes(text.begin(), text.end()), "nor a picture in another format the builder reads"},
      {"empty", {}, "Empty input file"},
      {"JPEG cut before its scan", Bytes(jpeg.begin(), jpeg.begin() + test::FindMarker(jpeg, 0xDA)), "SOS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::PreparedFile result = tools::PreparePicture("picture", c.bytes, {});
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
  }
}


TEST_F(PictureConvertTest, PicturesInOtherColourSpacesAreConvertedToSrgbThroughTheirProfiles) {
  // Saturated colours everywhere, where the colour spaces differ most.
  const Rgb source = Reference(96, 64);
  const std::string ppm = Quote(dir_.path("source.ppm"));
  WritePpm(dir_.path("source.ppm"), source);
  const std::string p3 = dir_.path("DisplayP3.icc");
  WriteDisplayP3Profile(p3);
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  const std::string compatible = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  const std::string srgb = "/usr/share/color/icc/sRGB.icc";
  struct Case {
    const char* name;
    std::string profile;  // assigned to the source's values (ImageMagick's -profile on a picture without one)
    const char* file;
    const char* action;
  } cases[] = {
      {"Adobe RGB JPEG", adobe, "author.jpg", "colours converted to sRGB from its profile \"Compatible with Adobe RGB (1998)\""},
      {"Adobe RGB JPEG (icc-profiles-free)", compatible, "author.jpg", "colours converted to sRGB from its profile"},
      {"Display P3 JPEG", p3, "author.jpg", "colours converted to sRGB from its profile \"Display P3\""},
      {"Display P3 PNG", p3, "author.png", "converted from PNG, colours converted to sRGB from its profile \"Display P3\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes author = Make(dir_, c.file, "convert " + ppm + " -quality 95 -profile " + Quote(c.profile));
    const tools::PreparedFile result = prepare(author);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_NE(result.action.find(c.action), std::string::npos) << result.action;
    // ImageMagick's colour-managed conversion (lcms2 with the sRGB profile of
    // icc-profiles-free) is the reference; the raw values are what the player showed of
    // the picture stored as it was.
    const std::string reference = dir_.path("reference.ppm");
    ASSERT_EQ(test::Run("convert " + Quote(dir_.path(c.file)) + " -profile " + srgb + " -depth 8 " + Quote(reference)), 0);
    const Rgb managed = ReadPpm(reference);
    const double shown = Psnr(PlayerPixels(dir_, result.bytes), managed), raw = Psnr(source, managed);
    EXPECT_GE(shown, 30.0) << "raw values: " << raw << " dB";  // about 43 dB
    EXPECT_LT(raw, 25.0) << "converted: " << shown << " dB";  // about 20 dB
  }

  // CMYK through its own profile (ghostscript's PostScript CMYK), not libvips' fallback
  // print profile, which the same picture without its profile goes through.
  const std::string cmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
  const Bytes cmyk = Make(dir_, "cmyk.jpg", "convert " + ppm + " -colorspace CMYK -quality 95 -profile " + cmykProfile);
  const Bytes bare = Make(dir_, "bare.jpg", "convert " + Quote(dir_.path("cmyk.jpg")) + " -strip");
  const std::string reference = dir_.path("reference.ppm");
  ASSERT_EQ(test::Run("convert " + Quote(dir_.path("cmyk.jpg")) + " -profile " + srgb + " -depth 8 " + Quote(reference)), 0);
  const tools::PreparedFile throughItsProfile = prepare(cmyk), throughTheFallback = prepare(bare);
  ASSERT_TRUE(throughItsProfile.ok() && throughTheFallback.ok()) << throughItsProfile.error << throughTheFallback.error;
  EXPECT_EQ(throughItsProfile.action.rfind("converted from CMYK JPEG through its profile \"Artifex PS CMYK Profile\"", 0),
            0u)
      << throughItsProfile.action;
  EXPECT_GE(Psnr(PlayerPixels(dir_, throughItsProfile.bytes), ReadPpm(reference)), 30.0);    // about 44 dB
  EXPECT_LT(Psnr(PlayerPixels(dir_, throughTheFallback.bytes), ReadPpm(reference)), 25.0);  // about 15 dB

  // sRGB itself, and no profile: the picture is stored as it is (the sRGB profile taken out
  // with the metadata: a picture without one is read as sRGB).
  for (const std::string& profile : {srgb, std::string("/usr/share/color/icc/colord/sRGB.icc"), std::string()}) {
    SCOPED_TRACE(profile);
    const Bytes author = Make(dir_, "srgb.jpg", "convert " + ppm + " -quality 95" + (profile.empty() ? "" : " -profile " + profile));
    const tools::PreparedFile result = prepare(author);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.action, profile.empty() ? "stored" : "stored, metadata removed: an sRGB colour profile");
    if (profile.empty()) {
      EXPECT_EQ(result.bytes, author);
    }
    EXPECT_EQ(PlayerPixels(dir_, result.bytes).pixels, PlayerPixels(dir_, author).pixels);
  }

  // A profile lcms2 cannot read, or one of another colour space (CMYK's for an RGB
  // picture), says nothing: the values show as they are, as other programs show them.
  const Bytes plain = Make(dir_, "plain.jpg", "convert " + ppm + " -quality 95");
  const std::string icc = std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(100, 'x');
  Bytes damaged(plain.begin(), plain.begin() + 2);  // SOI, then the profile's APP2
  damaged.insert(damaged.end(), {0xFF, 0xE2, 0, static_cast<uint8_t>(icc.size() + 2)});
  damaged.insert(damaged.end(), icc.begin(), icc.end());
  damaged.insert(damaged.end(), plain.begin() + 2, plain.end());
  const Bytes mismatched = Make(dir_, "gray-profile.jpg",
                                "cp " + Quote(dir_.path("plain.jpg")) + " " + Quote(dir_.path("gray-profile.jpg")) +
                                    " && exiftool -q -overwrite_original '-ICC_Profile<=/usr/share/color/icc/Gray.icc'");
  for (const Bytes* author : {static_cast<const Bytes*>(&damaged), &mismatched}) {
    const tools::PreparedFile result = prepare(*author);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.action, "stored, metadata removed: an unusable colour profile");
    EXPECT_EQ(result.bytes, plain);
  }
}

TEST_F(PictureConvertTest, MetadataComesOutWithoutChangingThePixelsAndNeverLosesATurn) {
  const Rgb upright = Reference(64, 48);
  WritePpm(dir_.path("upright.ppm"), upright);
  const std::string tags =
      " && exiftool -q -overwrite_original -GPSLatitude=59.47 -GPSLatitudeRef=N -GPSLongitude=10.41 "
      "-GPSLongitudeRef=E -Make=Canon -Model=R5 -XMP:Creator=Ann -Comment=home ";
  auto camera = [&](const std::string& name, const std::string& stored, int orientation) {
    const std::string out = dir_.path(name);
    EXPECT_EQ(test::Run("convert " + Quote(dir_.path("upright.ppm")) + " " + stored + " -quality 92 " + Quote(out) +
                        tags + "-Orientation#=" + std::to_string(orientation) + " " + Quote(out)),
              0);
    return test::ReadBytes(out);
  };
  const Bytes level = camera("level.jpg", "", 1), turned = camera("turned.jpg", "-rotate 270", 6);
  tools::MediaOptions keep;
  keep.keepMetadata = true;
  struct Case {
    const char* name;
    const Bytes& author;
    tools::MediaOptions options;
    const char* action;
  } cases[] = {
      {"level", level, {}, "stored, metadata removed: GPS position, camera details, XMP data, comments"},
      {"level, kept", level, keep, "stored"},
      {"turned", turned, {},
       "rotated losslessly (EXIF orientation 6), metadata removed: GPS position, camera details, XMP data, comments"},
      // Kept through the turn, the EXIF orientation now saying upright.
      {"turned, kept", turned, keep, "rotated losslessly (EXIF orientation 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::PreparedFile result = prepare(c.author, c.options);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.action, c.action);
    EXPECT_LT(MeanDifference(PlayerPixels(dir_, result.bytes), upright), 4.0);
    const std::string stored = dir_.path("stored.jpg");
    test::WriteBytes(stored, result.bytes);
    if (c.options.keepMetadata) {
      if (result.action == "stored") {
        EXPECT_EQ(result.bytes, c.author);
      }
      EXPECT_EQ(test::Run("test \"$(exiftool -s3 -n -Orientation " + Quote(stored) + ")\" = 1 && exiftool -s3 " +
                          "-GPSLatitude -Model -Creator " + Quote(stored) + " | tr '\\n' ' ' | grep -q '59 deg.* R5 Ann'"),
                0)
          << "the metadata, upright, is not all there";
    } else {
      // What the player shows of the author's picture, pixel for pixel, when nothing was turned.
      if (&c.author == &level) {
        EXPECT_EQ(PlayerPixels(dir_, result.bytes).pixels, PlayerPixels(dir_, c.author).pixels);
      }
      EXPECT_EQ(test::Run("test -z \"$(exiftool -q -q -s -gps:all -exif:all -xmp:all -comment " + Quote(stored) + ")\""), 0)
          << "exiftool still finds metadata";
    }
  }
}

}  // namespace
}  // namespace kaleidra
