#pragma once
// The MIDI stream device of the studio's preview, over a Web MIDI output port: the
// stream's records go out a little ahead of their time, each stamped with the time it is
// to sound at, and each buffer goes back through the stream's callback once its last
// record has sounded, so that the MIDI player refills at the pace the piece plays, as
// with winmm. advance() does that work; the preview's wiring calls it from a thread of its
// own whenever the port asks (MidiOutputPort::wake) and again at the time it answers.
//
// stop and reset hand every queued buffer back before they return, on the caller's
// thread: the preview's threads are cooperative, and the player waits for its buffers.
// Long messages (system exclusive) are passed over: Web MIDI sends them only with a
// permission of their own, which the preview does not ask for.

#include <cstdint>
#include <deque>

#include "sound/MidiStreamDevice.h"
#include "sound/MidiStreamRecords.h"
#include "sound/web/MidiOutputPort.h"

namespace kaleidra {

class WebMidiDevice final : public MidiStreamDevice {
 public:
  // How far ahead of its time a record is sent: enough for a slide step that holds the
  // preview's threads, short enough that a stop cuts the piece off soon.
  static constexpr double kLeadMilliseconds = 200;

  explicit WebMidiDevice(MidiOutputPort& port) : port_(port) {}

  MidiDeviceResult open(MidiStreamHandle* stream, uint32_t deviceId, MidiStreamCallback callback,
                        uintptr_t instance) override;
  MidiDeviceResult setTimeDivision(MidiStreamHandle stream, uint32_t timeDivision) override;
  MidiDeviceResult out(MidiStreamHandle stream, MidiHeader* header) override;
  MidiDeviceResult restart(MidiStreamHandle stream) override;
  MidiDeviceResult stop(MidiStreamHandle stream) override;
  MidiDeviceResult close(MidiStreamHandle stream) override;
  MidiDeviceResult reset(MidiStreamHandle stream) override;
  MidiDeviceResult prepare(MidiStreamHandle stream, MidiHeader* header) override;
  MidiDeviceResult unprepare(MidiStreamHandle stream, MidiHeader* header) override;
  void post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // Sends the records due before the port's clock plus the lead and hands back the
  // buffers whose records have all sounded. Answers when to be called again (the port's
  // clock), or a negative value when nothing is due until the next out or restart.
  double advance();

  // The panel's pause, which the Windows player does not have: the records already sent
  // ahead sound, the channels' notes go off after the last of them, and nothing more is
  // sent; resume goes on from there, the piece's times moved on by the pause.
  void pause();
  void resume();

 private:
  struct Queued {
    MidiHeader* header;
    bool sent;      // every record of it has gone to the port
    double lastAt;  // when its last record sounds, once sent
  };
  // Sends what is due before `until`; false when the stream waits for a record beyond it.
  bool sendRecords(Queued& queued, double until);
  void sendMessage(const uint8_t* message, uint32_t length, double at);
  // The message `controller` on all sixteen channels, now and, when messages the port may
  // still hold sound later, once more after the last of them.
  void sendToAllChannels(const uint8_t* controllers, int count);
  void returnQueued();
  // Marks `header` done and tells the player through the stream's callback.
  void handBack(MidiHeader* header);

  MidiOutputPort& port_;
  MidiStreamSlot stream_{0x6000};
  bool playing_ = false;
  bool paused_ = false;
  double pausedAt_ = 0;
  bool sounding_ = false;     // a message has gone out since the last silencing
  double clock_ = 0;          // when the last record sent sounds (the port's clock)
  double nextAt_ = -1;        // when the next record sounds; -1: not yet read
  double lastSentAt_ = 0;     // the latest time any message was sent for
  std::deque<Queued> queue_;  // at the device, in order
};

}  // namespace kaleidra
