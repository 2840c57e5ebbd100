#pragma once
// The synthesis subband filter: 32 subband samples in, 32 PCM samples out per call, in
// double precision, clipped and truncated to 16 bits and handed to a PcmOutput.

#include <cstdint>

#include "mpegaudio/PcmOutput.h"

namespace kaleidra {

class PolyphaseFilter {
 public:
  PolyphaseFilter(uint32_t channel, double scale);
  PolyphaseFilter(const PolyphaseFilter&) = delete;
  PolyphaseFilter& operator=(const PolyphaseFilter&) = delete;

  // Clears the history and the input slots.
  void reset();

  void setSample(uint32_t subband, double value) { slots_[subband & 31] = value; }
  double* slots() { return slots_; }

  // Computes one time slot from the input slots, appends its 32 samples to `output` and
  // clears the slots.
  void emitPcm(PcmOutput& output);

  // The same computation, storing the 32 samples instead (for tests and tools).
  void emitPcm(int16_t* samples);

  // Computes `count` time slots in a row, as many emitPcm calls would, with subband sb's
  // sample of slot s read from in[stride * sb + s] instead of the input slots (which are
  // neither read nor changed). Layer III hands over a granule's 18 slots at once, so that
  // the matrixing of four slots runs side by side: `in` must be readable for s up to
  // `count` rounded up to a multiple of four (the extra values are read, not used).
  // Output is a PcmOutput or a final class derived from it (see PcmOutput::takeSlots),
  // whose appendSample is then inlined here even where the caller is compiled for size.
  template <class Output>
  __attribute__((flatten)) void emitSlots(const double* in, uint32_t stride, uint32_t count, Output& output) {
    SlotRun run(*this, in, stride, count);
    int16_t samples[32];
    const uint32_t channel = channel_;
    while (run.next(samples))
      for (int i = 0; i < 32; ++i) output.appendSample(channel, samples[i]);
  }

  uint32_t channel() const { return channel_; }

  // The matrixing and windowing use AVX2 where the processor has it; tests switch to the
  // portable forms (SSE2 or plain C++) to check them too. Not for use while a filter runs.
  static void UsePortableWindowing(bool portable);

  // The kernels by name: false (and the kernels unchanged) where this build or the
  // processor lacks them. Plain C++ is built everywhere, SSE2 where the compiler targets it.
  enum class Kernels { Avx2, Sse2, Plain };
  static bool UseKernels(Kernels kernels);

  // Columns of the history are padded from 17 rows to 20 (whole vectors of four).
  static constexpr int kColumnStride = 20;

  // Converts a filter output to a 16-bit sample: clipped, truncated toward zero.
  static int16_t ToSample(double value) {
    double clipped = value > 32767.0 ? 32767.0 : value;
    clipped = clipped >= -32768.0 ? clipped : -32768.0;
    return static_cast<int16_t>(static_cast<int32_t>(clipped));
  }

 private:
  // The slots of one emitSlots call, one at a time. The history stores are made ahead:
  // a slot's windowing reads only the current buffer, so the next slot's first half
  // (which goes to the other buffer) is stored together with this slot's second half,
  // right after this slot's windowing and before its samples are handed on. The
  // windowing then never reads values stored just before it, which the processor would
  // have to wait for (a wide load cannot take its data from narrower stores in flight).
  class SlotRun {
   public:
    SlotRun(PolyphaseFilter& filter, const double* in, uint32_t stride, uint32_t count);
    // The next slot's 32 samples; false when all slots are done.
    bool next(int16_t* samples);

   private:
    alignas(32) double t_[32 * 4];  // matrixing results of up to four slots, slot-major
    PolyphaseFilter& filter_;
    const double* in_;
    uint32_t stride_, count_;
    uint32_t slot_ = 0, first_ = 0, lanes_ = 0, lane_ = 0;
  };

  // Windows the current buffer, whose write column holds the newest result, into 32
  // samples; then advance moves to the next column and the other buffer.
  void window(int16_t* samples);
  void advance();
  double* other() { return current_ == bufferA_ ? bufferB_ : bufferA_; }

  // The V history, two buffers of 16 columns, one column per call (rows 0..16 of the 32
  // rows of a result; the others follow by symmetry): row r of column c at
  // kColumnStride c + r. Both live in history_, from its first 64-byte boundary on, so
  // that the windowing's loads of rows 0..3, 4..7... never straddle two cache lines
  // wherever the filter was allocated (the class itself stays at the alignment operator
  // new gives: an over-aligned class would need the aligned operator new, which the
  // player does without).
  static constexpr int kBufferSize = 16 * kColumnStride;
  double history_[2 * kBufferSize + 8];
  double* bufferA_;
  double* bufferB_;
  alignas(16) double slots_[32];
  double* current_;
  uint32_t writeColumn_;
  uint32_t channel_;
  double scale_;
};

}  // namespace kaleidra
