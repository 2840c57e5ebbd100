#include "tools/kaleidra/media/AudioSource.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "tools/kaleidra/common/StderrCapture.h"

#include "sound/WaveChunks.h"

namespace kaleidra::tools {

// libsndfile's virtual I/O over the source's image: a header of its own, when it has
// one, followed by a span of the bytes.
struct AudioSourceIo {
  static sf_count_t length(void* self) {
    auto* source = static_cast<AudioSource*>(self);
    return static_cast<sf_count_t>(source->header_.size() + source->bodySize_);
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto* source = static_cast<AudioSource*>(self);
    const sf_count_t size = length(self);
    sf_count_t at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? source->position_ + offset : size + offset;
    source->position_ = std::clamp<sf_count_t>(at, 0, size);
    return source->position_;
  }
  static sf_count_t read(void* out, sf_count_t count, void* self) {
    auto* source = static_cast<AudioSource*>(self);
    const sf_count_t available = length(self) - source->position_;
    size_t wanted = static_cast<size_t>(std::clamp<sf_count_t>(count, 0, available));
    const size_t taken = wanted;
    auto* to = static_cast<uint8_t*>(out);
    size_t at = static_cast<size_t>(source->position_);
    const size_t headerSize = source->header_.size();
    if (at < headerSize && wanted > 0) {
      const size_t part = std::min(wanted, headerSize - at);
      std::memcpy(to, source->header_.data() + at, part);
      to += part;
      at += part;
      wanted -= part;
    }
    // An empty image has no bytes to copy from (its data pointer may be null).
    if (wanted > 0) std::memcpy(to, source->body_ + (at - headerSize), wanted);
    source->position_ += static_cast<sf_count_t>(taken);
    return static_cast<sf_count_t>(taken);
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* self) { return static_cast<AudioSource*>(self)->position_; }
};

namespace {

std::string Describe(int format) {
  const int major = format & SF_FORMAT_TYPEMASK, subtype = format & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_OGG) return subtype == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
  if (major == SF_FORMAT_FLAC) return "FLAC";
  if (major == SF_FORMAT_MPEG) return "MPEG audio";
  std::string container;
  switch (major) {
    case SF_FORMAT_WAV: container = "WAV"; break;
    case SF_FORMAT_WAVEX: container = "WAV"; break;
    case SF_FORMAT_RF64: container = "RF64 WAV"; break;
    case SF_FORMAT_W64: container = "Wave64"; break;
    case SF_FORMAT_AIFF: container = "AIFF"; break;
    case SF_FORMAT_CAF: container = "CAF"; break;
    case SF_FORMAT_AU: container = "AU"; break;
    default: {
      SF_FORMAT_INFO info{};
      info.format = major;
      container = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name ? info.name : "sound";
    }
  }
  const char* encoding = nullptr;
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: encoding = "8-bit"; break;
    case SF_FORMAT_PCM_16: encoding = "16-bit"; break;
    case SF_FORMAT_PCM_24: encoding = "24-bit"; break;
    case SF_FORMAT_PCM_32: encoding = "32-bit"; break;
    case SF_FORMAT_FLOAT: encoding = "32-bit float"; break;
    case SF_FORMAT_DOUBLE: encoding = "64-bit float"; break;
    case SF_FORMAT_ULAW: encoding = "\u00B5-law"; break;
    case SF_FORMAT_ALAW: encoding = "A-law"; break;
    case SF_FORMAT_IMA_ADPCM: encoding = "IMA ADPCM"; break;
    case SF_FORMAT_MS_ADPCM: encoding = "MS ADPCM"; break;
    case SF_FORMAT_GSM610: encoding = "GSM 6.10"; break;
    default: break;
  }
  return encoding ? std::string(encoding) + " " + container : container;
}

// Where each channel of a stream without a channel map sits, by channel count: the WAV
// and FLAC order (front left, front right, centre, low frequency, back left, back right,
// sides), or the Vorbis order that Ogg streams use (centre between the fronts, low
// frequency last).
std::vector<int> DefaultLayout(int channels, bool vorbisOrder) {
  enum { FL = SF_CHANNEL_MAP_FRONT_LEFT, FR = SF_CHANNEL_MAP_FRONT_RIGHT, FC = SF_CHANNEL_MAP_FRONT_CENTER,
         LFE = SF_CHANNEL_MAP_LFE, BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
         BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT };
  if (vorbisOrder) {
    switch (channels) {
      case 3: return {FL, FC, FR};
      case 4: return {FL, FR, BL, BR};
      case 5: return {FL, FC, FR, BL, BR};
      case 6: return {FL, FC, FR, BL, BR, LFE};
      case 7: return {FL, FC, FR, SL, SR, BC, LFE};
      case 8: return {FL, FC, FR, SL, SR, BL, BR, LFE};
      default: break;
    }
  } else {
    switch (channels) {
      case 3: return {FL, FR, FC};
      case 4: return {FL, FR, BL, BR};
      case 5: return {FL, FR, FC, BL, BR};
      case 6: return {FL, FR, FC, LFE, BL, BR};
      case 7: return {FL, FR, FC, LFE, BC, SL, SR};
      case 8: return {FL, FR, FC, LFE, BL, BR, SL, SR};
      default: break;
    }
  }
  return std::vector<int>(static_cast<size_t>(channels), SF_CHANNEL_MAP_INVALID);
}

// Bytes that libsndfile may hand to libmpg123: an ID3v2 tag or an MPEG audio frame sync
// near the start, and none of the containers libsndfile reads on its own.
bool MayBeMpeg(const Bytes& bytes) {
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "ID3", 3) == 0) return true;
  for (const char* magic : {"RIFF", "RIFX", "RF64", "FORM", "fLaC", "OggS", "caff", ".snd", "riff"})
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0) return false;
  const size_t scan = std::min<size_t>(bytes.size(), 64 * 1024);
  for (size_t i = 0; i + 1 < scan; ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) return true;
  return false;
}

}  // namespace

AudioSource::AudioSource(const Bytes& bytes) : body_(bytes.data()), bodySize_(bytes.size()) {
  static SF_VIRTUAL_IO io = {AudioSourceIo::length, AudioSourceIo::seek, AudioSourceIo::read, AudioSourceIo::write,
                             AudioSourceIo::tell};
  // A WAV reaches libsndfile only after our own walk has checked its chunks, and then
  // as its format and samples alone: libsndfile's parsers of the other chunks (lists,
  // cue points, loops) are left out, some of which loop forever on a bad size.
  // RF64 too: libsndfile's RF64 reader parses the same lists (and loops on the same bad
  // sizes); as its format and samples alone it is an ordinary RIFF WAV.
  const WaveChunks wave = ReadWaveChunks(bytes.data(), bytes.size(), true);
  if (wave.problem != WaveProblem::NotRiffWave) {
    if (!wave.ok()) {
      error_ = DescribeWaveProblem(wave.problem);
      return;
    }
    header_ = SoundOnlyHeader(bytes.data(), wave);
    body_ = bytes.data() + wave.data.offset;
    bodySize_ = wave.data.size;
  }
  SF_INFO info{};
  // libsndfile keeps the error of a failed open in one place for the whole process: it
  // is read under the same lock as the open, before another file's open replaces it.
  static std::mutex openMutex;
  auto open = [&] {
    std::lock_guard<std::mutex> lock(openMutex);
    file_ = sf_open_virtual(&io, SFM_READ, &info, this);
    if (!file_) error_ = sf_strerror(nullptr);
    // Said of bytes in memory, where no file is opened, this means that libsndfile's MPEG
    // reader found no stream it decodes.
    if (!file_ && error_.compare(0, 19, "File does not exist") == 0) error_ = "not audio in a format it reads";
  };
  if (MayBeMpeg(bytes))
    noteLibraryLines(CaptureStderr(open));
  else
    open();
  if (!file_) {
    if (!libraryNote_.empty()) error_ += " (libmpg123: " + libraryNote_ + ")";
    return;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    error_ = "no channels or no sample rate";
    sf_close(file_);
    file_ = nullptr;
    return;
  }
  rate_ = info.samplerate;
  // libsndfile says SF_COUNT_MAX for a stream that does not declare its length.
  frames_ = info.frames > 0 && info.frames != SF_COUNT_MAX ? info.frames : 0;
  sourceChannels_ = info.channels;
  channels_ = std::min(info.channels, 2);
  mpeg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  description_ = Describe(info.format);
  if (sourceChannels_ > 2) chooseMix(info.format);
}

// libmpg123's lines ("[src/libmpg123/layer3.c:...] error: big_values too large!",
// "Note: Trying to resync..."): the first error is kept, without the source place, for a
// failure's message; the rest is left out, as the builder's own checks report damage.
void AudioSource::noteLibraryLines(const std::string& lines) {
  size_t start = 0;
  while (libraryNote_.empty() && start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 1, "[") == 0 && line.find("] ") != std::string::npos) line.erase(0, line.find("] ") + 2);
    if (line.compare(0, 6, "Note: ") == 0 || line.empty()) continue;
    libraryNote_ = line;
  }
}

AudioSource::~AudioSource() {
  if (file_) sf_close(file_);
}

// The usual stereo downmix: fronts to their side, centre and rear centre to both at -3 dB,
// rears and sides to their side at -3 dB, low frequency left out; each side's gains then
// scaled to sum to one, so a full-scale source cannot clip.
void AudioSource::chooseMix(int format) {
  std::vector<int> map(static_cast<size_t>(sourceChannels_), SF_CHANNEL_MAP_INVALID);
  if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
    map = DefaultLayout(sourceChannels_, (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG);
  constexpr float kHalfPower = 0.70710678f;
  left_.assign(map.size(), 0.0f);
  right_.assign(map.size(), 0.0f);
  for (size_t i = 0; i < map.size(); ++i) {
    switch (map[i]) {
      case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: left_[i] = 1; break;
      case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: right_[i] = 1; break;
      case SF_CHANNEL_MAP_LFE: break;
      case SF_CHANNEL_MAP_REAR_LEFT: case SF_CHANNEL_MAP_SIDE_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      case SF_CHANNEL_MAP_TOP_FRONT_LEFT: case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        left_[i] = kHalfPower;
        break;
      case SF_CHANNEL_MAP_REAR_RIGHT: case SF_CHANNEL_MAP_SIDE_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        right_[i] = kHalfPower;
        break;
      default:  // centres, mono and channels of unknown place: both sides
        left_[i] = right_[i] = kHalfPower;
    }
  }
  float leftSum = 0, rightSum = 0;
  for (size_t i = 0; i < map.size(); ++i) {
    leftSum += left_[i];
    rightSum += right_[i];
  }
  for (size_t i = 0; i < map.size(); ++i) {
    if (leftSum > 0) left_[i] /= leftSum;
    if (rightSum > 0) right_[i] /= rightSum;
  }
}

size_t AudioSource::read(int16_t* out, size_t frames) {
  if (!file_ || failed_) return 0;
  block_.resize(frames * static_cast<size_t>(sourceChannels_));
  sf_count_t got = 0;
  auto readBlock = [&] { got = sf_readf_float(file_, block_.data(), static_cast<sf_count_t>(frames)); };
  if (mpeg_)
    noteLibraryLines(CaptureStderr(readBlock));
  else
    readBlock();
  if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
    failed_ = true;
    error_ = sf_strerror(file_);
    if (!libraryNote_.empty()) error_ += " (libmpg123: " + libraryNote_ + ")";
    return 0;
  }
  // Full scale is 32768 so that 16-bit sources come back exactly as they were;
  // floating-point sources beyond full scale are clipped, as a 16-bit sample must be.
  // A NaN has no level at all: it becomes silence.
  auto sample = [](float value) {
    if (std::isnan(value)) return int16_t{0};
    const float scaled = std::nearbyint(value * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
  };
  const size_t count = static_cast<size_t>(got);
  const size_t in = static_cast<size_t>(sourceChannels_);
  if (sourceChannels_ <= 2) {
    for (size_t i = 0; i < count * in; ++i) out[i] = sample(block_[i]);
  } else {
    for (size_t f = 0; f < count; ++f) {
      float left = 0, right = 0;
      for (size_t c = 0; c < in; ++c) {
        left += left_[c] * block_[f * in + c];
        right += right_[c] * block_[f * in + c];
      }
      out[2 * f] = sample(left);
      out[2 * f + 1] = sample(right);
    }
  }
  return count;
}

bool ReadAllSamples(AudioSource& source, std::vector<int16_t>& samples, std::string& why, uint64_t mostFrames) {
  constexpr size_t kBlockFrames = 16384;
  const size_t channels = static_cast<size_t>(source.channels());
  std::vector<int16_t> block(kBlockFrames * channels);
  samples.clear();
  for (uint64_t frames = 0; frames < mostFrames;) {
    const size_t got = source.read(block.data(), static_cast<size_t>(std::min<uint64_t>(kBlockFrames, mostFrames - frames)));
    if (got == 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    frames += got;
  }
  if (source.failed()) {
    why = source.error();
    return false;
  }
  return true;
}

}  // namespace kaleidra::tools
