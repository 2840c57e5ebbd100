/*
 * Plays buffers of MIDI stream records on FluidSynth and adds the sound to the mixer's block.
 * Under one lock, out appends a buffer to the queue, restart lets the audio thread run it, and
 * stop and reset move what is queued to the returned list. mixInto, on the audio thread, renders
 * up to the sample at which a record is due, runs the record, and at the end hands finished
 * buffers back through the stream's callback. Open needs the synthesizer that start creates, and
 * records wait in the queue until restart.
 */
#include "sound/sdl/FluidMidiDevice.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/ByteOrder.h"
#include "sound/MidiFile.h"
#include "sound/MidiStreamRecords.h"

namespace kaleidra {

namespace {

const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

bool Exists(const char* path) {
  struct stat info{};
  return path && *path && ::stat(path, &info) == 0;
}

}  // namespace

FluidMidiDevice::FluidMidiDevice(AudioMixer& mixer) : mixer_(mixer) {}

FluidMidiDevice::~FluidMidiDevice() {
  // Has to come first: remove takes the device lock, so once it returns no mixInto can still be
  // using the synthesizer. The synthesizer goes before the settings it was made from.
  mixer_.remove(this);
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

bool FluidMidiDevice::start(std::string& why) {
  if (!mixer_.isOpen()) {
    why = "no audio device";
    return false;
  }
  const char* font = std::getenv("KALEIDRA_SOUNDFONT");
  // An unset or empty variable, or one naming a missing file, falls through to the list, where the
  // first font present wins.
  if (!Exists(font)) {
    font = nullptr;
    for (const char* candidate : kSoundFonts)
      if (Exists(candidate)) {
        font = candidate;
        break;
      }
  }
  if (!font) {
    why = "no General MIDI sound font (install fluid-soundfont-gm or timgm6mb-soundfont)";
    return false;
  }
  // FluidSynth reports to the standard error stream by default; the player stays quiet.
  for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
    fluid_set_log_function(level, nullptr, nullptr);
  settings_ = new_fluid_settings();
  // Set before the synthesizer is created, which takes its rate from here. It must equal the
  // mixer's rate, because samplesPerTick counts in the mixer's samples.
  fluid_settings_setnum(settings_, "synth.sample-rate", AudioMixer::kRate);
  fluid_settings_setnum(settings_, "synth.gain", 0.6);
  synth_ = new_fluid_synth(settings_);
  if (!synth_ || fluid_synth_sfload(synth_, font, 1) == FLUID_FAILED) {
    why = std::string("cannot load the sound font ") + font;
    return false;
  }
  // Added last, as the audio thread may call mixInto at once. lock_ is not held here: the audio
  // thread takes the device lock first and lock_ second, and the opposite order could deadlock.
  mixer_.add(this);
  return true;
}

MidiDeviceResult FluidMidiDevice::open(MidiStreamHandle* stream, uint32_t, MidiStreamCallback callback,
                                       uintptr_t instance) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!synth_) return kMidiDeviceInvalidSetup;
  const MidiDeviceResult opened = stream_.open(stream, callback, instance);
  if (opened != kMidiDeviceOk) return opened;
  playing_ = false;
  waitSamples_ = -1;
  return kMidiDeviceOk;
}

MidiDeviceResult FluidMidiDevice::setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  stream_.timeDivision = timeDivision;
  return kMidiDeviceOk;
}

MidiDeviceResult FluidMidiDevice::out(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  const MidiDeviceResult queued = QueueMidiHeader(header);
  if (queued != kMidiDeviceOk) return queued;
  queue_.push_back(header);
  return kMidiDeviceOk;
}

MidiDeviceResult FluidMidiDevice::restart(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  playing_ = true;
  return kMidiDeviceOk;
}

// Call with lock_ held. The buffers are only moved here; their callbacks come from the next
// mixInto, so stop and reset return before the buffers are back.
void FluidMidiDevice::returnQueued() {
  for (MidiHeader* header : queue_) returned_.push_back(header);
  queue_.clear();
  waitSamples_ = -1;
}

MidiDeviceResult FluidMidiDevice::stop(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  playing_ = false;
  // Lets sounding notes die away through their release, while reset silences them at once and also
  // restores the channels' defaults.
  fluid_synth_all_notes_off(synth_, -1);
  returnQueued();
  return kMidiDeviceOk;
}

MidiDeviceResult FluidMidiDevice::reset(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  playing_ = false;
  fluid_synth_all_sounds_off(synth_, -1);
  fluid_synth_system_reset(synth_);
  returnQueued();
  return kMidiDeviceOk;
}

MidiDeviceResult FluidMidiDevice::close(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  // A stream with queued buffers cannot be closed: the caller stops or resets it first, or lets
  // the queue run out.
  if (!queue_.empty()) return kMidiDeviceStillPlaying;
  fluid_synth_all_notes_off(synth_, -1);
  stream_.handle = 0;
  playing_ = false;
  return kMidiDeviceOk;
}

MidiDeviceResult FluidMidiDevice::prepare(MidiStreamHandle, MidiHeader* header) { return PrepareMidiHeader(header); }

MidiDeviceResult FluidMidiDevice::unprepare(MidiStreamHandle, MidiHeader* header) {
  return UnprepareMidiHeader(header);
}

// The Linux player polls the MIDI player's state, as the Windows one does; the end of a
// piece needs no message.
void FluidMidiDevice::post(void*, uint32_t, uintptr_t, intptr_t) {}

// A tick of 1 ms is 44.1 samples; the result stays fractional.
double FluidMidiDevice::samplesPerTick() const {
  return double(AudioMixer::kRate) * MidiMillisecondsPerTick(stream_.timeDivision, stream_.tempo) / 1000.0;
}

void FluidMidiDevice::runRecord(const uint8_t* record, uint32_t event) {
  const uint32_t type = event & kMidiEventTypeMask;
  // A new tempo counts from the following record on, since a record's wait is worked out only when
  // its turn comes.
  if (type == kMevtTempo) {
    stream_.tempo = event & kMidiEventParameterMask;
    return;
  }
  // The data bytes follow the record header. F0 7E 7F 09 01 F7 reaches the synthesizer as its
  // middle four bytes; long data without that frame is skipped.
  if (type & kMevtFLong) {
    const uint8_t* data = record + kMidiEventHeaderSize;
    const uint32_t length = event & kMidiEventParameterMask;
    // A system-exclusive message without its F0 ... F7 frame.
    if (length >= 2 && data[0] == 0xF0 && data[length - 1] == 0xF7)
      fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data + 1), static_cast<int>(length - 2), nullptr,
                        nullptr, nullptr, 0);
    return;
  }
  if (type != 0) return;  // MEVT_NOP and the rest
  // The status is in the lowest byte, the data bytes above it: 0x00643C90 is a note-on for channel
  // 0, key 60, velocity 100.
  const int status = event & 0xFF, channel = status & 0x0F;
  const int data1 = (event >> 8) & 0x7F, data2 = (event >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, channel, data1); break;
    case 0x90:
      // In MIDI a note-on with velocity 0 means note-off.
      if (data2 == 0) fluid_synth_noteoff(synth_, channel, data1);
      else fluid_synth_noteon(synth_, channel, data1, data2);
      break;
    case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth_, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); break;
    // Two 7-bit halves, low one first: data bytes 0x00 and 0x40 give 8192, the centre position.
    case 0xE0: fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7); break;
    default: break;
  }
}

void FluidMidiDevice::render(int32_t* sum, uint32_t frames) {
  if (frames == 0) return;
  left_.resize(frames);
  right_.resize(frames);
  fluid_synth_write_float(synth_, static_cast<int>(frames), left_.data(), 0, 1, right_.data(), 0, 1);
  for (uint32_t i = 0; i < frames; ++i) {
    sum[2 * i] += static_cast<int32_t>(std::clamp(left_[i], -1.0f, 1.0f) * 32767.0f);
    sum[2 * i + 1] += static_cast<int32_t>(std::clamp(right_[i], -1.0f, 1.0f) * 32767.0f);
  }
}

void FluidMidiDevice::mixInto(int32_t* sum, uint32_t frames) {
  std::vector<MidiHeader*> done;
  MidiStreamCallback callback;
  MidiStreamHandle stream;
  uintptr_t instance;
  {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t at = 0;
    // Records run at their sample within the block; the synthesizer renders in between.
    while (playing_ && !queue_.empty() && at < frames) {
      MidiHeader* header = queue_.front();
      // No whole record header is left, so the buffer is finished. This takes no time: the next
      // buffer's first record is looked at for the same sample.
      if (header->dwOffset + kMidiEventHeaderSize > header->dwBytesRecorded) {
        MarkMidiHeaderDone(header);
        queue_.pop_front();
        returned_.push_back(header);
        continue;
      }
      const uint8_t* record = reinterpret_cast<const uint8_t*>(header->lpData) + header->dwOffset;
      if (waitSamples_ < 0) waitSamples_ = platform::LoadLe32(record) * samplesPerTick();
      // The record is due at or beyond the block's end, so the rest of its wait carries over. With
      // 1500 samples to wait and a block of 1024, 476 remain, and the record runs at sample 476 of
      // the next block.
      if (waitSamples_ >= frames - at) {
        const uint32_t piece = frames - at;
        render(sum + 2 * at, piece);
        waitSamples_ -= piece;
        at = frames;
        break;
      }
      const uint32_t piece = static_cast<uint32_t>(waitSamples_);
      render(sum + 2 * at, piece);
      at += piece;
      const uint32_t event = platform::LoadLe32(record + 8);
      runRecord(record, event);
      // Moving on and clearing the wait makes the next pass read the following record's delta
      // time; a delta of 0 runs it at this same sample, as in a chord.
      header->dwOffset += MidiRecordBytes(event);
      waitSamples_ = -1;
    }
    // With nothing to play the synthesizer still renders, so released notes ring out. After a full
    // block this is a call for 0 frames, which does nothing.
    render(sum + 2 * at, frames - at);
    // Done for every block, playing or not, so buffers that stop or reset gave up also go back.
    done.swap(returned_);
    callback = stream_.callback;
    stream = stream_.handle;
    instance = stream_.instance;
  }
  // Outside the lock: the player refills and queues again from here.
  for (MidiHeader* header : done) {
    MarkMidiHeaderDone(header);
    if (callback) callback(stream, kMomDone, instance, reinterpret_cast<uintptr_t>(header), 0);
  }
}

}  // namespace kaleidra
