#pragma once
// The record that the saver window's thread and the MP3 decoding thread share for one
// track (sound/Mp3Player.h), and through which the decoding thread's wave output finds
// its device.

#include <atomic>
#include <cstdint>

#include "mpegaudio/FrameCrc.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "platform/Threads.h"
#include "sound/TrackDecodeLoop.h"
#include "sound/WaveDevice.h"

namespace kaleidra {

struct DecodeControl {
  // Made for each track by PrepareTrack, closed by EndTrack; guards stop and finished
  // while the decoding thread runs.
  platform::MutexHandle mutex = nullptr;
  // Set by EndTrack (window thread): the output's waits (every 10 ms) and the top of each
  // frame look at it; the decoding thread then cuts the sound off and ends. Cleared by
  // PrepareTrack before the thread exists.
  std::atomic<uint8_t> stop{0};
  // Set by the decoding thread when the file has no further frame (under the mutex, after
  // it has played out and released its objects); read by EndTrack under the mutex.
  std::atomic<uint8_t> finished{0};
  // The track's frame reader and the header of the frame being decoded (owned): made and
  // first read by PrepareTrack on the window thread, then touched by the decoding thread
  // alone until EndTrack has seen it end, which destroys them.
  FrameStream* stream = nullptr;
  FrameHeader* header = nullptr;
  // The checksum state that the first header's read handed out.
  FrameCrc* firstCrc = nullptr;
  // Where the wave output keeps its open device: the player's device variable.
  std::atomic<WaveHandle>* device = nullptr;
  // The wave device the output plays on (the process's winmm device in the player).
  WaveDevice* waveDevice = nullptr;
  // Written by the decoding thread while it runs; read by the window thread only after
  // the thread has ended.
  TrackLoopStats stats;
};

}  // namespace kaleidra
