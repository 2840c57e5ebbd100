#include "sound/web/WebMidiDevice.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "sound/MidiFile.h"
#include "sound/MidiStreamRecords.h"

namespace kaleidra {

namespace {

// Channel mode messages (control changes 120, 121 and 123, value 0).
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kAllNotesOff = 123;

// The length of a channel message from its status byte; 0 for the system messages, which
// a piece's stream does not carry.
uint32_t ShortMessageLength(uint8_t status) {
  switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 3;
    case 0xC0: case 0xD0: return 2;
    default: return 0;
  }
}

}  // namespace

MidiDeviceResult WebMidiDevice::open(MidiStreamHandle* stream, uint32_t, MidiStreamCallback callback,
                                     uintptr_t instance) {
  *stream = 0;
  if (!port_.available()) return kMidiDeviceInvalidSetup;
  const MidiDeviceResult opened = stream_.open(stream, callback, instance);
  if (opened != kMidiDeviceOk) return opened;
  playing_ = false;
  nextAt_ = -1;
  return kMidiDeviceOk;
}

MidiDeviceResult WebMidiDevice::setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) {
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  stream_.timeDivision = timeDivision;
  return kMidiDeviceOk;
}

MidiDeviceResult WebMidiDevice::out(MidiStreamHandle stream, MidiHeader* header) {
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  const MidiDeviceResult queued = QueueMidiHeader(header);
  if (queued != kMidiDeviceOk) return queued;
  queue_.push_back(Queued{header, false, 0});
  if (playing_) port_.wake();
  return kMidiDeviceOk;
}

// The piece's clock starts now; a stream that already plays goes on as it was.
MidiDeviceResult WebMidiDevice::restart(MidiStreamHandle stream) {
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  if (!playing_) {
    playing_ = true;
    clock_ = port_.now();
    nextAt_ = -1;
  }
  port_.wake();
  return kMidiDeviceOk;
}

void WebMidiDevice::sendMessage(const uint8_t* message, uint32_t length, double at) {
  port_.send(message, length, at);
  lastSentAt_ = std::max(lastSentAt_, at);
  sounding_ = true;
}

void WebMidiDevice::sendToAllChannels(const uint8_t* controllers, int count) {
  port_.clear();
  const double now = port_.now();
  // Without MIDIOutput.clear the port still plays what was sent ahead: the second round
  // silences the channels after the last of it.
  const double later = lastSentAt_ > now ? lastSentAt_ : -1;
  for (const double at : {now, later}) {
    if (at < 0) continue;
    for (int i = 0; i < count; ++i)
      for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t message[3] = {static_cast<uint8_t>(0xB0 | channel), controllers[i], 0};
        port_.send(message, 3, at);
      }
  }
  lastSentAt_ = now;
  sounding_ = false;
}

void WebMidiDevice::handBack(MidiHeader* header) {
  MarkMidiHeaderDone(header);
  if (stream_.callback)
    stream_.callback(stream_.handle, kMomDone, stream_.instance, reinterpret_cast<uintptr_t>(header), 0);
}

// Handed back in order on the caller's thread; the queue is empty before the first
// callback, which may close the stream.
void WebMidiDevice::returnQueued() {
  std::deque<Queued> cut;
  cut.swap(queue_);
  nextAt_ = -1;
  for (const Queued& queued : cut) {
    handBack(queued.header);
  }
}

// midiStreamStop turns off the notes that sound.
MidiDeviceResult WebMidiDevice::stop(MidiStreamHandle stream) {
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  playing_ = false;
  static constexpr uint8_t kStop[] = {kAllNotesOff};
  sendToAllChannels(kStop, 1);
  returnQueued();
  return kMidiDeviceOk;
}

// midiOutReset silences every channel and sets its controllers back.
MidiDeviceResult WebMidiDevice::reset(MidiStreamHandle stream) {
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  playing_ = false;
  static constexpr uint8_t kReset[] = {kAllSoundOff, kResetAllControllers};
  sendToAllChannels(kReset, 2);
  returnQueued();
  return kMidiDeviceOk;
}

MidiDeviceResult WebMidiDevice::close(MidiStreamHandle stream) {
  if (!stream_.valid(stream)) return kMidiDeviceBadHandle;
  if (!queue_.empty()) return kMidiDeviceStillPlaying;
  if (sounding_) {
    static constexpr uint8_t kClose[] = {kAllNotesOff};
    sendToAllChannels(kClose, 1);
  }
  stream_.handle = 0;
  playing_ = false;
  stream_.callback = nullptr;
  return kMidiDeviceOk;
}

MidiDeviceResult WebMidiDevice::prepare(MidiStreamHandle, MidiHeader* header) { return PrepareMidiHeader(header); }

MidiDeviceResult WebMidiDevice::unprepare(MidiStreamHandle, MidiHeader* header) { return UnprepareMidiHeader(header); }

// The preview polls the MIDI player's state, as the Windows player does; the end of a
// piece needs no message.
void WebMidiDevice::post(void*, uint32_t, uintptr_t, intptr_t) {}

bool WebMidiDevice::sendRecords(Queued& queued, double until) {
  MidiHeader* header = queued.header;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(header->lpData);
  while (header->dwOffset + kMidiEventHeaderSize <= header->dwBytesRecorded) {
    const uint8_t* record = data + header->dwOffset;
    // A record's time follows from the tempo in force after the records before it.
    if (nextAt_ < 0) nextAt_ = clock_ + platform::LoadLe32(record) * MidiMillisecondsPerTick(stream_.timeDivision, stream_.tempo);
    if (nextAt_ > until) return false;
    clock_ = nextAt_;
    nextAt_ = -1;
    const uint32_t event = platform::LoadLe32(record + 8);
    const uint32_t type = event & kMidiEventTypeMask;
    if (type == kMevtTempo) {
      stream_.tempo = event & kMidiEventParameterMask;
    } else if (type == kMevtShortMsg) {
      const uint8_t message[3] = {static_cast<uint8_t>(event), static_cast<uint8_t>(event >> 8),
                                  static_cast<uint8_t>(event >> 16)};
      if (const uint32_t length = ShortMessageLength(message[0])) sendMessage(message, length, clock_);
    }
    header->dwOffset += MidiRecordBytes(event);
  }
  queued.sent = true;
  queued.lastAt = clock_;
  return true;
}

void WebMidiDevice::pause() {
  if (paused_) return;
  paused_ = true;
  pausedAt_ = port_.now();
  if (!playing_ || !sounding_) return;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    const uint8_t message[3] = {static_cast<uint8_t>(0xB0 | channel), kAllNotesOff, 0};
    port_.send(message, 3, std::max(lastSentAt_, port_.now()));
  }
  sounding_ = false;
}

void WebMidiDevice::resume() {
  if (!paused_) return;
  paused_ = false;
  if (!playing_) return;
  // The stream stood still from the pause, or from its last record sent if that sounded
  // later.
  const double now = port_.now();
  const double shift = std::max(0.0, now - std::max(clock_, pausedAt_));
  clock_ += shift;
  if (nextAt_ >= 0) nextAt_ += shift;
  for (Queued& queued : queue_)
    if (queued.sent) queued.lastAt += shift;
  lastSentAt_ = std::max(lastSentAt_, clock_);
  port_.wake();
}

double WebMidiDevice::advance() {
  if (!playing_ || paused_) return -1;
  const double now = port_.now();
  for (Queued& queued : queue_) {
    if (queued.sent) continue;
    if (!sendRecords(queued, now + kLeadMilliseconds)) break;
  }
  // The callback may queue the buffer again (at the back) or close the stream.
  while (playing_ && !queue_.empty() && queue_.front().sent && queue_.front().lastAt <= now) {
    MidiHeader* header = queue_.front().header;
    queue_.pop_front();
    handBack(header);
  }
  if (!playing_ || queue_.empty()) return -1;
  // The front buffer's end, or the turn of the next record to send (at once for a buffer
  // the callback has just queued).
  double next = queue_.front().sent ? queue_.front().lastAt : -1;
  if (std::any_of(queue_.begin(), queue_.end(), [](const Queued& queued) { return !queued.sent; })) {
    const double send = nextAt_ >= 0 ? nextAt_ - kLeadMilliseconds : now;
    next = next < 0 ? send : std::min(next, send);
  }
  return next;
}

}  // namespace kaleidra
