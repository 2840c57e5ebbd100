#include "sound/sdl/ClipStream.h"

#include <algorithm>

#include "sound/ClipRules.h"
#include "sound/WaveChunks.h"
#include "sound/sdl/AudioMixer.h"

namespace kaleidra {

namespace {

constexpr size_t kMixerFrameBytes = AudioMixer::kChannels * sizeof(int16_t);

// The clip's length in frames at the mixer's rate, from `frames` at its own rate.
uint64_t AtMixerRate(uint64_t frames, uint32_t rate) {
  return (frames * AudioMixer::kRate + rate - 1) / rate;
}

bool TooLong(uint64_t frames, uint32_t rate) { return frames > uint64_t{kLongestClipSeconds} * rate; }

}  // namespace

ClipStream::~ClipStream() {
  if (stream_) SDL_FreeAudioStream(stream_);
  if (decoded_) SDL_FreeWAV(decoded_);
}

bool ClipStream::open(const uint8_t* wav, uint32_t length) {
  const WaveChunks wave = ReadWaveChunks(wav, length);
  // SDL's converter takes up to eight channels.
  if (!wave.ok() || wave.rate < kLowestClipRate || wave.rate > kHighestClipRate || wave.channels == 0 ||
      wave.channels > 8)
    return false;
  rate_ = wave.rate;

  SDL_AudioFormat format;
  int channels = wave.channels;
  const bool plainPcm = !wave.bigEndian && wave.encoding == kWaveFormatPcm &&
                        (wave.bitsPerSample == 8 || wave.bitsPerSample == 16) &&
                        wave.blockAlign == wave.channels * wave.bitsPerSample / 8;
  if (plainPcm) {
    // The header alone tells the length of uncompressed samples.
    if (TooLong(wave.pcmFrames(), rate_)) return false;
    format = wave.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    frameBytes_ = wave.blockAlign;
    source_ = wav + wave.data.offset;
    sourceBytes_ = wave.pcmFrames() * frameBytes_;
  } else {
    // Compressed, 24-bit, float, a-law, ...: the header's byte rate bounds the length
    // before SDL decodes, the decoded samples bound it exactly. SDL reads the format
    // and the samples alone.
    if (wave.byteRate == 0 || wave.data.size / wave.byteRate > kLongestClipSeconds) return false;
    std::vector<uint8_t> image = SoundOnlyHeader(wav, wave);
    image.insert(image.end(), wav + wave.data.offset, wav + wave.data.offset + wave.data.size);
    SDL_RWops* reader = SDL_RWFromConstMem(image.data(), static_cast<int>(std::min<size_t>(image.size(), INT32_MAX)));
    if (!reader) return false;
    SDL_AudioSpec decodedFormat{};
    Uint32 bytes = 0;
    if (!SDL_LoadWAV_RW(reader, 1, &decodedFormat, &decoded_, &bytes)) return false;
    frameBytes_ = static_cast<size_t>(decodedFormat.channels) * SDL_AUDIO_BITSIZE(decodedFormat.format) / 8;
    if (frameBytes_ == 0 || decodedFormat.freq != static_cast<int>(rate_) || TooLong(bytes / frameBytes_, rate_)) return false;
    format = decodedFormat.format;
    channels = decodedFormat.channels;
    source_ = decoded_;
    sourceBytes_ = bytes / frameBytes_ * frameBytes_;
  }
  convertedFrames_ = AtMixerRate(sourceBytes_ / frameBytes_, rate_);
  stream_ = SDL_NewAudioStream(format, static_cast<Uint8>(channels), static_cast<int>(rate_), AUDIO_S16SYS,
                               AudioMixer::kChannels, AudioMixer::kRate);
  if (!stream_) return false;
  // The mixer asks for 1024 frames at a time; a larger request grows this once.
  piece_.resize(4096 * AudioMixer::kChannels);
  return true;
}

void ClipStream::feed(size_t bytes) {
  for (;;) {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (flushed_ || available < 0 || static_cast<size_t>(available) >= bytes) return;
    if (fed_ == sourceBytes_) {
      SDL_AudioStreamFlush(stream_);
      flushed_ = true;
      return;
    }
    // About what the missing output needs at the clip's rate, and a frame more: the
    // converter holds back a few frames of every piece for the next.
    const uint64_t missingFrames = (bytes - static_cast<size_t>(available)) / kMixerFrameBytes;
    const uint64_t pieceFrames = missingFrames * rate_ / AudioMixer::kRate + 1;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(pieceFrames * frameBytes_, sourceBytes_ - fed_));
    if (SDL_AudioStreamPut(stream_, source_ + fed_, static_cast<int>(piece)) != 0) {
      fed_ = sourceBytes_;  // the rest is lost; what was converted still plays
      continue;
    }
    fed_ += piece;
  }
}

uint32_t ClipStream::mixInto(int32_t* sum, uint32_t frames) {
  const size_t wanted = static_cast<size_t>(frames) * kMixerFrameBytes;
  if (piece_.size() * sizeof(int16_t) < wanted) piece_.resize(wanted / sizeof(int16_t));
  feed(wanted);
  const int got = SDL_AudioStreamGet(stream_, piece_.data(), static_cast<int>(wanted));
  if (got <= 0) return 0;
  const size_t samples = static_cast<size_t>(got) / sizeof(int16_t);
  for (size_t i = 0; i < samples; ++i) sum[i] += piece_[i];
  return static_cast<uint32_t>(static_cast<size_t>(got) / kMixerFrameBytes);
}

}  // namespace kaleidra
