// The MP3 player's start and stop over the real winmm wave device, timed inside the
// process: from a tick of the track timer (IsTrackPlaying, then PlayTrackItem, which
// copies the track out of the package file into its temporary file and starts it) to the
// first buffer handed to the device, and from StopTrack in the middle of the track to its
// return. The track file itself stands in for the package file.
//
//   track_start_bench.exe TRACK [ROUNDS] [PLAY_SECONDS]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/ItemList.h"
#include "core/Package.h"
#include "sound/Mp3Player.h"
#include "sound/WaveDevice.h"

using namespace kaleidra;

namespace {

using Clock = std::chrono::steady_clock;

// The winmm device, with the moment of the first write after each arm().
class TimingDevice final : public WaveDevice {
 public:
  explicit TimingDevice(WaveDevice& real) : real_(real) {}
  void arm() { firstWrite_ = 0; }
  int64_t firstWrite() const { return firstWrite_.load(); }

  WaveResult open(WaveHandle* device, const WaveFormat& format, WaveCallback callback, uintptr_t instance) override {
    return real_.open(device, format, callback, instance);
  }
  WaveResult prepare(WaveHandle device, WaveHeader* header) override { return real_.prepare(device, header); }
  WaveResult unprepare(WaveHandle device, WaveHeader* header) override { return real_.unprepare(device, header); }
  WaveResult write(WaveHandle device, WaveHeader* header) override {
    int64_t none = 0;
    firstWrite_.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    return real_.write(device, header);
  }
  WaveResult reset(WaveHandle device) override { return real_.reset(device); }
  WaveResult close(WaveHandle device) override { return real_.close(device); }

 private:
  WaveDevice& real_;
  std::atomic<int64_t> firstWrite_{0};
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: track_start_bench TRACK [ROUNDS] [PLAY_SECONDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const double playSeconds = argc > 3 ? std::atof(argv[3]) : 4.0;
  TimingDevice device(*WinmmWaveDevice());
  SetTrackWaveDevice(&device);
  // A package of one track: the whole file.
  gPackage.file = std::fopen(argv[1], "rb");
  if (gPackage.file == nullptr || std::fseek(gPackage.file, 0, SEEK_END) != 0) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  PackageRecord& record = gPackage.records[0];
  record.kind = KIND_TRACK;
  record.value = 0;
  record.endOffset = static_cast<int32_t>(std::ftell(gPackage.file));
  gPackage.count = 1;
  TrackList.append(&record);
  std::vector<double> starts, stops;
  for (int round = 0; round < rounds; ++round) {
    device.arm();
    Clock::time_point tick = Clock::now();
    if (IsTrackPlaying() != 0) return 1;
    PlayTrackItem(0);
    if (!TrackStarted()) {
      std::fprintf(stderr, "%s: the track did not start\n", argv[1]);
      return 1;
    }
    while (device.firstWrite() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Clock::time_point first{Clock::duration(device.firstWrite())};
    starts.push_back(Milliseconds(first - tick));
    std::this_thread::sleep_for(std::chrono::duration<double>(playSeconds));
    if (IsTrackPlaying() != 1) {
      std::fprintf(stderr, "%s: the track ended before the stop\n", argv[1]);
      return 1;
    }
    Clock::time_point stop = Clock::now();
    StopTrack();
    stops.push_back(Milliseconds(Clock::now() - stop));
    std::printf("round %d: tick to first buffer %.1f ms, stop %.1f ms\n", round + 1, starts.back(), stops.back());
  }
  DeleteTrackTempFile();
  std::printf("median: tick to first buffer %.1f ms (min %.1f, max %.1f), stop %.1f ms (min %.1f, max %.1f)\n",
              Median(starts), *std::min_element(starts.begin(), starts.end()),
              *std::max_element(starts.begin(), starts.end()), Median(stops),
              *std::min_element(stops.begin(), stops.end()), *std::max_element(stops.begin(), stops.end()));
  return 0;
}
