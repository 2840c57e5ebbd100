// The studio's definition of the conversions' table (tools/kaleidra/media/MediaConverters.h):
// there is no libvips, libsndfile or decoder of other formats in the module; the browser
// decodes what the player does not take, and the core encodes it (PictureEncode.h,
// PcmEncode.h) before the build. So each conversion here stores what the browser
// converted, turns a JPEG losslessly where that is its road, or leaves the file to the
// browser (PreparedInBrowser.h) with the words the builder would refuse it with.

#include "tools/kaleidra/media/MediaConverters.h"
#include "tools/kaleidra/media/StoredMedia.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"
#include "tools/kaleidra/media/sounds/SoundCheck.h"
#include "tools/kaleidra/media/tracks/TrackCheck.h"
#include "tools/studio/core/JpegTurn.h"
#include "tools/studio/core/PreparedInBrowser.h"

namespace kaleidra::tools {
namespace {

using studio::FindPrepared;
using studio::IsSealed;
using studio::LeaveToBrowser;

PreparedFile Begun(const std::string& path, const Bytes& bytes) {
  PreparedFile result;
  result.path = path;
  result.sizeBefore = bytes.size();
  return result;
}

PreparedFile LeftToBrowser(PreparedFile result, const std::string& refusal) {
  LeaveToBrowser(result.path, refusal);
  result.error = studio::kLeftToTheBrowser;
  return result;
}

PreparedFile PreparePictureInBrowser(const std::string& path, const Bytes& bytes, const MediaOptions& options) {
  PreparedFile result = Begun(path, bytes);
  Bytes converted;
  if (FindPrepared(path, converted)) {
    // The core's encoder had the player's converter check them as it made them.
    const std::string check = IsSealed(path, converted) ? std::string() : CheckPicture(path, converted);
    if (!check.empty()) {
      result.error = "the converted picture is refused by the player's converter: " + check;
      return result;
    }
    JpegFacts facts;
    if (ReadJpegFacts(converted, facts)) {
      result.widthAfter = facts.width;
      result.heightAfter = facts.height;
    }
    result.store(std::move(converted), "converted in the browser");
    return result;
  }
  if (PrepareStored(MediaKind::Picture, path, bytes, options, result)) return result;
  if (studio::TurnJpegUpright(path, bytes, options, result)) return result;
  // A JPEG whose header libjpeg reads is the browser's to decode: its header decided that,
  // and decoding it whole here would only find words for the browser failing too.
  const bool jpegStart = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  JpegFacts facts;
  if (jpegStart && ReadJpegFacts(bytes, facts)) return LeftToBrowser(std::move(result), std::string());
  // One whose header libjpeg cannot read is one no reader of the builder's takes (libvips
  // reads JPEGs with the same library): the player's converter says why, as in the builder.
  const std::string playerReason = CheckPicture(path, bytes);
  if (jpegStart && !playerReason.empty()) {
    result.error = playerReason;
    return result;
  }
  return LeftToBrowser(std::move(result), jpegStart || playerReason.empty()
                                              ? playerReason
                                              : playerReason + " (nor a picture in another format the builder reads)");
}

PreparedFile PrepareSoundInBrowser(const std::string& path, const Bytes& bytes) {
  PreparedFile result = Begun(path, bytes);
  Bytes converted;
  if (FindPrepared(path, converted)) {
    const std::string check = CheckSound(path, converted);
    if (!check.empty()) {
      result.error = "the converted clip is refused: " + check;
      return result;
    }
    result.store(std::move(converted), "converted in the browser to 16-bit PCM WAV");
    return result;
  }
  if (PrepareStored(MediaKind::Sound, path, bytes, {}, result)) return result;
  return LeftToBrowser(std::move(result), CheckSound(path, bytes));
}

// MPEG audio from its first byte after any ID3v2 tag (what libsndfile takes for MPEG audio
// in the builder).
bool LooksLikeMpegAudio(const Bytes& bytes) {
  std::string note;
  const Bytes stripped = StripTrackTags(bytes, note);
  const bool tagged = bytes.size() >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
  return tagged || (stripped.size() >= 2 && stripped[0] == 0xFF && (stripped[1] & 0xE0) == 0xE0);
}

PreparedFile EncodeTrackInBrowser(const std::string& path, const Bytes& bytes, const MediaOptions& options) {
  PreparedFile result = Begun(path, bytes);
  Bytes converted;
  std::string reason;
  if (FindPrepared(path, converted)) {
    PreparedFile stored;
    if (!StoreMpegTrack(path, converted, stored, reason)) {
      result.error = "the encoded track is refused: " + reason;
      return result;
    }
    result.store(std::move(stored.bytes), "encoded to MP3 in the browser (" + std::to_string(options.bitrate) + " kbit/s)");
    return result;
  }
  if (PrepareStored(MediaKind::Track, path, bytes, options, result)) return result;
  if (StoreMpegTrack(path, bytes, result, reason)) {
    if (LooksLikeMpegAudio(bytes)) return result;
    result = Begun(path, bytes);
  } else if (LooksLikeMpegAudio(bytes)) {
    result.error = reason;
    return result;
  }
  return LeftToBrowser(std::move(result), reason);
}

void NoPictureThreads(int) {}

}  // namespace

const MediaConverters& LinkedMediaConverters() {
  static const MediaConverters converters{kMediaConvertersVersion, PreparePictureInBrowser, PrepareSoundInBrowser,
                                          EncodeTrackInBrowser, NoPictureThreads};
  return converters;
}

const MediaConverters* OpenMediaConverters(std::string&) { return &LinkedMediaConverters(); }

}  // namespace kaleidra::tools
