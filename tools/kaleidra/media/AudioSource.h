#pragma once
// Reads sound in any format libsndfile knows (WAV of every encoding, FLAC, Ogg Vorbis,
// Opus, AIFF, ...) from memory as 16-bit samples, mono or stereo: more channels are
// mixed down to stereo.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kaleidra/media/PreparedFile.h"

typedef struct sf_private_tag SNDFILE;

namespace kaleidra::tools {

class AudioSource {
 public:
  // Reads from `bytes`, which must outlive the source.
  explicit AudioSource(const Bytes& bytes);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // False when libsndfile cannot read the bytes; error() says why.
  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

  int rate() const { return rate_; }
  // The frames the file's header declares, before any is read (0 when it declares none,
  // as a FLAC stream may): a length to refuse early, not a promise.
  int64_t frames() const { return frames_; }
  int channels() const { return channels_; }              // 1 or 2, as read() gives them
  int sourceChannels() const { return sourceChannels_; }
  bool isMpeg() const { return mpeg_; }                    // an MPEG audio stream (MP1/MP2/MP3)
  // "FLAC", "Ogg Vorbis", "24-bit WAV", "32-bit float WAV", ...
  const std::string& description() const { return description_; }

  // Up to `frames` frames of interleaved 16-bit samples (channels() per frame); the
  // number read, 0 at the end. False in `failed` after a read error.
  size_t read(int16_t* out, size_t frames);
  bool failed() const { return failed_; }

 private:
  void chooseMix(int format);
  void noteLibraryLines(const std::string& lines);

  // What libsndfile reads: `header_`, then `bodySize_` bytes at `body_`.
  Bytes header_;
  const uint8_t* body_;
  size_t bodySize_;
  int64_t position_ = 0;
  SNDFILE* file_ = nullptr;
  std::string error_, description_;
  std::string libraryNote_;  // libmpg123's first error line on this file
  int rate_ = 0, channels_ = 0, sourceChannels_ = 0;
  int64_t frames_ = 0;
  bool mpeg_ = false, failed_ = false;
  // Gains of each source channel into left and right (source channels > 2 only).
  std::vector<float> left_, right_;
  std::vector<float> block_;

  friend struct AudioSourceIo;
};

// The whole sound as 16-bit samples, or its first `mostFrames` frames; false (with
// `why`) when it cannot be read.
bool ReadAllSamples(AudioSource& source, std::vector<int16_t>& samples, std::string& why,
                    uint64_t mostFrames = UINT64_MAX);

}  // namespace kaleidra::tools
