#include "tools/kaleidra/StoredMedia.h"

#include <libexif/exif-data.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "tools/kaleidra/MediaChecks.h"

namespace kaleidra::tools {
namespace {

// Upright unless an orientation tag in any of the EXIF segment's folders says otherwise
// (or cannot be read as a number): the orientation libvips would turn the picture by.
bool ExifUpright(const uint8_t* segment, unsigned length) {
  ExifData* exif = exif_data_new();
  if (!exif) return false;
  // As read, not completed with the tags the standard asks for.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, segment, length);
  bool upright = true;
  for (ExifContent* folder : exif->ifd) {
    ExifEntry* entry = folder ? exif_content_get_entry(folder, EXIF_TAG_ORIENTATION) : nullptr;
    if (!entry) continue;
    if (entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 ||
        exif_get_short(entry->data, exif_data_get_byte_order(exif)) != 1)
      upright = false;
  }
  exif_data_unref(exif);
  return upright;
}

struct HeaderErrors {
  jpeg_error_mgr manager;
  std::jmp_buf leave;
};

[[noreturn]] void LeaveHeader(j_common_ptr codec) { std::longjmp(reinterpret_cast<HeaderErrors*>(codec->err)->leave, 1); }
void KeepQuiet(j_common_ptr, int) {}

// The JPEG's size from its header; true when it has it and is upright. (No C++ object
// lives between the jump's two ends.)
bool UprightJpegSize(const Bytes& bytes, int& width, int& height) {
  jpeg_decompress_struct codec;
  HeaderErrors errors;
  codec.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveHeader;
  errors.manager.emit_message = KeepQuiet;
  jpeg_create_decompress(&codec);
  volatile bool upright = false;
  if (setjmp(errors.leave) == 0) {
    jpeg_mem_src(&codec, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&codec, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&codec, TRUE) == JPEG_HEADER_OK) {
      width = static_cast<int>(codec.image_width);
      height = static_cast<int>(codec.image_height);
      int exifSegments = 0;
      bool exifUpright = true;
      for (jpeg_saved_marker_ptr marker = codec.marker_list; marker; marker = marker->next) {
        if (marker->data_length < 6 || std::memcmp(marker->data, "Exif\0\0", 6) != 0) continue;
        ++exifSegments;
        exifUpright = exifUpright && ExifUpright(marker->data, marker->data_length);
      }
      // Which of several EXIF segments a reader believes is its own affair.
      upright = exifSegments <= 1 && exifUpright;
    }
  }
  jpeg_destroy_decompress(&codec);
  return upright;
}

bool StoredPicture(const std::string& path, const Bytes& bytes, const MediaOptions& options, PreparedFile& result) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  int width = 0, height = 0;
  if (!UprightJpegSize(bytes, width, height)) return false;
  if (options.fitWidth > 0 && (width > options.fitWidth || height > options.fitHeight)) return false;
  // Also refuses what is over the converter's size limit.
  if (!CheckPicture(path, bytes).empty()) return false;
  result.path = path;
  result.sizeBefore = bytes.size();
  result.widthBefore = result.widthAfter = width;
  result.heightBefore = result.heightAfter = height;
  result.store(bytes, "stored");
  return true;
}

bool StoredSound(const std::string& path, const Bytes& bytes, PreparedFile& result) {
  if (!CheckSound(path, bytes).empty() || !IsPlainPcmWav(bytes)) return false;
  result.path = path;
  result.sizeBefore = bytes.size();
  result.store(bytes, "stored");
  return true;
}

// No format libsndfile reads other than MPEG audio begins with a frame sync, so such a
// file is the player's own format.
bool StoredTrack(const std::string& path, const Bytes& bytes, PreparedFile& result) {
  std::string note;
  Bytes stripped = StripTrackTags(bytes, note);
  if (stripped.size() < 4 || stripped[0] != 0xFF || (stripped[1] & 0xE0) != 0xE0) return false;
  if (!CheckTrack(path, bytes).empty()) return false;
  result.path = path;
  result.sizeBefore = bytes.size();
  result.store(std::move(stripped), note.empty() ? "stored" : "stored, " + note);
  return true;
}

}  // namespace

bool PrepareStored(MediaKind kind, const std::string& path, const Bytes& bytes, const MediaOptions& options,
                   PreparedFile& result) {
  switch (kind) {
    case MediaKind::Picture:
      return StoredPicture(path, bytes, options, result);
    case MediaKind::Sound:
      return StoredSound(path, bytes, result);
    case MediaKind::Track:
      return StoredTrack(path, bytes, result);
    case MediaKind::Music:
      break;
  }
  return false;
}

}  // namespace kaleidra::tools
