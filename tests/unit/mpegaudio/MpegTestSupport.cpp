/*
 * Gives the MPEG audio tests files to decode and the decoded samples in memory. Hand-made bytes or
 * sox signals go into a scratch directory, DecodeFile runs the decode loop on a path with a
 * MemoryOutput as its sink, and Compare measures samples against reference PCM. The scratch
 * directory is global state shared by the path, signal and encode helpers, and the first request
 * for a path creates it. Nothing here asserts, so a test has to check the results itself.
 */
#include "MpegTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <unistd.h>

#include "mpegaudio/FrameHeader.h"

namespace kaleidra::test {

void MemoryOutput::appendSample(uint32_t channel, int16_t sample) {
  if (channel < 2) pending_[channel].push_back(sample);
}

// Interleaves the pending samples, taking the longer channel as the frame's length: 3 samples on
// the left and 2 on the right give 6 values, the last one 0. With one channel, samples pending for
// channel 1 are dropped.
void MemoryOutput::writeFrame() {
  size_t n = pending_[0].size();
  if (channels_ == 2 && pending_[1].size() > n) n = pending_[1].size();
  for (size_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < channels_; ++c) samples.push_back(i < pending_[c].size() ? pending_[c][i] : 0);
  pending_[0].clear();
  pending_[1].clear();
  ++frames;
}

Decoded DecodeFile(const std::string& path) {
  Decoded d;
  TrackDecodeObjects objects;
  // Ownership of the output goes to the decode loop, and this pointer only observes it. It is read
  // after the call, so the output must still exist then; it stays null when the loop never asks
  // for an output.
  MemoryOutput* memory = nullptr;
  TrackDecodeResult result = DecodeTrackFile(path.c_str(), objects, [&](const FrameHeader& first) {
    auto output = std::make_unique<MemoryOutput>(first.channels());
    memory = output.get();
    return std::unique_ptr<PcmOutput>(std::move(output));
  });
  if (result.open != TrackOpen::Ok) return d;
  d.opened = true;
  d.layer = result.layer;
  d.rate = result.sampleRate;
  d.channels = result.channels;
  d.stats = result.stats;
  if (memory != nullptr) {
    d.samples = std::move(memory->samples);
    d.outputFrames = memory->frames;
  }
  return d;
}

namespace {

// The scratch directory, made on first use and removed with everything in it when the
// test program ends.
struct Scratch {
  std::string dir;
  ~Scratch() {
    if (!dir.empty()) {
      std::error_code ignored;
      // The error_code overload reports a failure without throwing, which would end the program
      // from a destructor.
      std::filesystem::remove_all(dir, ignored);
    }
  }
};
Scratch gScratch;

}  // namespace

std::string ScratchDir() {
  if (gScratch.dir.empty()) {
    char pattern[] = "/tmp/kaleidra-mpeg-XXXXXX";
    if (const char* made = mkdtemp(pattern)) gScratch.dir = made;
  }
  // The fallback is not stored in gScratch.dir, so the destructor never removes /tmp itself, and
  // the next call tries mkdtemp again.
  return gScratch.dir.empty() ? std::string("/tmp") : gScratch.dir;
}

std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

// The parentheses make the redirection cover the whole of a compound command such as "a && b".
bool RunCommand(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

bool HaveTool(const char* name) { return RunCommand(std::string("command -v ") + name); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<int16_t> ReadPcm16(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return s;
}

Difference Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, size_t offset) {
  Difference d;
  // An offset at or past the end leaves compared at 0 and the errors at 0 too, so a caller must
  // check compared before trusting a small difference.
  if (offset >= reference.size()) return d;
  d.compared = std::min(ours.size(), reference.size() - offset);
  double sum = 0.0;
  for (size_t i = 0; i < d.compared; ++i) {
    int diff = ours[i] - reference[offset + i];
    // A difference can reach 65535, whose square does not fit a 32-bit int, so the product is
    // formed in double.
    sum += double(diff) * diff;
    if (std::abs(diff) > d.maxAbs) d.maxAbs = std::abs(diff);
  }
  d.rms = d.compared ? std::sqrt(sum / d.compared) : 0.0;
  return d;
}

std::string Signal(uint32_t rate, uint32_t channels, double seconds) {
  std::string path = ScratchPath("signal-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" +
                                 std::to_string(int(seconds * 1000)) + ".wav");
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  // Two fifths of the rate keeps the sweep below half the rate: 17640 Hz at 44100.
  std::string top = std::to_string(rate * 2 / 5);
  std::string length = std::to_string(seconds);
  // -R: sox's fixed random numbers.
  if (channels == 2)
    RunCommand("sox -R -n -r " + std::to_string(rate) + " -c 2 -b 16 " + path + " synth " + length + " pinknoise sine 200-" +
               top + " vol 0.5");
  else
    RunCommand("sox -R -n -r " + std::to_string(rate) + " -c 1 -b 16 " + path + " synth " + length + " sine 200-" + top +
               " pinknoise remix - vol 0.5");
  return path;
}

std::string Encode(const std::string& name, const std::string& command) {
  std::string out = ScratchPath(name);
  RunCommand(command + " " + out);
  return out;
}

std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  size_t i = 0;
  while (i + 4 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF0) == 0xF0) {
    uint32_t word = uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
    FrameHeader h;
    h.version = (word >> 19) & 1;
    h.sampleFrequency = (word >> 10) & 3;
    h.decodeWord(word);
    const uint32_t length = h.frameLength();
    // A length of 0 would leave i in place and repeat the loop forever.
    if (length == 0) break;
    at.push_back(i);
    i += length;
  }
  return at;
}

std::vector<uint8_t> HeaderBytes(uint32_t word) {
  return {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

}  // namespace kaleidra::test
