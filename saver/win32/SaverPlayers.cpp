/*
 * Connects the scheduler's timer and player interfaces to a real window and to the process's sound
 * code. Both classes are attached to the window before the scheduler starts, because timers, slide
 * steps and the MIDI player are bound to that handle. Picture and track calls forward to free
 * functions, while the MIDI player sits in a file-level pointer that createMusicPlayer fills and
 * destroyMusicPlayer clears.
 */
#include "saver/win32/SaverPlayers.h"

#include <mmsystem.h>

#include "saver/win32/OpenPackage.h"
#include "core/Package.h"
#include "pictures/win32/GdiSlideStep.h"
#include "sound/MidiPlayer.h"
#include "sound/Mp3Player.h"
#include "sound/WaveDevice.h"

namespace kaleidra {

namespace {

// The one MIDI player of the process, from window creation to window destruction.
MidiPlayer* gMidiPlayer = nullptr;

}  // namespace

uintptr_t WindowTimers::set(unsigned id, uint32_t milliseconds) {
  // With no callback given, the timer arrives as WM_TIMER with the id in wParam, which the window
  // procedure hands to the scheduler's tick.
  return SetTimer(window_, id, milliseconds, nullptr);
}

bool WindowTimers::kill(unsigned id) { return KillTimer(window_, id) != FALSE; }

void WindowPlayers::attach(HWND window) {
  window_ = window;
  SetTrackWaveDevice(WinmmWaveDevice());
}

FILE* WindowPlayers::openPackage() { return OpenPackage(); }

void WindowPlayers::releasePackage() { ReleasePackage(); }

void WindowPlayers::closePackageFile(FILE* file) {
  if (file == nullptr) return;
  std::fclose(file);
  // The shared package record must not keep a handle that has just been closed; a different file
  // leaves it untouched.
  if (gPackage.file == file) gPackage.file = nullptr;
}

void WindowPlayers::showNextPicture() { ShowNextPicture(window_); }

void WindowPlayers::playClip(const PackageRecord& clip) {
  // The payload is a whole WAV file image; SND_NOSTOP leaves a clip that still sounds
  // alone and drops this one.
  PlaySoundA(reinterpret_cast<LPCSTR>(clip.payload), nullptr, SND_ASYNC | SND_MEMORY | SND_NOSTOP);
}

void WindowPlayers::purgeClips() {
  PlaySoundA(nullptr, nullptr, SND_ASYNC | SND_PURGE | SND_FILENAME);
}

bool WindowPlayers::createMusicPlayer() {
  gMidiPlayer = CreateSaverMidiPlayer(WinmmMidiStreamDevice(), window_);
  return gMidiPlayer != nullptr;
}

bool WindowPlayers::musicPlaying() {
  // A player that could not be created, or is already destroyed, counts as not playing.
  return gMidiPlayer != nullptr && gMidiPlayer->state.load() == MidiPlayerState::Playing;
}

void WindowPlayers::playMusicItem(int index) {
  if (gMidiPlayer != nullptr) PlayMusicItem(gMidiPlayer, index);
}

void WindowPlayers::destroyMusicPlayer() {
  DestroySaverMidiPlayer(gMidiPlayer);
  gMidiPlayer = nullptr;
}

void WindowPlayers::deleteMusicFile() { DeleteMidiTempFile(); }

int WindowPlayers::isTrackPlaying() { return IsTrackPlaying(); }

void WindowPlayers::playTrackItem(int index) { PlayTrackItem(index); }

void WindowPlayers::stopTrack() { StopTrack(); }

void WindowPlayers::deleteTrackFile() { DeleteTrackTempFile(); }

}  // namespace kaleidra
