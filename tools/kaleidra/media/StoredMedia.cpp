#include "tools/kaleidra/media/StoredMedia.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "tools/kaleidra/media/pictures/ColourProfile.h"
#include "tools/kaleidra/media/pictures/ExifFacts.h"
#include "tools/kaleidra/media/pictures/JpegMetadata.h"
#include "tools/kaleidra/media/pictures/MetadataWords.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"
#include "tools/kaleidra/media/pictures/PictureLimits.h"
#include "tools/kaleidra/media/sounds/SoundCheck.h"
#include "tools/kaleidra/media/tracks/ScratchFile.h"
#include "tools/kaleidra/media/tracks/TrackCheck.h"

namespace kaleidra::tools {
namespace {

struct HeaderErrors {
  jpeg_error_mgr manager;
  std::jmp_buf leave;
};

[[noreturn]] void LeaveHeader(j_common_ptr codec) { std::longjmp(reinterpret_cast<HeaderErrors*>(codec->err)->leave, 1); }
void KeepQuiet(j_common_ptr, int) {}

}  // namespace

// (No C++ object with a destructor lives between the jump's two ends: the profile's bytes
// are libjpeg's malloc'd block, freed on both.)
bool ReadJpegFacts(const Bytes& bytes, JpegFacts& facts) {
  jpeg_decompress_struct codec;
  HeaderErrors errors;
  codec.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveHeader;
  errors.manager.emit_message = KeepQuiet;
  jpeg_create_decompress(&codec);
  volatile bool read = false;
  JOCTET* volatile profile = nullptr;
  if (setjmp(errors.leave) == 0) {
    jpeg_mem_src(&codec, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&codec, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&codec, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&codec, TRUE) == JPEG_HEADER_OK) {
      facts.width = static_cast<int>(codec.image_width);
      facts.height = static_cast<int>(codec.image_height);
      facts.channels = codec.num_components;
      for (jpeg_saved_marker_ptr marker = codec.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
          continue;
        if (facts.exifSegments++ == 0) facts.exif = ReadExifFacts(marker->data, marker->data_length);
      }
      JOCTET* data = nullptr;
      unsigned int length = 0;
      if (jpeg_read_icc_profile(&codec, &data, &length) && data) {
        profile = data;
        facts.profileRead = true;
        facts.profile = ReadColourProfile(data, length, facts.channels).meaning;
      }
      read = true;
    }
  }
  std::free(profile);
  jpeg_destroy_decompress(&codec);
  return read;
}

namespace {

bool StoredPicture(const std::string& path, const Bytes& bytes, const MediaOptions& options, PreparedFile& result) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  JpegFacts facts;
  if (!ReadJpegFacts(bytes, facts)) return false;
  // Which of several EXIF segments a reader believes is its own affair: such a picture,
  // and one asking for a turn, is the conversions'.
  if (facts.exifSegments > 1 || !facts.exif.upright) return false;
  // Scaled down (this also leaves them pictures declaring more than the builder reads,
  // which the conversions refuse), or converted to colour the player shows.
  if (Exceeds(options, facts.width, facts.height)) return false;
  if (facts.channels != 1 && facts.channels != 3) return false;
  if (facts.profileRead && facts.profile == ProfileMeaning::Other) return false;

  Bytes stored;
  std::string note;
  if (options.keepMetadata) {
    stored = bytes;
  } else {
    // The metadata comes out first, so that the player's converter checks the bytes that
    // will be stored. Segments that cannot be walked are the conversions' to decode.
    unsigned removed = 0;
    std::string walkProblem;
    if (!RemoveJpegMetadata(bytes, stored, removed, walkProblem)) return false;
    note = MetadataNote(removed, facts.exif, facts.profileRead ? facts.profile : ProfileMeaning::Unreadable);
  }
  // The player's converter names what it refuses; the conversions re-encode it or say so.
  if (!CheckPicture(path, stored).empty()) return false;
  result.path = path;
  result.sizeBefore = bytes.size();
  result.widthBefore = result.widthAfter = facts.width;
  result.heightBefore = result.heightAfter = facts.height;
  result.store(std::move(stored), "stored" + note);
  return true;
}

bool StoredSound(const std::string& path, const Bytes& bytes, PreparedFile& result) {
  // The chunk walk with a clip's rate and length bounds, then the formats PlaySoundA plays.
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
  const Bytes stripped = StripTrackTags(bytes, note);
  if (stripped.size() < 4 || stripped[0] != 0xFF || (stripped[1] & 0xE0) != 0xE0) return false;
  std::string reason;
  return StoreMpegTrack(path, bytes, result, reason);
}

}  // namespace

bool StoreMpegTrack(const std::string& path, const Bytes& bytes, PreparedFile& result, std::string& reason) {
  // The check reads what is stored: a frame cut short before a trailing tag is no frame
  // once the tag is gone.
  std::string note;
  Bytes stripped = StripTrackTags(bytes, note);
  reason = CheckThroughScratchFile(stripped, CheckTrackFile);
  if (!reason.empty()) return false;
  result.path = path;
  result.sizeBefore = bytes.size();
  result.store(std::move(stripped), note.empty() ? "stored" : "stored, " + note);
  return true;
}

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
