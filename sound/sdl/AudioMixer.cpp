/*
 * Each device callback zeroes a 32-bit sum, has the registered sources add to it in turn, and
 * clamps the result into SDL's buffer. With no sources the sum stays zero, which is silence. The
 * source list is independent of the device, so sources can be registered before it opens and stay
 * registered after it closes.
 */
#include "sound/sdl/AudioMixer.h"

#include <algorithm>

namespace kaleidra {

bool AudioMixer::open() {
  if (device_ != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = 1024;
  want.callback = Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // The exact format: SDL converts for the hardware, our sources never resample twice.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return false;
  // SDL opens a device paused; without this call the callback would not run.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioMixer::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void AudioMixer::add(MixerSource* source) {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  sources_.push_back(source);
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void AudioMixer::remove(MixerSource* source) {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  // Takes out every entry of the source, even one added twice; an unknown source changes nothing.
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void AudioMixer::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioMixer*>(self)->mix(reinterpret_cast<int16_t*>(stream),
                                      static_cast<uint32_t>(bytes) / (2 * kChannels));
}

void AudioMixer::mix(int16_t* out, uint32_t frames) {
  sum_.assign(static_cast<size_t>(frames) * kChannels, 0);
  for (MixerSource* source : sources_) source->mixInto(sum_.data(), frames);
  // Clamped only once everything is added: 30000 + 10000 - 15000 gives 25000, where clipping after
  // each source would give 17767.
  for (size_t i = 0; i < sum_.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(sum_[i], -32768, 32767));
}

}  // namespace kaleidra
