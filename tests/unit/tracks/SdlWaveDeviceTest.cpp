// The Linux player's wave device on a real SDL audio device (SDL's disk driver writing
// into /dev/null, at the pace of playback): a reset hands every queued buffer back before
// it returns, so the caller frees them at once and SDL's audio thread never touches one
// again (the address and thread sanitizers watch that); a close right after the reset
// succeeds, and the device opens again for the next track.

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sound/sdl/AudioMixer.h"
#include "sound/sdl/SdlWaveDevice.h"

namespace kaleidra {
namespace {

std::atomic<int> gHandedBack{0};

void CountDone(WaveHandle, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
  if (message == kWomDone) ++gHandedBack;
}

class SdlWaveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ASSERT_TRUE(mixer_.open()) << SDL_GetError();
  }
  void TearDown() override {
    mixer_.close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioMixer mixer_;
};

// Buffers of 1024 to 4096 frames at 22.05 kHz mono (converted for the mixer): the first
// is usually played and on its way back while the reset comes, the others still queued.
TEST_F(SdlWaveDeviceTest, AResetHandsEveryBufferBackBeforeItReturns) {
  SdlWaveDevice device(mixer_);
  WaveFormat format;
  format.nChannels = 1;
  format.nSamplesPerSec = 22050;
  format.nAvgBytesPerSec = 44100;
  format.nBlockAlign = 2;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    gHandedBack = 0;
    WaveHandle handle = 0;
    ASSERT_EQ(device.open(&handle, format, &CountDone, 0), kWaveOk);
    ASSERT_NE(handle, 0u);
    std::vector<WaveHeader*> headers;
    for (int i = 0; i < 3; ++i) {
      auto* header = new WaveHeader;
      header->dwBufferLength = static_cast<uint32_t>(2048 << (i + round % 2));
      header->lpData = new char[header->dwBufferLength]();
      ASSERT_EQ(device.prepare(handle, header), kWaveOk);
      ASSERT_EQ(device.write(handle, header), kWaveOk);
      headers.push_back(header);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 7 * 8));
    ASSERT_EQ(device.reset(handle), kWaveOk);
    EXPECT_EQ(gHandedBack.load(), 3);
    for (WaveHeader* header : headers) {
      EXPECT_EQ(header->dwFlags & kWaveHeaderInQueue, 0u);
      EXPECT_NE(header->dwFlags & kWaveHeaderDone, 0u);
      EXPECT_EQ(device.unprepare(handle, header), kWaveOk);
      delete[] header->lpData;
      delete header;
    }
    // Closed at once, and open again for the next track.
    EXPECT_EQ(device.close(handle), kWaveOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
  }
  // Nothing comes back after the close.
  gHandedBack = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  WaveHandle again = 0;
  EXPECT_EQ(device.open(&again, format, &CountDone, 0), kWaveOk);
  EXPECT_EQ(device.close(again), kWaveOk);
  EXPECT_EQ(gHandedBack.load(), 0);
}

}  // namespace
}  // namespace kaleidra
