/*
 * Reduces an EXIF payload to a few facts: whether the picture is upright, its orientation, and
 * whether GPS, camera or date tags are present. The payload is first given the header libexif
 * expects, then parsed once, and each fact is looked up in the parsed folders. Tags are sought by
 * folder as well as number, since EXIF numbers repeat between folders: 0x0002 is a latitude only
 * in the GPS one.
 */
#include "tools/kaleidra/media/pictures/ExifFacts.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kaleidra::tools {
namespace {

// EXIF 2.3's tags, by number: not every libexif names all of them.
constexpr ExifTag kOrientation = static_cast<ExifTag>(0x0112);
constexpr ExifTag kDateTime = static_cast<ExifTag>(0x0132);
constexpr ExifTag kDateTimeOriginal = static_cast<ExifTag>(0x9003);
constexpr ExifTag kGpsVersionId = static_cast<ExifTag>(0x0000);
constexpr ExifTag kGpsLatitude = static_cast<ExifTag>(0x0002);
constexpr ExifTag kGpsLongitude = static_cast<ExifTag>(0x0004);
// In the picture's own folder (IFD 0) and in the exposure's (the EXIF folder).
constexpr ExifTag kPictureCameraTags[] = {static_cast<ExifTag>(0x010F), static_cast<ExifTag>(0x0110)};  // Make, Model
constexpr ExifTag kExposureCameraTags[] = {
    static_cast<ExifTag>(0x927C),  // MakerNote
    static_cast<ExifTag>(0xA430),  // CameraOwnerName
    static_cast<ExifTag>(0xA431),  // BodySerialNumber
    static_cast<ExifTag>(0xA433),  // LensMake
    static_cast<ExifTag>(0xA434),  // LensModel
    static_cast<ExifTag>(0xA435),  // LensSerialNumber
};

bool Has(ExifContent* folder, ExifTag tag) { return folder && exif_content_get_entry(folder, tag); }

}  // namespace

ExifFacts ReadExifFacts(const uint8_t* payload, size_t size) {
  ExifFacts facts;
  static const uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // libexif reads the segment's payload; the TIFF structure alone gets its header.
  std::vector<uint8_t> withHeader;
  // The size test comes first, so that memcmp never reads past a short payload. `withHeader` is
  // declared outside this block because `payload` points into it until the load.
  if (size < sizeof kHeader || std::memcmp(payload, kHeader, sizeof kHeader) != 0) {
    withHeader.assign(kHeader, kHeader + sizeof kHeader);
    withHeader.insert(withHeader.end(), payload, payload + size);
    payload = withHeader.data();
    size = withHeader.size();
  }
  ExifData* exif = exif_data_new();
  if (!exif) return facts;
  // As read, not completed with the tags the standard asks for.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, payload, static_cast<unsigned>(std::min<size_t>(size, 0xFFFFFFFFu)));
  for (ExifContent* folder : exif->ifd) {
    ExifEntry* entry = folder ? exif_content_get_entry(folder, kOrientation) : nullptr;
    // Stricter than the orientation below: an entry in any folder, the thumbnail's included,
    // clears `upright` unless it is a well-formed SHORT of 1. The size is tested before
    // exif_get_short reads two bytes.
    if (entry && (entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 ||
                  exif_get_short(entry->data, exif_data_get_byte_order(exif)) != 1))
      facts.upright = false;
  }
  ExifContent* picture = exif->ifd[EXIF_IFD_0];
  if (ExifEntry* entry = picture ? exif_content_get_entry(picture, kOrientation) : nullptr;
      entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
    // Bytes 00 06 give 6 in big-endian data but 1536 in little-endian, which the range test drops,
    // leaving the default.
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    if (value >= 1 && value <= 8) facts.orientation = value;
  }
  ExifContent* exposure = exif->ifd[EXIF_IFD_EXIF];
  ExifContent* gps = exif->ifd[EXIF_IFD_GPS];
  facts.gpsPosition = Has(gps, kGpsLatitude) || Has(gps, kGpsLongitude);
  // A folder holding just the version tag does not count as GPS data.
  if (gps)
    for (unsigned i = 0; i < gps->count; ++i)
      if (gps->entries[i]->tag != kGpsVersionId) facts.gpsData = true;
  facts.cameraDetails =
      std::any_of(std::begin(kPictureCameraTags), std::end(kPictureCameraTags), [&](ExifTag t) { return Has(picture, t); }) ||
      std::any_of(std::begin(kExposureCameraTags), std::end(kExposureCameraTags), [&](ExifTag t) { return Has(exposure, t); });
  facts.dates = Has(exposure, kDateTimeOriginal) || Has(picture, kDateTime);
  // Frees the folders too, so every lookup must come before it.
  exif_data_unref(exif);
  return facts;
}

}  // namespace kaleidra::tools
