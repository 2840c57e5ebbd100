#include "mpegaudio/SubbandUnit.h"

#include <cmath>

namespace kaleidra {
namespace {

// Scale factors fall by a cube root of two per index, so three steps halve the value: index 0
// gives 2.0, index 3 gives 1.0, index 6 gives 0.5. Entry 63 lies outside the series and is set to
// zero, which silences the samples it scales.
struct ScaleFactorTable {
  double values[64];
  ScaleFactorTable() {
    for (int i = 0; i < 63; ++i) values[i] = 2.0 * std::pow(2.0, -i / 3.0);
    values[63] = 0.0;
  }
};
const ScaleFactorTable kScaleFactors;

// Layer I requantisation by allocation a (1..14): with n = a + 1 bits,
// factor 2 / (2^n - 1) and offset -(2^n - 2) / (2^n - 1). Allocation 15 is forbidden and
// treated as 0.
struct Layer1Table {
  double factor[15];
  double offset[15];
  Layer1Table() {
    factor[0] = offset[0] = 0.0;
    // With a = 1 a code has 2 bits and levels is 3, so the factor is 2/3 and the offset -2/3:
    // codes 0, 1 and 2 become -2/3, 0 and 2/3. Entry 0 stays zero, since allocation 0 means no
    // samples.
    for (int a = 1; a < 15; ++a) {
      double levels = std::ldexp(1.0, a + 1) - 1.0;
      factor[a] = 2.0 / levels;
      offset[a] = -(levels - 1.0) / levels;
    }
  }
};
const Layer1Table kLayer1;

// Layer II quantisation classes, ISO/IEC 11172-3 Table 3-B.4: steps, bits per codeword,
// C and D as printed there.
struct ClassRow {
  uint32_t steps, bits;
  double c, d;
};
const ClassRow kClassRows[17] = {
    {3, 5, 1.33333333333, 0.50000000000},       {5, 7, 1.60000000000, 0.50000000000},
    {7, 3, 1.14285714286, 0.25000000000},       {9, 10, 1.77777777777, 0.50000000000},
    {15, 4, 1.06666666666, 0.12500000000},      {31, 5, 1.03225806452, 0.06250000000},
    {63, 6, 1.01587301587, 0.03125000000},      {127, 7, 1.00787401575, 0.01562500000},
    {255, 8, 1.00392156863, 0.00781250000},     {511, 9, 1.00195694716, 0.00390625000},
    {1023, 10, 1.00097751711, 0.00195312500},   {2047, 11, 1.00048851979, 0.00097656250},
    {4095, 12, 1.00024420024, 0.00048828125},   {8191, 13, 1.00012208522, 0.00024414063},
    {16383, 14, 1.00006103888, 0.00012207031},  {32767, 15, 1.00003051851, 0.00006103516},
    {65535, 16, 1.00001525902, 0.00003051758},
};

// Holds the class descriptions plus ready-made sample triples for the three grouped classes. The
// classes point into the group arrays of this same object, so a copy would still refer to the
// original's arrays.
struct Layer2Tables {
  double groups3[27][3];
  double groups5[125][3];
  double groups9[729][3];
  QuantClass classes[17];

  // A grouped codeword packs three samples as digits in base `steps`, the first sample being the
  // lowest digit. With 3 steps, code 5 = 2 + 1*3 + 0*9 gives the digits 2, 1, 0; with f = 0.5, c =
  // 1.333 and d = 0.5 they become 0.667, 0 and -0.667. C and D are applied here already, so
  // requantised must not apply them again.
  static void FillGroups(double (*rows)[3], uint32_t steps, double f, double c, double d) {
    uint32_t count = steps * steps * steps;
    for (uint32_t code = 0; code < count; ++code) {
      uint32_t rest = code;
      for (int k = 0; k < 3; ++k) {
        double s = (rest % steps) * f - 1.0;
        rows[code][k] = c * (s + d);
        rest /= steps;
      }
    }
  }

  Layer2Tables() {
    for (int i = 0; i < 17; ++i) {
      const ClassRow& r = kClassRows[i];
      QuantClass& q = classes[i];
      q.steps = r.steps;
      q.codewordBits = r.bits;
      q.c = r.c;
      q.d = r.d;
      q.groups = nullptr;
      q.groupCount = 0;
      // Bits per sample of the class: grouped classes count as 2, 3 and 4 bits.
      uint32_t n = r.steps == 3 ? 2 : r.steps == 5 ? 3 : r.steps == 9 ? 4 : r.bits;
      // Scales an n-bit code to the range 0 up to just below 2, which subtracting 1 later centres
      // on zero. For the 7-step class n is 3 and f is 0.25, so codes 0 to 6 map to -1.0 to 0.5
      // before C and D are applied.
      q.f = std::ldexp(1.0, 1 - static_cast<int>(n));
    }
    // The tables need f, c and d, so this has to follow the loop above. Class indexes 0, 1 and 3
    // are the rows with 3, 5 and 9 steps; index 2 has 7 steps and is not grouped, so its groups
    // pointer stays null.
    FillGroups(groups3, 3, classes[0].f, classes[0].c, classes[0].d);
    FillGroups(groups5, 5, classes[1].f, classes[1].c, classes[1].d);
    FillGroups(groups9, 9, classes[3].f, classes[3].c, classes[3].d);
    classes[0].groups = groups3;
    classes[0].groupCount = 27;
    classes[1].groups = groups5;
    classes[1].groupCount = 125;
    classes[3].groups = groups9;
    classes[3].groupCount = 729;
  }
};
// Built by a constructor at program start, like the other two tables, so static initialisers in
// other source files must not count on it being filled yet.
const Layer2Tables kLayer2;

// Allocation value -> class index (-1 for none), ISO/IEC 11172-3 Table 3-B.2 (tables a and
// b share their lists, as do c and d) and the ISO/IEC 13818-3 table for the lower rates.
const int8_t kListAB0[16] = {-1, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// A list's length has to be 2 to the power of the width Layer2AllocationBits returns for the same
// subbands. The entries are indexes into kClassRows: here allocation 2 selects class 1, with 5
// steps, and allocation 15 jumps to class 16, with 65535 steps.
const int8_t kListAB3[16] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
const int8_t kListAB11[8] = {-1, 0, 1, 2, 3, 4, 5, 16};
const int8_t kListAB23[4] = {-1, 0, 1, 16};
const int8_t kListCD0[16] = {-1, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const int8_t kListCD2[8] = {-1, 0, 1, 3, 4, 5, 6, 7};
const int8_t kListLsf0[16] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
const int8_t kListLsf4[8] = {-1, 0, 1, 3, 4, 5, 6, 7};
const int8_t kListLsf11[4] = {-1, 0, 1, 3};

// Version 0 has its own lists, so the small subband count selects tables c and d only for version
// 1.
bool UsesTablesCD(const FrameHeader& header) { return header.version == 1 && header.subbandCount <= 12; }

}  // namespace

// The mask keeps every index inside the 64 entries; 6-bit values from the stream pass through
// unchanged.
double ScaleFactorValue(uint32_t index) { return kScaleFactors.values[index & 63]; }

// The subband limits here must stay in step with the list choice in Layer2Class. A width that is
// off by one bit would misplace everything read after it in the frame.
uint32_t Layer2AllocationBits(const FrameHeader& header, uint32_t sb) {
  if (header.version == 0) return sb < 4 ? 4 : sb < 11 ? 3 : 2;
  if (UsesTablesCD(header)) return sb < 2 ? 4 : 3;
  return sb < 11 ? 4 : sb < 23 ? 3 : 2;
}

// Returns null both for allocation 0 and for a value too large for the subband's width, so callers
// treat null as "no samples". Otherwise the result points into the static table and stays valid
// while the program runs.
const QuantClass* Layer2Class(const FrameHeader& header, uint32_t sb, uint32_t allocation) {
  const int8_t* list;
  if (header.version == 0)
    list = sb < 4 ? kListLsf0 : sb < 11 ? kListLsf4 : kListLsf11;
  else if (UsesTablesCD(header))
    list = sb < 2 ? kListCD0 : kListCD2;
  else
    list = sb < 3 ? kListAB0 : sb < 11 ? kListAB3 : sb < 23 ? kListAB11 : kListAB23;
  uint32_t width = Layer2AllocationBits(header, sb);
  if (allocation >= (1u << width)) return nullptr;
  int index = list[allocation];
  return index < 0 ? nullptr : &kLayer2.classes[index];
}

// ---- Layer I ----

void Layer1MonoUnit::ReadChannelAllocation(FrameStream& stream, FrameCrc* crc, Channel& c) {
  c.allocation = stream.getBits(4);
  // The checksum must cover the bits as they stood in the stream, so this comes before the
  // forbidden value 15 is replaced by 0.
  if (crc) crc->addBits(c.allocation, 4);
  if (c.allocation == 15) c.allocation = 0;
  if (c.allocation != 0) {
    // Allocation a means codes of a + 1 bits, from 2 bits for 1 up to 15 bits for 14. With
    // allocation 0 these fields keep their old values, which is why later steps test the
    // allocation before using them.
    c.sampleLength = c.allocation + 1;
    c.factor = kLayer1.factor[c.allocation];
    c.offset = kLayer1.offset[c.allocation];
  }
}

void Layer1MonoUnit::ReadChannelSample(FrameStream& stream, Channel& c) {
  if (c.allocation != 0) c.sample = static_cast<double>(stream.getBits(c.sampleLength));
}

// Counts the reads of a frame and returns true on the twelfth. Setting the counter back to zero
// lets the next round of twelve start without a separate reset.
bool Layer1MonoUnit::countRead() {
  if (++sampleCounter_ == 12) {
    sampleCounter_ = 0;
    return true;
  }
  return false;
}

void Layer1MonoUnit::readAllocation(FrameStream& stream, const FrameHeader&, FrameCrc* crc) {
  ReadChannelAllocation(stream, crc, ch0_);
}

void Layer1MonoUnit::readScaleFactors(FrameStream& stream, const FrameHeader&) {
  if (ch0_.allocation != 0) ch0_.scaleFactor = ScaleFactorValue(stream.getBits(6));
}

bool Layer1MonoUnit::readSamples(FrameStream& stream) {
  ReadChannelSample(stream, ch0_);
  return countRead();
}

bool Layer1MonoUnit::putNextSample(PolyphaseFilter* filter0, PolyphaseFilter*) {
  if (ch0_.allocation != 0)
    filter0->setSample(subband_, (ch0_.sample * ch0_.factor + ch0_.offset) * ch0_.scaleFactor);
  // One read supplies one sample per channel in Layer I, so the unit is done after each put.
  return true;
}

// Intensity stereo shares one allocation and one sample code between the channels, but each has
// its own scale factor, the left one first in the stream.
void Layer1IntensityUnit::readScaleFactors(FrameStream& stream, const FrameHeader&) {
  if (ch0_.allocation != 0) {
    ch0_.scaleFactor = ScaleFactorValue(stream.getBits(6));
    scaleFactor1_ = ScaleFactorValue(stream.getBits(6));
  }
}

bool Layer1IntensityUnit::putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) {
  if (ch0_.allocation != 0) {
    // Requantised once, then scaled per channel. A null filter1 drops the second output only; its
    // scale factor has still been read, so the stream position does not depend on the output
    // choice.
    double value = ch0_.sample * ch0_.factor + ch0_.offset;
    filter0->setSample(subband_, value * ch0_.scaleFactor);
    if (filter1) filter1->setSample(subband_, value * scaleFactor1_);
  }
  return true;
}

void Layer1StereoUnit::readAllocation(FrameStream& stream, const FrameHeader&, FrameCrc* crc) {
  ReadChannelAllocation(stream, crc, ch0_);
  ReadChannelAllocation(stream, crc, ch1_);
}

void Layer1StereoUnit::readScaleFactors(FrameStream& stream, const FrameHeader&) {
  if (ch0_.allocation != 0) ch0_.scaleFactor = ScaleFactorValue(stream.getBits(6));
  if (ch1_.allocation != 0) ch1_.scaleFactor = ScaleFactorValue(stream.getBits(6));
}

// The channels alternate within each subband, channel 0 first, and a channel without allocation
// takes no bits. Swapping the two reads would hand each channel the other's codes.
bool Layer1StereoUnit::readSamples(FrameStream& stream) {
  ReadChannelSample(stream, ch0_);
  ReadChannelSample(stream, ch1_);
  return countRead();
}

bool Layer1StereoUnit::putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) {
  if (ch0_.allocation != 0)
    filter0->setSample(subband_, (ch0_.sample * ch0_.factor + ch0_.offset) * ch0_.scaleFactor);
  if (ch1_.allocation != 0 && filter1)
    filter1->setSample(subband_, (ch1_.sample * ch1_.factor + ch1_.offset) * ch1_.scaleFactor);
  return true;
}

// ---- Layer II ----

void Layer2MonoUnit::readChannelAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc,
                                           Channel& c) {
  uint32_t width = Layer2AllocationBits(header, subband_);
  c.allocation = stream.getBits(width);
  if (crc) crc->addBits(c.allocation, width);
  c.quant = Layer2Class(header, subband_, c.allocation);
  // Clearing the allocation whenever there is no class guarantees that a nonzero allocation
  // implies a usable quant pointer, which the later methods dereference without a check.
  if (!c.quant) c.allocation = 0;
}

void Layer2MonoUnit::ReadSelection(FrameStream& stream, FrameCrc* crc, uint32_t& scfsi) {
  scfsi = stream.getBits(2);
  if (crc) crc->addBits(scfsi, 2);
}

// Expands one to three transmitted scale factors into three, one for each third of the frame. The
// selection is a 2-bit value, so the default branch is 3: the first factor stands alone and the
// second serves the last two thirds.
void Layer2MonoUnit::ReadScaleFactorSet(FrameStream& stream, uint32_t scfsi, double* f) {
  switch (scfsi) {
    case 0:
      f[0] = ScaleFactorValue(stream.getBits(6));
      f[1] = ScaleFactorValue(stream.getBits(6));
      f[2] = ScaleFactorValue(stream.getBits(6));
      break;
    case 1:
      f[0] = f[1] = ScaleFactorValue(stream.getBits(6));
      f[2] = ScaleFactorValue(stream.getBits(6));
      break;
    case 2:
      f[0] = f[1] = f[2] = ScaleFactorValue(stream.getBits(6));
      break;
    default:
      f[0] = ScaleFactorValue(stream.getBits(6));
      f[1] = f[2] = ScaleFactorValue(stream.getBits(6));
      break;
  }
}

// Reads three consecutive samples of one channel. A grouped class takes one codeword for all
// three, while the others take one codeword per sample. For 3 steps the codeword has 5 bits but
// only codes 0 to 26 exist, hence the range test before the table is used.
void Layer2MonoUnit::ReadChannelSamples(FrameStream& stream, const QuantClass* q, double* samples) {
  if (q->groups) {
    uint32_t code = stream.getBits(q->codewordBits);
    if (code < q->groupCount) {
      samples[0] = q->groups[code][0];
      samples[1] = q->groups[code][1];
      samples[2] = q->groups[code][2];
    } else {
      // Beyond the last row of the group table: not a valid codeword, silence.
      samples[0] = samples[1] = samples[2] = 0.0;
    }
  } else {
    for (int k = 0; k < 3; ++k) samples[k] = stream.getBits(q->codewordBits) * q->f - 1.0;
  }
}

// Grouped samples come from the table finished; the others still lack C and D. With 7 steps, code
// 6 was stored as 6 * 0.25 - 1 = 0.5 and becomes (0.5 + 0.25) * 1.142857 = 0.857.
double Layer2MonoUnit::requantised(const Channel& c) const {
  double v = c.samples[groupNumber_];
  if (!c.quant->groups) v = (v + c.quant->d) * c.quant->c;
  return v;
}

// endRead has already counted the current read, so the counter runs from 1 to 12 here: 1 to 4 use
// the first factor, 5 to 8 the second and 9 to 12 the third.
double Layer2MonoUnit::scalePart(const double* factors) const {
  return factors[granuleCounter_ <= 4 ? 0 : granuleCounter_ <= 8 ? 1 : 2];
}

bool Layer2MonoUnit::endRead() {
  groupNumber_ = 0;
  return ++granuleCounter_ == 12;
}

// True after the third put. A new read has to come before the next put, because groupNumber_ is
// then 3 and would index past the samples.
bool Layer2MonoUnit::endPut() { return ++groupNumber_ == 3; }

void Layer2MonoUnit::readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) {
  readChannelAllocation(stream, header, crc, ch0_);
}

void Layer2MonoUnit::readScaleFactorSelection(FrameStream& stream, FrameCrc* crc) {
  if (ch0_.allocation != 0) ReadSelection(stream, crc, ch0_.scfsi);
}

void Layer2MonoUnit::readScaleFactors(FrameStream& stream, const FrameHeader&) {
  if (ch0_.allocation != 0) ReadScaleFactorSet(stream, ch0_.scfsi, ch0_.scaleFactors);
}

bool Layer2MonoUnit::readSamples(FrameStream& stream) {
  if (ch0_.allocation != 0) ReadChannelSamples(stream, ch0_.quant, ch0_.samples);
  return endRead();
}

bool Layer2MonoUnit::putNextSample(PolyphaseFilter* filter0, PolyphaseFilter*) {
  if (ch0_.allocation != 0) filter0->setSample(subband_, requantised(ch0_) * scalePart(ch0_.scaleFactors));
  return endPut();
}

// Both selections precede the scale factors in the stream, so they are kept until readScaleFactors
// knows how many values to fetch for each channel.
void Layer2IntensityUnit::readScaleFactorSelection(FrameStream& stream, FrameCrc* crc) {
  if (ch0_.allocation != 0) {
    ReadSelection(stream, crc, ch0_.scfsi);
    ReadSelection(stream, crc, scfsi1_);
  }
}

void Layer2IntensityUnit::readScaleFactors(FrameStream& stream, const FrameHeader&) {
  if (ch0_.allocation != 0) {
    ReadScaleFactorSet(stream, ch0_.scfsi, ch0_.scaleFactors);
    ReadScaleFactorSet(stream, scfsi1_, scaleFactors1_);
  }
}

bool Layer2IntensityUnit::putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) {
  if (ch0_.allocation != 0) {
    double v = requantised(ch0_);
    filter0->setSample(subband_, v * scalePart(ch0_.scaleFactors));
    if (filter1) filter1->setSample(subband_, v * scalePart(scaleFactors1_));
  }
  return endPut();
}

void Layer2StereoUnit::readAllocation(FrameStream& stream, const FrameHeader& header, FrameCrc* crc) {
  readChannelAllocation(stream, header, crc, ch0_);
  readChannelAllocation(stream, header, crc, ch1_);
}

// Each channel is tested separately, since one may have samples in this subband while the other
// has none and therefore sends no selection bits.
void Layer2StereoUnit::readScaleFactorSelection(FrameStream& stream, FrameCrc* crc) {
  if (ch0_.allocation != 0) ReadSelection(stream, crc, ch0_.scfsi);
  if (ch1_.allocation != 0) ReadSelection(stream, crc, ch1_.scfsi);
}

void Layer2StereoUnit::readScaleFactors(FrameStream& stream, const FrameHeader&) {
  if (ch0_.allocation != 0) ReadScaleFactorSet(stream, ch0_.scfsi, ch0_.scaleFactors);
  if (ch1_.allocation != 0) ReadScaleFactorSet(stream, ch1_.scfsi, ch1_.scaleFactors);
}

bool Layer2StereoUnit::readSamples(FrameStream& stream) {
  if (ch0_.allocation != 0) ReadChannelSamples(stream, ch0_.quant, ch0_.samples);
  if (ch1_.allocation != 0) ReadChannelSamples(stream, ch1_.quant, ch1_.samples);
  return endRead();
}

bool Layer2StereoUnit::putNextSample(PolyphaseFilter* filter0, PolyphaseFilter* filter1) {
  if (ch0_.allocation != 0) filter0->setSample(subband_, requantised(ch0_) * scalePart(ch0_.scaleFactors));
  // Without a second filter the channel's samples are parsed but not output. endPut still runs
  // once per call, as both channels share the same position in the triple.
  if (ch1_.allocation != 0 && filter1)
    filter1->setSample(subband_, requantised(ch1_) * scalePart(ch1_.scaleFactors));
  return endPut();
}

}  // namespace kaleidra
