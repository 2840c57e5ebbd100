/*
 * Plays one open track's buffers through an audio voice, keeping their headers in write order
 * until they finish. write() numbers each buffer and queues it; played() or reset() takes it off
 * again, and handBack() reports it through the callback. close() refuses while buffers are queued,
 * so a reset or the last report has to come first.
 */
#include "sound/web/VoiceWaveDevice.h"

namespace kaleidra {

WaveResult VoiceWaveDevice::open(WaveHandle* device, const WaveFormat& format, WaveCallback callback,
                                 uintptr_t instance) {
  *device = 0;
  if (!voice_.available()) return kWaveBadDevice;
  if (open_ != 0) return kWaveAllocated;  // one track at a time
  if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels < 1 || format.nChannels > 2)
    return kWaveBadFormat;
  // Handles count up from 1, so 0 stays free to mean closed and a closed track's handle no longer
  // matches.
  open_ = ++nextHandle_;
  format_ = format;
  callback_ = callback;
  instance_ = instance;
  *device = open_;
  return kWaveOk;
}

WaveResult VoiceWaveDevice::prepare(WaveHandle device, WaveHeader* header) {
  if (!valid(device)) return kWaveBadHandle;
  header->dwFlags = (header->dwFlags | kWaveHeaderPrepared) & ~kWaveHeaderDone;
  return kWaveOk;
}

WaveResult VoiceWaveDevice::unprepare(WaveHandle device, WaveHeader* header) {
  if (!valid(device)) return kWaveBadHandle;
  if (header->dwFlags & kWaveHeaderInQueue) return kWaveStillPlaying;
  header->dwFlags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

WaveResult VoiceWaveDevice::write(WaveHandle device, WaveHeader* header) {
  if (!valid(device)) return kWaveBadHandle;
  if (!(header->dwFlags & kWaveHeaderPrepared)) return kWaveUnprepared;
  header->dwFlags = (header->dwFlags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
  // Two bytes a sample: 4608 bytes of stereo make 1152 frames.
  const uint32_t frames = header->dwBufferLength / (2u * format_.nChannels);
  const uint32_t id = ++nextId_;
  queue_.push_back(Queued{header, id});
  voice_.play(id, reinterpret_cast<const int16_t*>(header->lpData), frames, format_.nChannels, format_.nSamplesPerSec);
  return kWaveOk;
}

// Handed back on the caller's thread, as winmm's reset hands its buffers back before it
// returns.
WaveResult VoiceWaveDevice::reset(WaveHandle device) {
  if (!valid(device)) return kWaveBadHandle;
  voice_.stop();
  // Swapped out before the first callback: a buffer written from a callback joins the emptied
  // queue_, not the list being walked.
  std::deque<Queued> cut;
  cut.swap(queue_);
  for (const Queued& queued : cut) handBack(queued.header);
  return kWaveOk;
}

WaveResult VoiceWaveDevice::close(WaveHandle device) {
  if (!valid(device)) return kWaveBadHandle;
  if (!queue_.empty()) return kWaveStillPlaying;
  open_ = 0;
  callback_ = nullptr;
  return kWaveOk;
}

void VoiceWaveDevice::played(uint32_t id) {
  // Ids rise in write order: with 4, 5 and 6 queued, played(5) hands back 4 and 5. Each leaves the
  // queue before its callback, which may write it again.
  while (!queue_.empty() && queue_.front().id <= id) {
    WaveHeader* header = queue_.front().header;
    queue_.pop_front();
    handBack(header);
  }
}

void VoiceWaveDevice::handBack(WaveHeader* header) {
  header->dwFlags = (header->dwFlags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
  if (callback_) callback_(open_, kWomDone, instance_, reinterpret_cast<uintptr_t>(header), 0);
}

}  // namespace kaleidra
