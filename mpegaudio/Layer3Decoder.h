#pragma once
// Decodes the audio of layer III frames (both sampling-frequency families) into subband
// samples and feeds them, 32 at a time, to the synthesis filters.

#include <cstdint>
#include <memory>

#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/MainDataReservoir.h"
#include "mpegaudio/PolyphaseFilter.h"
#include "mpegaudio/PcmOutput.h"

namespace kaleidra {

struct GranuleInfo {
  int32_t part2_3_length = 0;
  int32_t big_values = 0;
  int32_t global_gain = 0;
  int32_t scalefac_compress = 0;
  int32_t window_switching_flag = 0;
  int32_t block_type = 0;
  int32_t mixed_block_flag = 0;
  int32_t table_select[3] = {0, 0, 0};
  int32_t subblock_gain[3] = {0, 0, 0};
  int32_t region0_count = 0;
  int32_t region1_count = 0;
  int32_t preflag = 0;
  int32_t scalefac_scale = 0;
  int32_t count1table_select = 0;
};

struct SideInfo {
  int32_t main_data_begin = 0;
  int32_t private_bits = 0;
  int32_t scfsi[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  GranuleInfo granules[2][2];  // [granule][channel]
};

struct ScaleFactors {
  int32_t l[23] = {};
  int32_t s[3][13] = {};
};

class Layer3Decoder {
 public:
  Layer3Decoder(FrameStream* stream, FrameHeader* header, PolyphaseFilter* filter0, PolyphaseFilter* filter1,
                PcmOutput* output);
  Layer3Decoder(const Layer3Decoder&) = delete;
  Layer3Decoder& operator=(const Layer3Decoder&) = delete;

  // Decodes the frame that readHeader has just loaded. Returns true when the frame gave
  // sound (and ended with writeFrame); false when it was skipped because its main data
  // begins before the bytes the reservoir holds, or its side information is invalid.
  bool decodeFrame();

  // The inverse MDCT uses AVX2 where the processor has it; tests switch to the portable
  // form to check it too. Not for use while a decoder runs.
  static void UsePortableTransform(bool portable);

 private:
  bool readSideInfo();
  void readScaleFactors(uint32_t gr, uint32_t ch);
  void readScaleFactorsLsf(uint32_t ch);
  void huffmanDecode(uint32_t gr, uint32_t ch);
  void requantise(uint32_t gr, uint32_t ch);
  void stereo(uint32_t gr);
  void intensityPositions(uint32_t gr, int32_t* positions, double* left, double* right);
  void hybrid(uint32_t gr, uint32_t ch);

  FrameStream* stream_;
  FrameHeader* header_;
  PolyphaseFilter* filters_[2];
  PcmOutput* output_;
  uint32_t channels_;
  uint32_t granules_;
  int32_t bandRow_;
  int32_t frameStart_ = 0;
  int32_t part2Start_ = 0;
  std::unique_ptr<MainDataReservoir> reservoir_;
  std::unique_ptr<SideInfo> sideInfo_;
  ScaleFactors scaleFactors_[2];
  int32_t quantised_[576 + 4];
  int32_t decodedCount_[2] = {576, 576};
  // Requantised lines, turned into the stereo output in place, then (long blocks) the
  // hybrid synthesis works in place too.
  // Padded: the synthesis filters read the 18 time slots of a subband four at a time.
  double requantised_[2][576 + 4];
  double hybridBuffer_[576 + 4];
  double overlap_[2][576];
};

}  // namespace kaleidra
