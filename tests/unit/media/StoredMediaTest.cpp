// The files that go into the package as the author has them are recognised without the
// conversion libraries, and with the very result the conversions give them (they ask
// the same decision first); every other file is left to the conversions, which never
// store it as it is. Fixtures made by ImageMagick, exiftool, sox, lame and twolame.

#include <gtest/gtest.h>

#include <string>

#include "pictures/Fixtures.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/pictures/PictureConvert.h"
#include "tools/kaleidra/media/sounds/SoundConvert.h"
#include "tools/kaleidra/media/tracks/TrackEncode.h"

namespace kaleidra {
namespace {

using test::Bytes;
using test::Quote;
using tools::MediaKind;

struct Case {
  const char* name;   // the file's name in the scratch folder
  MediaKind kind;
  const char* make;   // shell command writing OUT (and reading the scratch folder's files)
  bool stored;        // stored as it is, without the conversions
  const char* action;  // what the report says of it, when it is stored
};

// A red-green picture, a clip and a track to make the others from.
const char* const kSources =
    "convert -size 80x60 gradient:red-green source.png && "
    "sox -q -n -r 22050 -c 2 -b 16 source.wav synth 0.3 sine 440 sine 660";

const Case kCases[] = {
    {"plain.jpg", MediaKind::Picture, "convert source.png -quality 90 OUT", true, "stored"},
    {"progressive.jpg", MediaKind::Picture, "convert source.png -interlace JPEG OUT", true, "stored"},
    {"gray.jpg", MediaKind::Picture, "convert source.png -colorspace Gray OUT", true, "stored"},
    {"exif-upright.jpg", MediaKind::Picture,
     "convert source.png OUT && exiftool -q -overwrite_original -n -Orientation=1 -Make=Camera OUT", true,
     "stored, metadata removed: camera details"},
    {"exif-comment.jpg", MediaKind::Picture,
     "convert source.png -set comment Hello OUT && exiftool -q -overwrite_original -Make=Camera OUT", true,
     "stored, metadata removed: camera details, comments"},
    {"camera-gps.jpg", MediaKind::Picture,
     "convert source.png OUT && exiftool -q -overwrite_original -GPSLatitude=59.47 -GPSLatitudeRef=N "
     "-GPSLongitude=10.41 -GPSLongitudeRef=E -Make=Canon -Model=R5 '-DateTimeOriginal=2024:05:01 12:00:00' "
     "-XMP:Creator=Ann OUT",
     true, "stored, metadata removed: GPS position, camera details, dates, XMP data"},
    {"srgb-profile.jpg", MediaKind::Picture,
     "convert source.png OUT && exiftool -q -overwrite_original '-ICC_Profile<=/usr/share/color/icc/sRGB.icc' OUT",
     true, "stored, metadata removed: an sRGB colour profile"},
    {"adobe-rgb.jpg", MediaKind::Picture,
     "convert source.png OUT && exiftool -q -overwrite_original "
     "'-ICC_Profile<=/usr/share/color/icc/colord/AdobeRGB1998.icc' OUT",
     false, ""},
    {"exif-turned.jpg", MediaKind::Picture,
     "convert source.png OUT && exiftool -q -overwrite_original -n -Orientation=6 OUT", false, ""},
    {"mirrored.jpg", MediaKind::Picture,
     "convert source.png OUT && exiftool -q -overwrite_original -n -Orientation=2 OUT", false, ""},
    {"wide.jpg", MediaKind::Picture, "convert source.png -resize 200x60! OUT", false, ""},  // over the fit below
    {"cmyk.jpg", MediaKind::Picture, "convert source.png -colorspace CMYK OUT", false, ""},
    {"picture.png", MediaKind::Picture, "cp source.png OUT", false, ""},
    {"cut.jpg", MediaKind::Picture, "convert source.png OUT && head -c 40 OUT > cut && mv cut OUT", false, ""},
    {"clip16.wav", MediaKind::Sound, "cp source.wav OUT", true, "stored"},
    {"clip8.wav", MediaKind::Sound, "sox source.wav -b 8 -c 1 OUT", true, "stored"},
    {"float.wav", MediaKind::Sound, "sox source.wav -e floating-point -b 32 OUT", false, ""},
    {"clip24.wav", MediaKind::Sound, "sox source.wav -b 24 OUT", false, ""},
    {"clip.flac", MediaKind::Sound, "sox source.wav OUT", false, ""},
    {"track.mp3", MediaKind::Track, "lame --quiet source.wav OUT", true, "stored"},
    {"tagged.mp3", MediaKind::Track, "lame --quiet --add-id3v2 --tt Title --ta Artist source.wav OUT", true, nullptr},
    {"layer2.mp2", MediaKind::Track, "twolame --quiet source.wav OUT", true, "stored"},
    // Its last frame cut short before an ID3v1 tag: the frames before it are whole.
    {"cut-tagged.mp3", MediaKind::Track,
     "lame --quiet source.wav OUT && head -c -100 OUT > cut && printf 'TAG%125s' '' >> cut && mv cut OUT", true,
     "stored, removed a trailing ID3v1 tag"},
    // A frame cut short before an ID3v1 tag, and nothing else: no frame once the tag is gone.
    {"short-tagged.mp3", MediaKind::Track,
     "lame --quiet source.wav OUT && head -c 100 OUT > cut && printf 'TAG%125s' '' >> cut && mv cut OUT", false, ""},
    {"track.flac", MediaKind::Track, "sox source.wav OUT", false, ""},
    {"track.wav", MediaKind::Track, "cp source.wav OUT", false, ""},
    {"empty.mp3", MediaKind::Track, ": > OUT", false, ""},
};

tools::PreparedFile Converted(const Case& c, const std::string& path, const Bytes& bytes,
                              const tools::MediaOptions& options) {
  if (c.kind == MediaKind::Picture) return tools::PreparePicture(path, bytes, options);
  if (c.kind == MediaKind::Sound) return tools::PrepareSound(path, bytes);
  return tools::EncodeTrack(path, bytes, options);
}

TEST(StoredMediaTest, FilesStoredAsTheyAreGetTheConversionsOwnResultAndTheRestAreLeftToThem) {
  test::ScratchDir dir;
  ASSERT_EQ(test::Run("cd " + Quote(dir.dir()) + " && " + kSources), 0);
  tools::MediaOptions options;
  options.fitWidth = 100;
  options.fitHeight = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.name);
    std::string make = c.make;
    for (size_t at; (at = make.find("OUT")) != std::string::npos;) make.replace(at, 3, Quote(path));
    ASSERT_EQ(test::Run("cd " + Quote(dir.dir()) + " && " + make), 0) << make;
    const Bytes bytes = test::ReadBytes(path);

    tools::PreparedFile stored;
    ASSERT_EQ(tools::PrepareStored(c.kind, path, bytes, options, stored), c.stored);
    const tools::PreparedFile converted = Converted(c, path, bytes, options);
    if (!c.stored) {
      EXPECT_TRUE(stored.path.empty() && stored.bytes.empty());
      // Left to the conversions, it is converted, turned or refused: never stored by them.
      EXPECT_NE(converted.action.rfind("stored", 0), 0u) << converted.action;
      continue;
    }
    if (c.action) {
      EXPECT_EQ(stored.action, c.action);
    }
    ASSERT_TRUE(converted.ok()) << converted.error;
    EXPECT_EQ(stored.path, converted.path);
    EXPECT_EQ(stored.action, converted.action);
    EXPECT_TRUE(stored.bytes == converted.bytes);
    EXPECT_EQ(stored.sizeBefore, converted.sizeBefore);
    EXPECT_EQ(stored.sizeAfter, converted.sizeAfter);
    EXPECT_EQ(stored.widthBefore, converted.widthBefore);
    EXPECT_EQ(stored.heightBefore, converted.heightBefore);
    EXPECT_EQ(stored.widthAfter, converted.widthAfter);
    EXPECT_EQ(stored.heightAfter, converted.heightAfter);
    EXPECT_EQ(stored.error, "");
  }
}

}  // namespace
}  // namespace kaleidra
