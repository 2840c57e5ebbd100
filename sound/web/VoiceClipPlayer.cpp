/*
 * Checks a wave clip held in memory, turns it into 16-bit samples and queues it on the audio
 * voice, refusing further clips until played() or purge() clears the sounding flag.
 */
#include "sound/web/VoiceClipPlayer.h"

#include "platform/ByteOrder.h"
#include "sound/ClipRules.h"
#include "sound/WaveChunks.h"

namespace kaleidra {

bool VoiceClipPlayer::play(const uint8_t* wav, uint32_t length) {
  if (sounding_ || !voice_.available()) return false;
  const WaveChunks wave = ReadWaveChunks(wav, length);
  if (!wave.ok() || wave.rate < kLowestClipRate || wave.rate > kHighestClipRate || wave.channels == 0 ||
      wave.channels > 2)
    return false;
  const bool plainPcm = !wave.bigEndian && wave.encoding == kWaveFormatPcm &&
                        (wave.bitsPerSample == 8 || wave.bitsPerSample == 16) &&
                        wave.blockAlign == wave.channels * wave.bitsPerSample / 8;
  if (!plainPcm || wave.pcmFrames() > uint64_t{kLongestClipSeconds} * wave.rate) return false;

  const uint32_t frames = static_cast<uint32_t>(wave.pcmFrames());
  const uint8_t* data = wav + wave.data.offset;
  samples_.resize(static_cast<size_t>(frames) * wave.channels);
  for (size_t i = 0; i < samples_.size(); ++i) {
    // Unsigned 8-bit samples centre on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    samples_[i] = wave.bitsPerSample == 8 ? static_cast<int16_t>((data[i] - 128) * 256)
                                          : static_cast<int16_t>(platform::LoadLe16(data + 2 * i));
  }
  sounding_ = true;
  voice_.play(++id_, samples_.data(), frames, wave.channels, wave.rate);
  samples_.clear();
  return true;
}

void VoiceClipPlayer::purge() {
  if (!sounding_) return;
  voice_.stop();
  sounding_ = false;
}

// A late report for a purged clip carries an older id once another clip has started, and so leaves
// the new one sounding.
void VoiceClipPlayer::played(uint32_t id) {
  if (id == id_) sounding_ = false;
}

}  // namespace kaleidra
