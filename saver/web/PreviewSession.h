#pragma once
// One preview in the page: the package the page would download, read with the player's
// own code from the module's memory file system, the canvas, the timers, the players and
// the scheduler over them, and the MIDI device over the page's MIDI output.

#include <cstdint>
#include <memory>

#include "core/Package.h"
#include "pictures/web/CanvasWindow.h"
#include "core/SettingValues.h"
#include "sound/web/AudioVoice.h"
#include "sound/web/VoiceClipPlayer.h"
#include "sound/web/VoiceWaveDevice.h"
#include "sound/web/WebMidiDevice.h"

namespace kaleidra {

class PreviewTimers;
class PreviewPlayers;
class SaverScheduler;

class PreviewSession {
 public:
  // `tracks` and `clips`: the page's two audio voices; `midi` its MIDI output.
  PreviewSession(CanvasSurface& surface, AudioVoice& tracks, AudioVoice& clips, MidiOutputPort& midi);
  ~PreviewSession();

  // Ends any preview under way and reads the saver's bytes (a .scr or an .exe).
  PackageStatus open(const uint8_t* bytes, uint32_t length);
  // The screen's size: the next picture is placed on it.
  void resize(int32_t width, int32_t height) { window_.resize(width, height); }
  // Starts the scheduler as the saver window's creation and first paint do; `seeded`
  // draws the random numbers from `seed` instead of the time.
  void start(bool seeded, unsigned seed);
  void tick(unsigned id);
  // The form's values over the package's defaults; the next picture shows them.
  SettingValues& settings() { return settings_; }
  void setBackground(uint32_t colorref) { gPackage.backgroundColour = colorref; }
  // The scheduler ends and starts again with the settings as they are now, over the same
  // package and item lists and without the first paint: the next picture comes one
  // (new) interval from now.
  void applySettings();
  // Ends the scheduler and lets the package go.
  void close();

  // A voice has played buffer `id` (0 the tracks', 1 the clips').
  void played(int voice, uint32_t id);
  // Whether the page has an audio output; read when the scheduler starts.
  void setSound(bool sound) { sound_ = sound; }
  // Whether the page has a MIDI output; read when the scheduler starts.
  void setMidi(bool midi) { midi_ = midi; }
  // The MIDI device, whose pace the module's MIDI thread keeps (WebMidiDevice::advance).
  WebMidiDevice& midiDevice() { return midiDevice_; }

  bool running() const { return scheduler_ != nullptr; }
  const Frame& shown() const { return window_.shown(); }

 private:
  void endScheduler();
  void startScheduler();

  CanvasWindow window_;
  SettingValues settings_;
  VoiceWaveDevice trackDevice_;
  VoiceClipPlayer clips_;
  WebMidiDevice midiDevice_;
  bool sound_ = false;
  bool midi_ = false;
  std::unique_ptr<PreviewTimers> timers_;
  std::unique_ptr<PreviewPlayers> players_;
  std::unique_ptr<SaverScheduler> scheduler_;
  bool packageOpen_ = false;
};

}  // namespace kaleidra
