#pragma once
// The MP3 player: plays the packaged MP3 tracks (TrackList) one at a time, each decoded on
// a thread of its own at the highest priority into a WaveOutput, whose buffer waits hold
// decoding to the speed of playback. The saver window drives it from its one-second track
// timer and from its destruction:
//
//   track timer:  if (TrackList.count() > 0 && IsTrackPlaying() == 0) {
//                   TrackList.advance(); PlayTrackItem(TrackList.position());
//                 }
//   destruction:  if (IsTrackPlaying() == 1) StopTrack();
//                 DeleteTrackTempFile();
//
// Before the first track the wiring names the wave device (SetTrackWaveDevice). The window
// thread and the decoding thread share gDecodeControl; its mutex guards stop and finished,
// the abort flag is read without it. A stop cuts the track's sound off at once (the
// output's waits watch the stop flag), so the window's destruction never waits for a
// play-out.

#include <atomic>
#include <cstdint>

#include "sound/DecodeControl.h"
#include "sound/WaveDevice.h"

namespace kaleidra {

// How long EndTrack waits for a stopped decoding thread before it ends it by force (the
// rest of the window's 5000 ms is for closing the device after that), and how long
// IsTrackPlaying waits for it to end.
constexpr uint32_t kEndTrackWaitMilliseconds = 4000;
constexpr uint32_t kTrackPollWaitMilliseconds = 10;

// The one record the window thread shares with the decoding thread.
extern DecodeControl gDecodeControl;

// The wave device the tracks play on (the process's winmm device in the player).
void SetTrackWaveDevice(WaveDevice* device);

// Plays TrackList item `index`: copies its bytes into the MP3 temporary file ("SSB3", made
// on first use and kept for every later track) and starts it. A track whose bytes cannot
// be copied does not start (the file would still hold the previous track).
void PlayTrackItem(int index);

// 1 while the decoding thread runs (or a thread that a stop could not end, see EndTrack),
// else 0; a thread found ended is cleaned up with EndTrack first. Waits at most 10 ms.
int IsTrackPlaying();

// Ends the started track, if there is one; answers 1.
int StopTrack();

// The MP3 temporary file's path, empty until PlayTrackItem has made it.
const char* TrackTempFileName();
// Deletes the MP3 temporary file if it has been made, and forgets its name (the saver
// window calls it on destruction, after StopTrack).
void DeleteTrackTempFile();

// The steps inside the player, for its tests.

// Ends a started track first; 1 when the decoding thread has been started, 0 when the
// track does not begin (also while a thread that a stop could not end still runs).
int StartTrack(const char* path);
// Opens the track and reads its first frame header on the calling thread; on failure
// nothing stays open.
bool PrepareTrack();
// Starts the decoding thread on gDecodeControl; false when no thread could be made.
bool StartDecodeThread();
// Stops a running track, cutting its sound off, or cleans up after one that has ended, and
// releases the track's stream, header and mutex. A thread that has not ended 4000 ms
// after the stop is ended by force and its device silenced and closed; where the system
// cannot end it (the host), it is left to run and keeps the track's objects until it ends
// by itself (IsTrackPlaying and StartTrack clean up after it then).
void EndTrack();
// The decoding thread's routine (argument: the DecodeControl).
uint32_t DecodeThread(void* control);
// Destroys the output (cut: after requestStop), the filters and the Layer III decoder.
void ReleaseDecodeObjects(bool cut);

// A thread that a stop could not end still runs (host only).
bool TrackThreadLeft();

// True from StartDecodeThread until EndTrack.
bool TrackStarted();
// The device variable: the open wave device, 0 when none is open.
WaveHandle TrackDeviceVariable();

}  // namespace kaleidra
