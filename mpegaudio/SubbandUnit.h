#pragma once
// Layer I and II audio data, one unit per coded subband and frame. The decode loop calls
// the units in the bitstream's order: every unit's allocation, (layer II) every unit's
// scale-factor selection, the checksum test, every unit's scale factors, then for each
// read of samples every unit's samples and the time slots they fill.

#include <cstdint>

#include "mpegaudio/FrameCrc.h"
#include "mpegaudio/FrameHeader.h"
#include "mpegaudio/FrameStream.h"
#include "mpegaudio/PolyphaseFilter.h"

namespace kaleidra {

class SubbandUnit {
 public:
  // Units are deleted through this base by the decode loop, so the destructor is virtual.
  virtual ~SubbandUnit() = default;
  virtual void readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) = 0;
  virtual void readScaleFactors(FrameStream& stream, const FrameHeader& header) = 0;
  // True once all samples of the frame have been read.
  virtual bool readSamples(FrameStream& stream) = 0;
  // Writes the next sample of each channel into the filters' slots; true once the samples
  // of the current read have all been put.
  virtual bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) = 0;
  // Layer II only.
  virtual void readScaleFactorSelection(FrameStream&, FrameCrc*) {}

 protected:
  explicit SubbandUnit(uint32_t subband) : subband_(subband) {}
  uint32_t subband_;
};

// Scale factors of layers I and II: 2 * 2^(-i/3), and 0 for the index 63.
double ScaleFactorValue(uint32_t index);

class Layer1MonoUnit : public SubbandUnit {
 public:
  explicit Layer1MonoUnit(uint32_t subband) : SubbandUnit(subband) {}
  void readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) override;
  void readScaleFactors(FrameStream& stream, const FrameHeader& header) override;
  bool readSamples(FrameStream& stream) override;
  bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) override;

 protected:
  struct Channel {
    uint32_t allocation = 0;
    uint32_t sampleLength = 0;
    double scaleFactor = 0.0;
    double sample = 0.0;
    double factor = 0.0;
    double offset = 0.0;
  };
  static void ReadChannelAllocation(FrameStream& stream, FrameCrc* crc, Channel& c);
  static void ReadChannelSample(FrameStream& stream, Channel& c);
  bool countRead();

  uint32_t sampleCounter_ = 0;
  Channel ch0_;
};

class Layer1IntensityUnit : public Layer1MonoUnit {
 public:
  using Layer1MonoUnit::Layer1MonoUnit;
  void readScaleFactors(FrameStream& stream, const FrameHeader& header) override;
  bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) override;

 private:
  double scaleFactor1_ = 0.0;
};

class Layer1StereoUnit : public Layer1MonoUnit {
 public:
  using Layer1MonoUnit::Layer1MonoUnit;
  void readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) override;
  void readScaleFactors(FrameStream& stream, const FrameHeader& header) override;
  bool readSamples(FrameStream& stream) override;
  bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) override;

 private:
  Channel ch1_;
};

// A layer II quantisation class (ISO/IEC 11172-3 Table 3-B.4).
struct QuantClass {
  uint32_t steps;
  uint32_t codewordBits;  // per sample, or per group of three for grouped classes
  double c;
  double d;
  double f;                   // step factor 2^(1 - n)
  const double (*groups)[3];  // requantised triples for grouped classes, else null
  uint32_t groupCount;
};

// The class that allocation value `allocation` selects in subband `subband`, or null for
// allocation 0 (or a value the table does not list).
const QuantClass* Layer2Class(const FrameHeader& header, uint32_t subband, uint32_t allocation);
// Width of the allocation field of a subband.
uint32_t Layer2AllocationBits(const FrameHeader& header, uint32_t subband);

class Layer2MonoUnit : public SubbandUnit {
 public:
  explicit Layer2MonoUnit(uint32_t subband) : SubbandUnit(subband) {}
  void readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) override;
  void readScaleFactorSelection(FrameStream& stream, FrameCrc* crc) override;
  void readScaleFactors(FrameStream& stream, const FrameHeader& header) override;
  bool readSamples(FrameStream& stream) override;
  bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) override;

 protected:
  struct Channel {
    uint32_t allocation = 0;
    uint32_t scfsi = 0;
    double scaleFactors[3] = {0.0, 0.0, 0.0};
    const QuantClass* quant = nullptr;
    double samples[3] = {0.0, 0.0, 0.0};
  };
  void readChannelAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc, Channel& c);
  static void ReadSelection(FrameStream& stream, FrameCrc* crc, uint32_t& scfsi);
  static void ReadScaleFactorSet(FrameStream& stream, uint32_t scfsi, double* factors);
  static void ReadChannelSamples(FrameStream& stream, const QuantClass* quant, double* samples);
  // The requantised value of the current group position (before the scale factor).
  double requantised(const Channel& c) const;
  double scalePart(const double* factors) const;
  bool endRead();
  bool endPut();

  uint32_t granuleCounter_ = 0;
  uint32_t groupNumber_ = 0;
  Channel ch0_;
};

class Layer2IntensityUnit : public Layer2MonoUnit {
 public:
  using Layer2MonoUnit::Layer2MonoUnit;
  void readScaleFactorSelection(FrameStream& stream, FrameCrc* crc) override;
  void readScaleFactors(FrameStream& stream, const FrameHeader& header) override;
  bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) override;

 private:
  uint32_t scfsi1_ = 0;
  double scaleFactors1_[3] = {0.0, 0.0, 0.0};
};

class Layer2StereoUnit : public Layer2MonoUnit {
 public:
  using Layer2MonoUnit::Layer2MonoUnit;
  void readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) override;
  void readScaleFactorSelection(FrameStream& stream, FrameCrc* crc) override;
  void readScaleFactors(FrameStream& stream, const FrameHeader& header) override;
  bool readSamples(FrameStream& stream) override;
  bool putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) override;

 private:
  Channel ch1_;
};

}  // namespace kaleidra
