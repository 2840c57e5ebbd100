#include "sound/sdl/ClipPlayer.h"

#include <SDL.h>

#include <algorithm>

namespace kaleidra {

namespace {

// The clip converted to the mixer's format; empty when SDL cannot read or convert it.
std::vector<int16_t> Convert(const uint8_t* wav, uint32_t length) {
  std::vector<int16_t> out;
  SDL_RWops* source = SDL_RWFromConstMem(wav, static_cast<int>(length));
  if (!source) return out;
  SDL_AudioSpec format{};
  Uint8* buffer = nullptr;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV_RW(source, 1, &format, &buffer, &bytes)) return out;
  SDL_AudioStream* stream = SDL_NewAudioStream(format.format, format.channels, format.freq, AUDIO_S16SYS,
                                               AudioMixer::kChannels, AudioMixer::kRate);
  if (stream && SDL_AudioStreamPut(stream, buffer, static_cast<int>(bytes)) == 0 &&
      SDL_AudioStreamFlush(stream) == 0) {
    out.resize(static_cast<size_t>(SDL_AudioStreamAvailable(stream)) / sizeof(int16_t));
    int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * sizeof(int16_t)));
    out.resize(got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) : 0);
  }
  if (stream) SDL_FreeAudioStream(stream);
  SDL_FreeWAV(buffer);
  return out;
}

}  // namespace

ClipPlayer::ClipPlayer(AudioMixer& mixer) : mixer_(mixer) { mixer_.add(this); }

ClipPlayer::~ClipPlayer() { mixer_.remove(this); }

bool ClipPlayer::play(const uint8_t* wav, uint32_t length) {
  if (sounding_.load() || !mixer_.isOpen()) return false;
  std::vector<int16_t> samples = Convert(wav, length);
  if (samples.empty()) return false;
  // The audio thread reads the clip only while `sounding_` is set, which it is not now.
  samples_ = std::move(samples);
  next_ = 0;
  sounding_.store(true);
  return true;
}

void ClipPlayer::purge() {
  mixer_.remove(this);  // waits for a mix in progress
  sounding_.store(false);
  mixer_.add(this);
}

void ClipPlayer::mixInto(int32_t* sum, uint32_t frames) {
  if (!sounding_.load()) return;
  const size_t wanted = static_cast<size_t>(frames) * AudioMixer::kChannels;
  const size_t count = std::min(wanted, samples_.size() - next_);
  for (size_t i = 0; i < count; ++i) sum[i] += samples_[next_ + i];
  next_ += count;
  if (next_ >= samples_.size()) sounding_.store(false);
}

}  // namespace kaleidra
