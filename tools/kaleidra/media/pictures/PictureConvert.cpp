#include "tools/kaleidra/media/pictures/PictureConvert.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "pictures/JpegToBmp.h"
#include "tools/kaleidra/common/StderrCapture.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/pictures/ColourProfile.h"
#include "tools/kaleidra/media/pictures/ExifFacts.h"
#include "tools/kaleidra/media/pictures/JpegMetadata.h"
#include "tools/kaleidra/media/pictures/JpegTransform.h"
#include "tools/kaleidra/media/pictures/MetadataWords.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"
#include "tools/kaleidra/media/pictures/PictureLimits.h"

namespace kaleidra::tools {
namespace {

// Owns one reference to a libvips image.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  ~Image() {
    if (image_) g_object_unref(image_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  VipsImage* get() const { return image_; }
  VipsImage** out() {
    if (image_) g_object_unref(image_);
    image_ = nullptr;
    return &image_;
  }
  // Replaces the image with the result of an operation on it (which took its own reference).
  void replace(VipsImage* next) {
    if (image_) g_object_unref(image_);
    image_ = next;
  }

 private:
  VipsImage* image_ = nullptr;
};

// libvips keeps one error buffer for the process; the message of the failing call is its
// last line.
std::string VipsMessage() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t lastLine = text.rfind('\n');
  if (lastLine != std::string::npos) text.erase(0, lastLine + 1);
  return text.empty() ? "libvips gave no reason" : text;
}

// Why the loader of the format that `bytes` begin as (TIFF, PNG, GIF, WebP) refuses them,
// in libvips' and its libraries' words: the first line of its errors, or the warning it
// printed (libpng's "IHDR: CRC error"). Empty for bytes of no such format. A damaged
// file of these fails the loader's own test, and the catch-all loader says nothing.
std::string OwnLoaderReason(const Bytes& bytes) {
  auto starts = [&bytes](const char* magic, size_t at = 0) {
    const size_t length = std::strlen(magic);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
  };
  const char* format = nullptr;
  int (*load)(void*, size_t, VipsImage**, ...) = nullptr;
  if (starts("II*") || starts("MM")) format = "TIFF", load = vips_tiffload_buffer;
  else if (starts("\x89PNG")) format = "PNG", load = vips_pngload_buffer;
  else if (starts("GIF8")) format = "GIF", load = vips_gifload_buffer;
  else if (starts("RIFF") && starts("WEBP", 8)) format = "WebP", load = vips_webpload_buffer;
  if (!load) return {};
  VipsImage* image = nullptr;
  const std::string printed = CaptureStderr([&] {
    load(const_cast<uint8_t*>(bytes.data()), bytes.size(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  });
  if (image) g_object_unref(image);
  std::string text = vips_error_buffer();
  vips_error_clear();
  // "(process:123): VIPS-WARNING **: 00:06:28.984: IHDR: CRC error"
  for (const std::string& lines : {text, printed}) {
    std::string line = lines.substr(0, lines.find('\n'));
    const size_t stars = line.find("**: ");
    if (stars != std::string::npos) {
      line.erase(0, stars + 4);
      const size_t clock = line.find(": ");
      if (clock != std::string::npos && clock <= 12 && line.find(':') < clock) line.erase(0, clock + 2);
    }
    if (!line.empty()) return std::string("a damaged ") + format + " file: " + line;
  }
  return std::string("a damaged ") + format + " file (libvips cannot read it)";
}

// "jpegload_buffer" -> "JPEG"; the format as authors know it.
std::string FormatName(const char* loader, VipsImage* header) {
  static const struct {
    const char* prefix;
    const char* name;
  } kFormats[] = {{"jpegload", "JPEG"}, {"pngload", "PNG"},   {"webpload", "WebP"}, {"tiffload", "TIFF"},
                  {"gifload", "GIF"},   {"jxlload", "JPEG XL"}, {"jp2kload", "JPEG 2000"}, {"svgload", "SVG"},
                  {"ppmload", "PPM"},   {"radload", "Radiance"}, {"pdfload", "PDF"}};
  if (std::strncmp(loader, "heifload", 8) == 0) {
    const char* compression = nullptr;
    if (header && vips_image_get_typeof(header, "heif-compression") && vips_image_get_string(header, "heif-compression", &compression) == 0 &&
        std::strcmp(compression, "av1") == 0)
      return "AVIF";
    return "HEIC";
  }
  for (const auto& format : kFormats)
    if (std::strncmp(loader, format.prefix, std::strlen(format.prefix)) == 0) return format.name;
  std::string name = loader;
  return name.substr(0, name.find("load"));
}

// How a converted picture's colours reach sRGB.
enum class ColourRoute {
  Values,        // as they are: sRGB, or without a profile anyone can use (CMYK: libvips' print profile)
  RgbProfile,    // RGB or gray through the embedded profile
  CmykProfile,   // CMYK through the embedded profile
};

// Decodes, turns upright, scales down to the fit (shrinking while loading where the
// format allows), converts the colours to sRGB by `route`, lays transparency on the
// background, and writes a baseline 4:2:0 JPEG without metadata.
// `width` and `height` come in as the upright picture's size and go out as the new one's.
bool Reencode(const Bytes& bytes, const MediaOptions& options, ColourRoute route, Bytes& out, int& width, int& height,
              std::string& why) {
  // Never more pixels than the player's converter takes (FitBox); no bound is libvips' largest.
  int boxWidth = 0, boxHeight = 0;
  FitBox(options, width, height, boxWidth, boxHeight);
  if (boxWidth == 0) boxWidth = VIPS_MAX_COORD;
  if (boxHeight == 0) boxHeight = VIPS_MAX_COORD;
  Image image;
  if (route == ColourRoute::CmykProfile) {
    // libvips' thumbnail reads CMYK through its own print profile whatever the picture
    // embeds: the picture's profile first, then the thumbnail of the result (decoded
    // whole, without shrinking while loading).
    Image decoded, srgb;
    *decoded.out() = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!decoded.get() ||
        vips_icc_transform(decoded.get(), srgb.out(), "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL,
                           nullptr) != 0 ||
        vips_thumbnail_image(srgb.get(), image.out(), boxWidth, "height", boxHeight, "size", VIPS_SIZE_DOWN, nullptr) !=
            0) {
      why = VipsMessage();
      return false;
    }
  } else if (vips_thumbnail_buffer(const_cast<uint8_t*>(bytes.data()), bytes.size(), image.out(), boxWidth, "height",
                                   boxHeight, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    why = VipsMessage();
    return false;
  }
  const bool alpha = vips_image_hasalpha(image.get());
  const int colourBands = vips_image_get_bands(image.get()) - (alpha ? 1 : 0);
  VipsImage* next = nullptr;
  if (route == ColourRoute::RgbProfile) {
    // lcms2 through libvips: the embedded profile to libvips' own sRGB, alpha passed
    // through; a gray picture comes out as three equal bands, made gray again below.
    if (vips_icc_transform(image.get(), &next, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL, nullptr) !=
        0) {
      why = VipsMessage();
      return false;
    }
    image.replace(next);
  }
  const double red = options.background & 0xFF, green = options.background >> 8 & 0xFF,
               blue = options.background >> 16 & 0xFF;
  const bool grayBackground = red == green && green == blue;
  // Gray stays gray unless transparency has to show a coloured background.
  const VipsInterpretation target =
      colourBands == 1 && (!alpha || grayBackground) ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (vips_colourspace(image.get(), &next, target, nullptr) != 0) {
    why = VipsMessage();
    return false;
  }
  image.replace(next);
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(image.get(), &next, nullptr) != 0) {
      why = VipsMessage();
      return false;
    }
    image.replace(next);
  }
  if (alpha) {
    double background[3] = {red, green, blue};
    VipsArrayDouble* colour = vips_array_double_new(background, target == VIPS_INTERPRETATION_B_W ? 1 : 3);
    const int flattened = vips_flatten(image.get(), &next, "background", colour, nullptr);
    vips_area_unref(VIPS_AREA(colour));
    if (flattened != 0) {
      why = VipsMessage();
      return false;
    }
    image.replace(next);
  }
  void* buffer = nullptr;
  size_t size = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &size, "Q", options.quality, "subsample_mode",
                           VIPS_FOREIGN_SUBSAMPLE_ON, "interlace", FALSE, "optimize_coding", TRUE, "strip", TRUE,
                           nullptr) != 0) {
    why = VipsMessage();
    return false;
  }
  out.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  g_free(buffer);
  width = vips_image_get_width(image.get());
  height = vips_image_get_height(image.get());
  return true;
}

void Join(std::string& text, const std::string& part) { text += (text.empty() ? "" : ", ") + part; }

// The picture's embedded ICC profile and what it means. Without one that libvips could
// put together, unusable: profile segments the walk finds then are damaged ones.
ColourProfile EmbeddedProfile(VipsImage* header, bool& present) {
  const void* data = nullptr;
  size_t size = 0;
  present = vips_image_get_typeof(header, VIPS_META_ICC_NAME) &&
            vips_image_get_blob(header, VIPS_META_ICC_NAME, &data, &size) == 0 && size > 0;
  if (!present) return {ProfileMeaning::Unreadable, {}};
  const int colourChannels = vips_image_get_bands(header) - (vips_image_hasalpha(header) ? 1 : 0);
  return ReadColourProfile(static_cast<const uint8_t*>(data), size, colourChannels);
}

// The metadata libvips found in the picture, as the bits of JpegMetadata.h (for pictures in
// any format: libvips reads EXIF, XMP and IPTC from all that carry them).
unsigned MetadataInHeader(VipsImage* header) {
  unsigned kinds = 0;
  if (vips_image_get_typeof(header, VIPS_META_EXIF_NAME)) kinds |= kExifSegment;
  if (vips_image_get_typeof(header, VIPS_META_XMP_NAME)) kinds |= kXmpSegment;
  if (vips_image_get_typeof(header, VIPS_META_IPTC_NAME)) kinds |= kIptcSegment;
  return kinds;
}

// What the EXIF data libvips read from the picture tells (any format: libvips keeps it
// as the APP1 payload or the TIFF structure alone).
ExifFacts ExifOf(VipsImage* header) {
  const void* data = nullptr;
  size_t size = 0;
  if (!vips_image_get_typeof(header, VIPS_META_EXIF_NAME) ||
      vips_image_get_blob(header, VIPS_META_EXIF_NAME, &data, &size) != 0 || size == 0)
    return {};
  return ReadExifFacts(static_cast<const uint8_t*>(data), size);
}

// ", metadata removed: ..." for the action, or nothing.
std::string MetadataNote(VipsImage* header, unsigned kinds, const ColourProfile& profile) {
  return MetadataNote(kinds, ExifOf(header), profile.meaning);
}

}  // namespace

bool StartPictureLibrary(std::string& why) {
  static std::once_flag once;
  static bool started = false;
  static std::string failure;
  std::call_once(once, [] {
    started = VIPS_INIT("kaleidra") == 0;
    if (!started) {
      failure = "libvips did not start: " + VipsMessage();
      return;
    }
    // Only the loaders libvips fuzzes read authors' files; ImageMagick's and the other
    // catch-all loaders stay off.
    vips_block_untrusted_set(TRUE);
    // Converted pictures are written once: nothing to gain from libvips' operation cache.
    vips_cache_set_max(0);
    // libvips' warnings (a picture cut short, an odd marker) would interleave on the
    // terminal from several threads; the builder reports each file's outcome itself.
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
  if (!started) why = failure;
  return started;
}

void SetPictureThreads(int threadsPerPicture) { vips_concurrency_set(threadsPerPicture < 1 ? 1 : threadsPerPicture); }

PreparedFile PreparePicture(const std::string& path, const Bytes& bytes, const MediaOptions& options) {
  PreparedFile result;
  result.path = path;
  result.sizeBefore = bytes.size();
  // A JPEG stored as it is is decided without libvips (StoredMedia.h); everything below
  // converts, turns or refuses.
  if (PrepareStored(MediaKind::Picture, path, bytes, options, result)) return result;
  if (!StartPictureLibrary(result.error)) return result;
  if (bytes.empty()) {
    result.error = "Empty input file";
    return result;
  }

  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  Image header;
  if (loader) *header.out() = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!loader || !header.get()) {
    // The player's converter names what is wrong with a damaged JPEG best; libvips what
    // is wrong with a picture of another format it knows by its first bytes.
    vips_error_clear();
    const bool jpegStart = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    const std::string vipsReason = jpegStart ? std::string() : OwnLoaderReason(bytes);
    if (!vipsReason.empty()) {
      result.error = vipsReason;
      return result;
    }
    const std::string playerReason = CheckPicture(path, bytes);
    result.error = jpegStart ? playerReason : playerReason + " (nor a picture in another format the builder reads)";
    if (result.error.empty()) result.error = "libvips cannot read the picture";
    return result;
  }
  const char* nickname = vips_nickname_find(g_type_from_name(loader));  // "jpegload_buffer"
  const std::string format = FormatName(nickname ? nickname : loader, header.get());
  const bool isJpeg = format == "JPEG";
  const int orientation = vips_image_get_orientation(header.get());
  const bool turned = vips_image_get_orientation_swap(header.get());
  result.widthBefore = turned ? vips_image_get_height(header.get()) : vips_image_get_width(header.get());
  result.heightBefore = turned ? vips_image_get_width(header.get()) : vips_image_get_height(header.get());
  // A picture declaring more than the builder reads is refused unread.
  result.error = DeclaredSizeProblem(result.widthBefore, result.heightBefore);
  if (!result.error.empty()) return result;
  const bool rotated = orientation > 1 && orientation <= 8;
  const bool scaled = Exceeds(options, result.widthBefore, result.heightBefore);
  const bool cmyk = vips_image_get_interpretation(header.get()) == VIPS_INTERPRETATION_CMYK;
  bool hasProfile = false;
  const ColourProfile profile = EmbeddedProfile(header.get(), hasProfile);
  // Every CMYK picture is converted: through its own profile, else libvips' print profile.
  const bool usableProfile = hasProfile && profile.meaning == ProfileMeaning::Other;
  const bool throughProfile = !cmyk && usableProfile;
  const ColourRoute route = !usableProfile ? ColourRoute::Values
                            : cmyk         ? ColourRoute::CmykProfile
                                           : ColourRoute::RgbProfile;
  // What the stored picture leaves out of the author's: a turned or converted picture is
  // written without metadata (a profile it was converted through is no metadata).
  unsigned removed = MetadataInHeader(header.get());

  std::string action, playerReason;
  if (isJpeg && !scaled && !throughProfile) {
    // The metadata comes out before anything else, so that the player's converter checks
    // the bytes that will be stored; the orientation was read above, and the turn below
    // works from the author's bytes.
    Bytes withoutMetadata;
    unsigned segments = 0;
    std::string walkProblem;
    const bool walked = RemoveJpegMetadata(bytes, withoutMetadata, segments, walkProblem);
    if (walked) removed = segments;
    const bool asTheyAre = options.keepMetadata || !walked;
    playerReason = CheckPicture(path, asTheyAre ? bytes : withoutMetadata);
    if (playerReason.empty() && rotated) {
      Bytes upright;
      std::string why;
      if (TransformJpegUpright(bytes, orientation, upright, why, options.keepMetadata) &&
          CheckPicture(path, upright).empty()) {
        result.widthAfter = result.widthBefore;
        result.heightAfter = result.heightBefore;
        result.store(std::move(upright), "rotated losslessly (EXIF orientation " + std::to_string(orientation) + ")" +
                                             (options.keepMetadata ? "" : MetadataNote(header.get(), removed, profile)));
        return result;
      }
      // The picture's edge blocks would not move whole: turned while re-encoding instead.
    } else if (playerReason.empty() && !walked && !options.keepMetadata) {
      // Segments that cannot be walked cannot be left out safely: decoding leaves them.
      Join(action, "re-encoded (its metadata cannot be taken out as it is: " + walkProblem + ")");
    }
  }

  if (!isJpeg)
    Join(action, "converted from " + format);
  else if (cmyk)
    Join(action, "converted from CMYK JPEG" + std::string(usableProfile ? " through its profile" : "") +
                     (usableProfile && !profile.description.empty() ? " \"" + profile.description + "\"" : ""));
  else if (!playerReason.empty())
    Join(action, "re-encoded (the player's converter says: " + playerReason + ")");
  if (throughProfile)
    Join(action, "colours converted to sRGB from its profile" +
                     (profile.description.empty() ? std::string() : " \"" + profile.description + "\""));
  if (rotated) Join(action, "rotated (EXIF orientation " + std::to_string(orientation) + ")");

  Bytes converted;
  std::string why;
  result.widthAfter = result.widthBefore;
  result.heightAfter = result.heightBefore;
  if (!Reencode(bytes, options, route, converted, result.widthAfter, result.heightAfter, why)) {
    result.error = (playerReason.empty() ? "" : playerReason + "; ") + "cannot convert it: " + why;
    return result;
  }
  if (result.widthAfter != result.widthBefore || result.heightAfter != result.heightBefore)
    Join(action, "scaled from " + Dimensions(result.widthBefore, result.heightBefore) + " to " +
                     Dimensions(result.widthAfter, result.heightAfter));
  if (action.empty()) Join(action, "re-encoded");
  const std::string check = CheckPicture(path, converted);
  if (!check.empty()) {
    result.error = "the converted picture is refused by the player's converter: " + check;
    return result;
  }
  result.store(std::move(converted), action + MetadataNote(header.get(), removed & ~kColourProfileSegment, profile));
  return result;
}

}  // namespace kaleidra::tools
