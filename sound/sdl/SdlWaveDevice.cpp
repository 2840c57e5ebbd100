/*
 * Plays one track of 16-bit PCM at a time through the mixer, behind calls modelled on winmm's wave
 * output. write copies a buffer's samples, converted if necessary, into one sample queue and notes
 * the running total at which that buffer ends. mixInto consumes the queue on the audio thread and
 * calls back for the buffers whose end has been reached. A buffer is prepared before it is
 * written, and close is refused until the queue has played out or been reset. The lock is never
 * held during a callback; a delivery flag makes reset and close wait for callbacks under way.
 */
#include "sound/sdl/SdlWaveDevice.h"

#include <algorithm>

namespace kaleidra {

SdlWaveDevice::SdlWaveDevice(AudioMixer& mixer) : mixer_(mixer) { mixer_.add(this); }

SdlWaveDevice::~SdlWaveDevice() {
  // Comes first so that the audio thread is out of mixInto before the members go.
  mixer_.remove(this);
  if (convert_) SDL_FreeAudioStream(convert_);
}

WaveResult SdlWaveDevice::open(WaveHandle* device, const WaveFormat& format, WaveCallback callback,
                               uintptr_t instance) {
  *device = 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (!mixer_.isOpen()) return kWaveBadDevice;
  if (open_ != 0) return kWaveAllocated;  // one track at a time
  if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels < 1 || format.nChannels > 2)
    return kWaveBadFormat;
  if (convert_) SDL_FreeAudioStream(convert_);
  convert_ = nullptr;
  // A track already at 44.1 kHz stereo gets no converter, and write then copies its samples
  // unchanged.
  if (format.nChannels != AudioMixer::kChannels || format.nSamplesPerSec != AudioMixer::kRate) {
    convert_ = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(format.nChannels),
                                  static_cast<int>(format.nSamplesPerSec), AUDIO_S16SYS, AudioMixer::kChannels,
                                  AudioMixer::kRate);
    if (!convert_) return kWaveBadFormat;
  }
  open_ = ++nextHandle_;
  callback_ = callback;
  instance_ = instance;
  samples_.clear();
  // Both count single 16-bit samples at the mixer's rate, two to a stereo frame.
  produced_ = played_ = 0;
  *device = open_;
  return kWaveOk;
}

WaveResult SdlWaveDevice::prepare(WaveHandle device, WaveHeader* header) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!valid(device)) return kWaveBadHandle;
  header->dwFlags = (header->dwFlags | kWaveHeaderPrepared) & ~kWaveHeaderDone;
  return kWaveOk;
}

WaveResult SdlWaveDevice::unprepare(WaveHandle device, WaveHeader* header) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!valid(device)) return kWaveBadHandle;
  if (header->dwFlags & kWaveHeaderInQueue) return kWaveStillPlaying;
  header->dwFlags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

WaveResult SdlWaveDevice::write(WaveHandle device, WaveHeader* header) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!valid(device)) return kWaveBadHandle;
  if (!(header->dwFlags & kWaveHeaderPrepared)) return kWaveUnprepared;
  header->dwFlags = (header->dwFlags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  const auto* data = reinterpret_cast<const int16_t*>(header->lpData);
  const size_t count = header->dwBufferLength / sizeof(int16_t);
  if (!convert_) {
    samples_.insert(samples_.end(), data, data + count);
    produced_ += count;
  } else if (SDL_AudioStreamPut(convert_, data, static_cast<int>(count * sizeof(int16_t))) == 0) {
    std::vector<int16_t> out(static_cast<size_t>(SDL_AudioStreamAvailable(convert_)) / sizeof(int16_t));
    int got = out.empty() ? 0 : SDL_AudioStreamGet(convert_, out.data(), static_cast<int>(out.size() * 2));
    if (got > 0) {
      samples_.insert(samples_.end(), out.begin(), out.begin() + got / 2);
      produced_ += static_cast<uint64_t>(got) / 2;
    }
  }
  // Queued even if the conversion failed or gave nothing: the buffer then ends where the one
  // before it does and still comes back, so a caller waiting for it is not left hanging.
  queue_.push_back(Queued{header, produced_});
  return kWaveOk;
}

WaveResult SdlWaveDevice::reset(WaveHandle device) {
  std::vector<WaveHeader*> cut;
  WaveCallback callback;
  uintptr_t instance;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!valid(device)) return kWaveBadHandle;
    for (const Queued& queued : queue_) {
      queued.header->dwFlags = (queued.header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
      cut.push_back(queued.header);
    }
    queue_.clear();
    samples_.clear();
    // The dropped samples count as played. With 2048 played of 4000, a later buffer of 2000 ends
    // at 6000; left at 2048, the count would reach only 4048 and that buffer would not come back.
    played_ = produced_;
    // Otherwise the remains of the cut sound would lead into the next buffer.
    if (convert_) SDL_AudioStreamClear(convert_);
    // Buffers that played just now may still be on their way back on the audio thread.
    delivered_.wait(hold, [this] { return !delivering_; });
    callback = callback_;
    instance = instance_;
  }
  // Handed back on the caller's thread, as winmm's reset hands its buffers back before it
  // returns.
  if (callback)
    for (WaveHeader* header : cut) callback(device, kWomDone, instance, reinterpret_cast<uintptr_t>(header), 0);
  return kWaveOk;
}

WaveResult SdlWaveDevice::close(WaveHandle device) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!valid(device)) return kWaveBadHandle;
  // Only buffers not yet played out refuse the close; those already being called back have left
  // the queue and are waited for below.
  if (!queue_.empty()) return kWaveStillPlaying;
  // The callback is never called after the close: a delivery under way ends first.
  delivered_.wait(hold, [this] { return !delivering_; });
  open_ = 0;
  callback_ = nullptr;
  return kWaveOk;
}

void SdlWaveDevice::mixInto(int32_t* sum, uint32_t frames) {
  std::vector<WaveHeader*> done;
  WaveCallback callback;
  WaveHandle device;
  uintptr_t instance;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t count = std::min(samples_.size(), static_cast<size_t>(frames) * AudioMixer::kChannels);
    for (size_t i = 0; i < count; ++i) sum[i] += samples_[i];
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(count));
    played_ += count;
    // Stereo buffers of 1000 frames end at 2000 and 4000. A block of 1024 frames plays 2048
    // samples and releases the first; the next finds 1952 left and releases the second.
    while (!queue_.empty() && queue_.front().end <= played_) {
      WaveHeader* header = queue_.front().header;
      header->dwFlags = (header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
      done.push_back(header);
      queue_.pop_front();
    }
    if (done.empty()) return;
    callback = callback_;
    device = open_;
    instance = instance_;
    // Set under the same lock that emptied the queue entries, so close cannot see an empty queue
    // without also seeing the delivery. A callback that called reset or close would wait for
    // itself.
    delivering_ = true;
  }
  // Outside the lock, as the Windows callback runs: it may only signal the decoding thread.
  // The headers themselves are not touched again.
  if (callback)
    for (WaveHeader* header : done) callback(device, kWomDone, instance, reinterpret_cast<uintptr_t>(header), 0);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Changed under the lock so that a waiter cannot miss it between its test and its sleep.
    delivering_ = false;
  }
  delivered_.notify_all();
}

}  // namespace kaleidra
