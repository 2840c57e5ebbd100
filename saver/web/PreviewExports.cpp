// The preview module's entry points, called by the worker's script (tools/studio/preview/
// preview-worker.js). The saver's window runs on a thread of its own (a cooperative one,
// platform/web/ThreadRunner.h) with a queue of messages, as a window thread has: kp_post
// gives it one, kp_run lets every thread go on until each waits again, and
// kp_host_done tells the worker a message has been handled. An effect's pauses are the
// window thread's sleeps, so the MP3 decoding thread goes on while an effect runs.
//
// The worker makes the other calls (the size, the settings, the sound's reports, the MIDI
// output's presence) only while the window thread waits for its next message. A MIDI
// thread keeps the MIDI device's pace (the pieces' records out, their buffers back).

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "core/Defaults.h"
#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "platform/ScreenSaverRules.h"
#include "platform/Threads.h"
#include "platform/web/ThreadRunner.h"
#include "saver/web/PreviewHost.h"
#include "saver/web/PreviewSession.h"

namespace kaleidra {
namespace {

// The window thread's messages.
enum PreviewMessage : int32_t { MESSAGE_OPEN = 1, MESSAGE_START, MESSAGE_TICK, MESSAGE_APPLY, MESSAGE_CLOSE };

struct Message {
  int32_t kind;
  uint32_t first, second;
};

// An effect's pauses keep the effect's own pace: each pause is due its length after the
// one before (or after now when the step fell behind by more than a frame's time), so
// that the worker's coarse timers do not stretch an effect made of many 2 ms pauses.
class HostCanvas final : public CanvasSurface {
 public:
  void put(const uint8_t* rgba, int32_t x, int32_t y, int32_t width, int32_t height) override {
    kp_host_put(rgba, x, y, width, height);
  }
  void pause(int milliseconds) override {
    const double now = platform::ThreadClock();
    const double base = now - due_ < kBehindMilliseconds ? due_ : now;
    due_ = base + milliseconds;
    // Even a pause already due lets the page's canvas show the frame.
    platform::SleepMilliseconds(due_ > now ? static_cast<uint32_t>(due_ - now + 0.5) : 1);
  }

 private:
  static constexpr double kBehindMilliseconds = 20;
  double due_ = 0;
};

class HostVoice final : public AudioVoice {
 public:
  explicit HostVoice(int32_t voice) : voice_(voice) {}
  bool available() override { return available_; }
  void play(uint32_t id, const int16_t* samples, uint32_t frames, int channels, uint32_t rate) override {
    kp_host_play(voice_, id, samples, frames, channels, rate);
  }
  void stop() override { kp_host_stop(voice_); }
  void setAvailable(bool available) { available_ = available; }

 private:
  int32_t voice_;
  bool available_ = false;
};

// The page's MIDI output. The device's records go out ahead of their time from the MIDI
// thread, which waits between its turns for the time the device answers or a wake.
class HostMidiPort final : public MidiOutputPort {
 public:
  bool available() override { return available_; }
  double now() override { return platform::ThreadClock(); }
  void send(const uint8_t* message, uint32_t length, double at) override { kp_host_midi_send(message, length, at); }
  void clear() override { kp_host_midi_clear(); }
  void wake() override {
    if (wake_ != nullptr) platform::SignalSemaphore(wake_);
  }
  void setAvailable(bool available) { available_ = available; }
  void setWake(platform::SemaphoreHandle wake) { wake_ = wake; }

 private:
  bool available_ = false;
  platform::SemaphoreHandle wake_ = nullptr;
};

HostCanvas gCanvas;
// The full screen's input rules, as the screen-saver library applies them to its window.
platform::SaverSession gFullScreen(true, nullptr);
HostVoice gTrackVoice(0);
HostVoice gClipVoice(1);
HostMidiPort gMidiPort;
platform::SemaphoreHandle gMidiWake = nullptr;
std::deque<Message> gMessages;
platform::SemaphoreHandle gMessageReady = nullptr;

PreviewSession& Session() {
  static PreviewSession session(gCanvas, gTrackVoice, gClipVoice, gMidiPort);
  return session;
}

int32_t Handle(const Message& message) {
  PreviewSession& session = Session();
  switch (message.kind) {
    case MESSAGE_OPEN: {
      auto* bytes = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(message.first));
      const PackageStatus status = session.open(bytes, message.second);
      std::free(bytes);
      return static_cast<int32_t>(status);
    }
    case MESSAGE_START: session.start(message.first != 0, message.second); break;
    case MESSAGE_TICK: session.tick(message.first); break;
    case MESSAGE_APPLY: session.applySettings(); break;
    case MESSAGE_CLOSE: session.close(); break;
    default: break;
  }
  return 0;
}

uint32_t WindowThread(void*) {
  for (;;) {
    platform::WaitSemaphore(gMessageReady, platform::kWaitForever);
    const Message message = gMessages.front();
    gMessages.pop_front();
    kp_host_done(message.kind, Handle(message));
  }
}

// The MIDI device's pace: its records sent and its buffers handed back at their times.
uint32_t MidiThread(void*) {
  for (;;) {
    const double next = Session().midiDevice().advance();
    const double wait = next < 0 ? -1 : std::ceil(next - platform::ThreadClock());
    platform::WaitSemaphore(gMidiWake, wait < 0 ? platform::kWaitForever : static_cast<uint32_t>(std::max(wait, 0.0)));
  }
}

}  // namespace
}  // namespace kaleidra

using kaleidra::Session;

extern "C" {

// Starts the window thread; 0 when it could not be made.
EMSCRIPTEN_KEEPALIVE int kp_init(int sound) {
  using namespace kaleidra;
  gTrackVoice.setAvailable(sound != 0);
  gClipVoice.setAvailable(sound != 0);
  Session().setSound(sound != 0);
  gMessageReady = platform::CreateUnnamedSemaphore(0, 1 << 30);
  gMidiWake = platform::CreateUnnamedSemaphore(0, 1 << 30);
  gMidiPort.setWake(gMidiWake);
  return gMessageReady != nullptr && gMidiWake != nullptr && platform::StartThread(&WindowThread, nullptr) != nullptr &&
                 platform::StartThread(&MidiThread, nullptr) != nullptr
             ? 1
             : 0;
}

// Whether the page has a MIDI output; a scheduler started afterwards plays the pieces
// through it (the worker applies the settings again when one runs already).
EMSCRIPTEN_KEEPALIVE void kp_set_midi(int available) {
  kaleidra::gMidiPort.setAvailable(available != 0);
  Session().setMidi(available != 0);
}

// Gives the window thread a message: MESSAGE_OPEN (first: bytes from malloc, which the
// thread frees; second: their length), MESSAGE_START (seeded, seed), MESSAGE_TICK
// (timer id), MESSAGE_APPLY, MESSAGE_CLOSE.
EMSCRIPTEN_KEEPALIVE void kp_post(int32_t kind, uint32_t first, uint32_t second) {
  kaleidra::gMessages.push_back(kaleidra::Message{kind, first, second});
  kaleidra::platform::SignalSemaphore(kaleidra::gMessageReady);
}

// Lets every thread go on until each one waits again.
EMSCRIPTEN_KEEPALIVE void kp_run() { kaleidra::platform::RunReadyThreads(); }

// When kp_run is due again (performance.now()'s milliseconds), or -1.
EMSCRIPTEN_KEEPALIVE double kp_next_run() { return kaleidra::platform::NextThreadDeadline(); }

EMSCRIPTEN_KEEPALIVE const char* kp_status_message(int status) {
  return kaleidra::PackageStatusMessage(static_cast<kaleidra::PackageStatus>(status));
}

EMSCRIPTEN_KEEPALIVE void kp_resize(int32_t width, int32_t height) { Session().resize(width, height); }

// 0 for a key that names none of the eight defaults.
EMSCRIPTEN_KEEPALIVE int kp_set_setting(const char* manifestKey, int32_t value) {
  return Session().settings().set(manifestKey, value) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void kp_clear_settings() { Session().settings().clear(); }

// The background as a COLORREF (0x00BBGGRR), as the package holds it.
EMSCRIPTEN_KEEPALIVE void kp_set_background(uint32_t colorref) { Session().setBackground(colorref); }

// A voice has played buffer `id`.
EMSCRIPTEN_KEEPALIVE void kp_played(int32_t voice, uint32_t id) { Session().played(voice, id); }

// The preview went full screen with the pointer at (x, y), in screen coordinates.
EMSCRIPTEN_KEEPALIVE void kp_full_screen(int32_t x, int32_t y) {
  kaleidra::gFullScreen.start(kaleidra::platform::CursorPoint{x, y});
}

// Input in full screen: 1 when it ends the saver, as it ends the full-screen saver.
// `kind`: 0 a key, 1 the left button, 2 the right, 3 the middle, 4 a move to (x, y).
EMSCRIPTEN_KEEPALIVE int kp_full_screen_input(int32_t kind, int32_t x, int32_t y) {
  using kaleidra::platform::SaverInput;
  static constexpr SaverInput kKinds[] = {SaverInput::KeyDown, SaverInput::LeftButtonDown, SaverInput::RightButtonDown,
                                          SaverInput::MiddleButtonDown, SaverInput::MouseMove};
  if (kind < 0 || kind > 4) return 0;
  kaleidra::platform::SaverInputEvent event;
  event.kind = kKinds[kind];
  event.cursor = kaleidra::platform::CursorPoint{x, y};
  return kaleidra::gFullScreen.closesOn(event) ? 1 : 0;
}

// The panel's pause and play, for the MIDI device: the worker stops the threads while
// paused, and a piece must neither hang on its notes nor rush to catch up afterwards.
EMSCRIPTEN_KEEPALIVE void kp_midi_pause(int paused) {
  if (paused) Session().midiDevice().pause();
  else Session().midiDevice().resume();
}

// The package's MIDI pieces (the page says where they play when it has no MIDI output).
EMSCRIPTEN_KEEPALIVE int kp_music_count() { return kaleidra::MusicList.count(); }

// The settings in force, in the order of the defaults' table: eight int32 values.
EMSCRIPTEN_KEEPALIVE const int32_t* kp_settings() {
  static int32_t values[kaleidra::kDefaultCount];
  int i = 0;
  for (const kaleidra::DefaultSetting& row : kaleidra::kDefaultSettings) values[i++] = kaleidra::gSettings.*row.setting;
  return values;
}

}
