#include "mpegaudio/Layer3Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mpegaudio/HuffmanTables.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace kaleidra {
namespace {

// Scale-factor band boundaries by band-table row: 22.05, 24 and 16 kHz (ISO/IEC 13818-3),
// then 44.1, 48 and 32 kHz (ISO/IEC 11172-3 Table 3-B.8). At 24 kHz long band 18 starts at
// line 332 (a start of 330 puts lines 330 and 331 under the wrong scale factor, which the
// 24 kHz conformance stream shows as errors of over a thousand LSB).
struct BandTable {
  int16_t l[23];
  int16_t s[14];
};
const BandTable kBands[6] = {
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
};

// ISO/IEC 11172-3: scale-factor lengths by scalefac_compress, and the pre-emphasis table.
const int32_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
const int32_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
const int32_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// ISO/IEC 13818-3: scale-factor bands per partition, by partition row and block kind
// (long, short, mixed).
const int32_t kPartitionBands[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Intensity ratios tan(i pi / 12) of ISO/IEC 11172-3, as written to eight decimals.
const double kIntensityRatio[16] = {0.0,        0.26794919, 0.57735027, 1.0,         1.73205081, 3.73205081,
                                    9.9999999e10, -3.73205081, -1.73205081, -1.0, -0.57735027, -0.26794919,
                                    0.0,        0.26794919, 0.57735027, 1.0};

const double kMidSide = 0.7071067690849304;  // sqrt(1/2) in single precision

// Every magnitude a granule can hold: 15 plus 13 linbits at most.
constexpr int kPowCount = 15 + 8192;
constexpr int kGainCount = 128;

double RoundSixDecimals(double v) { return std::round(v * 1e6) / 1e6; }

struct Layer3Tables {
  double pow43[kPowCount];
  double gain[kGainCount];
  double globalGain[256];  // 2^((global_gain - 210) / 4), with the library pow
  double intensity[2][32];
  double cs[8], ca[8];
  int16_t reorder[6][576];
  double longWindows[4][36];
  double shortWindow[12];
  alignas(32) double dct18[18][20];  // symmetric: [k][n] = [n][k]; rows padded with zeros
  double dct6[6][6];

  Layer3Tables() {
    for (int i = 0; i < kPowCount; ++i) pow43[i] = RoundSixDecimals(std::pow(static_cast<double>(i), 4.0 / 3.0));
    // 2^(-k/2) in single precision; the standard's table has 64 entries, the scale
    // factors of the lower sampling frequencies reach further.
    for (int k = 0; k < kGainCount; ++k) gain[k] = static_cast<float>(std::pow(2.0, -k / 2.0));
    for (int g = 0; g < 256; ++g) globalGain[g] = std::pow(2.0, (g - 210.0) * 0.25);
    for (int i = 0; i < 32; ++i) {
      intensity[0][i] = static_cast<float>(std::pow(2.0, -i / 4.0));
      intensity[1][i] = static_cast<float>(std::pow(2.0, -i / 2.0));
    }
    static const double kC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
      double root = std::sqrt(1.0 + kC[i] * kC[i]);
      cs[i] = static_cast<float>(1.0 / root);
      ca[i] = static_cast<float>(kC[i] / root);
    }
    for (int row = 0; row < 6; ++row) {
      const int16_t* s = kBands[row].s;
      for (int band = 0; band < 13; ++band) {
        int width = s[band + 1] - s[band];
        for (int w = 0; w < 3; ++w)
          for (int f = 0; f < width; ++f)
            reorder[row][3 * s[band] + 3 * f + w] = static_cast<int16_t>(3 * s[band] + w * width + f);
      }
    }
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 36; ++i) longWindows[0][i] = std::sin(pi / 36.0 * (i + 0.5));
    for (int i = 0; i < 36; ++i) {
      double v;
      if (i < 18) v = std::sin(pi / 36.0 * (i + 0.5));
      else if (i < 24) v = 1.0;
      else if (i < 30) v = std::sin(pi / 12.0 * (i - 18 + 0.5));
      else v = 0.0;
      longWindows[1][i] = v;
      longWindows[3][35 - i] = v;
    }
    for (int i = 0; i < 36; ++i) longWindows[2][i] = 0.0;
    for (int i = 0; i < 12; ++i) shortWindow[i] = std::sin(pi / 12.0 * (i + 0.5));
    for (int n = 0; n < 18; ++n) {
      for (int k = 0; k < 18; ++k) dct18[n][k] = std::cos(pi / 72.0 * (2 * n + 1) * (2 * k + 1));
      dct18[n][18] = dct18[n][19] = 0.0;
    }
    for (int n = 0; n < 6; ++n)
      for (int k = 0; k < 6; ++k) dct6[n][k] = std::cos(pi / 24.0 * (2 * n + 1) * (2 * k + 1));
  }
};

const Layer3Tables& Tables() {
  static const Layer3Tables tables;
  return tables;
}

double Gain(int32_t index) { return Tables().gain[index < kGainCount ? index : kGainCount - 1]; }

bool IsShort(const GranuleInfo& g) { return g.window_switching_flag && g.block_type == 2; }
bool IsMixed(const GranuleInfo& g) { return IsShort(g) && g.mixed_block_flag; }
bool IsPureShort(const GranuleInfo& g) { return IsShort(g) && !g.mixed_block_flag; }

// The inverse MDCT of one subband: 18 values to 36, through a DCT-IV of 18 (or, for short
// blocks, three of 6) and the symmetries that unfold it.
typedef double Pair __attribute__((vector_size(16)));

// The DCT-IV of 18 values, y[n] = sum_k in[k] cos((2n + 1)(2k + 1) pi / 72), by its
// (symmetric) matrix, two outputs at a time.
void Dct18Portable(const double (*matrix)[20], const double* in, double* y) {
  Pair acc[9];
  for (int p = 0; p < 9; ++p) acc[p] = Pair{0.0, 0.0};
  for (int k = 0; k < 18; ++k) {
    const Pair* row = reinterpret_cast<const Pair*>(matrix[k]);
    Pair v = Pair{in[k], in[k]};
    for (int p = 0; p < 9; ++p) acc[p] += row[p] * v;
  }
  for (int p = 0; p < 9; ++p) {
    y[2 * p] = acc[p][0];
    y[2 * p + 1] = acc[p][1];
  }
}

// The inverse MDCT of one long-block subband (block types 0, 1 and 3) with overlap-add:
// result[k] = output k + overlap[k] for k < 18, and the overlap takes outputs 18..35; with
// `invert` the odd results are negated (the frequency inversion of odd subbands).
void LongImdctPortable(const double* in, const double* w, double* overlap, double* result, bool invert) {
  double y[18];
  Dct18Portable(Tables().dct18, in, y);
  for (int i = 0; i < 9; ++i) result[i] = y[i + 9] * w[i] + overlap[i];
  for (int i = 9; i < 18; ++i) result[i] = -y[26 - i] * w[i] + overlap[i];
  for (int i = 18; i < 27; ++i) overlap[i - 18] = -y[26 - i] * w[i];
  for (int i = 27; i < 36; ++i) overlap[i - 18] = -y[i - 27] * w[i];
  if (invert)
    for (int k = 1; k < 18; k += 2) result[k] = -result[k];
}

using LongImdctFunction = void (*)(const double*, const double*, double*, double*, bool);

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same with the DCT-IV four outputs at a time (rows padded to 20 values), the even
// and the odd inputs summed apart to halve the chains of dependent additions, and the
// windowing on vectors of the outputs. The window products stay apart from the sums
// (no contraction into FMA), as in the portable form.
__attribute__((target("avx2,fma"), optimize("fp-contract=off"))) void LongImdctAvx2(const double* in, const double* w,
                                                                                  double* overlap, double* result,
                                                                                  bool invert) {
  const double (*matrix)[20] = Tables().dct18;
  // The loops over p unrolled whatever the optimisation level, so that the sums stay in
  // registers.
  __m256d even[5], odd[5];
#pragma GCC unroll 5
  for (int p = 0; p < 5; ++p) even[p] = odd[p] = _mm256_setzero_pd();
  for (int k = 0; k < 18; k += 2) {
    const __m256d v0 = _mm256_set1_pd(in[k]), v1 = _mm256_set1_pd(in[k + 1]);
#pragma GCC unroll 5
    for (int p = 0; p < 5; ++p) {
      even[p] = _mm256_fmadd_pd(_mm256_load_pd(matrix[k] + 4 * p), v0, even[p]);
      odd[p] = _mm256_fmadd_pd(_mm256_load_pd(matrix[k + 1] + 4 * p), v1, odd[p]);
    }
  }
  alignas(32) double y[20];
#pragma GCC unroll 5
  for (int p = 0; p < 5; ++p) _mm256_store_pd(y + 4 * p, _mm256_add_pd(even[p], odd[p]));

  const __m256d y0 = _mm256_load_pd(y), y4 = _mm256_load_pd(y + 4);
  const __m256d y9 = _mm256_loadu_pd(y + 9), y13 = _mm256_loadu_pd(y + 13);
#define reversed(v) _mm256_permute4x64_pd(v, 0x1B)
#define product(v, at) _mm256_mul_pd(v, _mm256_loadu_pd(w + (at)))
#define negated(v) _mm256_xor_pd(v, _mm256_set1_pd(-0.0))
  const __m256d r0 = _mm256_add_pd(product(y9, 0), _mm256_loadu_pd(overlap));
  const __m256d r4 = _mm256_add_pd(product(y13, 4), _mm256_loadu_pd(overlap + 4));
  const double r8 = y[17] * w[8] + overlap[8];
  const double r9 = -y[17] * w[9] + overlap[9];
  const __m256d r10 = _mm256_add_pd(negated(product(reversed(y13), 10)), _mm256_loadu_pd(overlap + 10));
  const __m256d r14 = _mm256_add_pd(negated(product(reversed(y9), 14)), _mm256_loadu_pd(overlap + 14));
  overlap[0] = -y[8] * w[18];
  _mm256_storeu_pd(overlap + 1, negated(product(reversed(y4), 19)));
  _mm256_storeu_pd(overlap + 5, negated(product(reversed(y0), 23)));
  _mm256_storeu_pd(overlap + 9, negated(product(y0, 27)));
  _mm256_storeu_pd(overlap + 13, negated(product(y4, 31)));
  overlap[17] = -y[8] * w[35];
  // Every group of four starts at an even result: its odd results are lanes 1 and 3.
  const __m256d flip = invert ? _mm256_setr_pd(0.0, -0.0, 0.0, -0.0) : _mm256_setzero_pd();
  _mm256_storeu_pd(result, _mm256_xor_pd(r0, flip));
  _mm256_storeu_pd(result + 4, _mm256_xor_pd(r4, flip));
  result[8] = r8;
  result[9] = invert ? -r9 : r9;
  _mm256_storeu_pd(result + 10, _mm256_xor_pd(r10, flip));
  _mm256_storeu_pd(result + 14, _mm256_xor_pd(r14, flip));
#undef reversed
#undef product
#undef negated
}

LongImdctFunction ChooseLongImdct() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return LongImdctAvx2;
  return LongImdctPortable;
}
#else
LongImdctFunction ChooseLongImdct() { return LongImdctPortable; }
#endif
LongImdctFunction gLongImdct = ChooseLongImdct();

// The inverse MDCT of one short-block subband: three 12-point transforms overlapped at
// 6, 12 and 18 of the 36 outputs, then the overlap-add as for long blocks.
void ShortImdct(const double* in, double* overlap, double* result) {
  const Layer3Tables& t = Tables();
  double out[36];
  for (int i = 0; i < 36; ++i) out[i] = 0.0;
  for (int w = 0; w < 3; ++w) {
    double y[6];
    for (int n = 0; n < 6; ++n) {
      double s = 0.0;
      for (int k = 0; k < 6; ++k) s += t.dct6[n][k] * in[w + 3 * k];
      y[n] = s;
    }
    double x[12];
    for (int i = 0; i < 3; ++i) x[i] = y[i + 3];
    for (int i = 3; i < 9; ++i) x[i] = -y[8 - i];
    for (int i = 9; i < 12; ++i) x[i] = -y[i - 9];
    double* o = out + 6 + 6 * w;
    for (int i = 0; i < 12; ++i) o[i] += x[i] * t.shortWindow[i];
  }
  for (int k = 0; k < 18; ++k) {
    result[k] = out[k] + overlap[k];
    overlap[k] = out[k + 18];
  }
}

// The antialiasing butterflies of one subband boundary, two at a time: the lines below
// the boundary run downwards from it (a), those above upwards (b).
inline void Antialias(double* below, double* above, const double* cs, const double* ca) {
  for (int i = 0; i < 8; i += 2) {
    const Pair a = {below[-i], below[-i - 1]};
    Pair b, c, s;
    std::memcpy(&b, above + i, sizeof b);
    std::memcpy(&c, cs + i, sizeof c);
    std::memcpy(&s, ca + i, sizeof s);
    const Pair a2 = a * c - b * s;
    const Pair b2 = b * c + a * s;
    below[-i] = a2[0];
    below[-i - 1] = a2[1];
    std::memcpy(above + i, &b2, sizeof b2);
  }
}

// Requantisation of the lines of one scale-factor band: out[j] = +-(g * |q[j]|^(4/3)) *
// gain with the sign of q[j]. Negating is exact, so the sign is applied last without a
// branch; both forms compute the same values.
void ScaleLinesPortable(const int32_t* q, int32_t count, double g, double gain, double* out) {
  const double* pow43 = Tables().pow43;
  static const double kSigns[2] = {1.0, -1.0};
  for (int32_t j = 0; j < count; ++j) {
    uint32_t m = q[j] < 0 ? 0u - static_cast<uint32_t>(q[j]) : static_cast<uint32_t>(q[j]);
    if (m >= kPowCount) m = kPowCount - 1;
    out[j] = (g * pow43[m]) * gain * kSigns[q[j] < 0];
  }
}

using ScaleLinesFunction = void (*)(const int32_t*, int32_t, double, double, double*);

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Four lines at a time: the powers gathered, the sign bit of each q moved into its result.
__attribute__((target("avx2"))) void ScaleLinesAvx2(const int32_t* q, int32_t count, double g, double gain,
                                                   double* out) {
  const double* pow43 = Tables().pow43;
  const __m256d vg = _mm256_set1_pd(g), vgain = _mm256_set1_pd(gain);
  const __m128i top = _mm_set1_epi32(kPowCount - 1);
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j));
    __m128i m = _mm_min_epu32(_mm_abs_epi32(v), top);
    __m256d r = _mm256_mul_pd(_mm256_mul_pd(vg, _mm256_i32gather_pd(pow43, m, 8)), vgain);
    __m256i sign = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm_srai_epi32(v, 31)), 63);
    _mm256_storeu_pd(out + j, _mm256_xor_pd(r, _mm256_castsi256_pd(sign)));
  }
  ScaleLinesPortable(q + j, count - j, g, gain, out + j);
}

ScaleLinesFunction ChooseScaleLines() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return ScaleLinesAvx2;
  return ScaleLinesPortable;
}
#else
ScaleLinesFunction ChooseScaleLines() { return ScaleLinesPortable; }
#endif
ScaleLinesFunction gScaleLines = ChooseScaleLines();

}  // namespace

void Layer3Decoder::UsePortableTransform(bool portable) {
  gLongImdct = portable ? LongImdctPortable : ChooseLongImdct();
  gScaleLines = portable ? ScaleLinesPortable : ChooseScaleLines();
}

Layer3Decoder::Layer3Decoder(FrameStream* stream, FrameHeader* header, PolyphaseFilter* filter0,
                             PolyphaseFilter* filter1, PcmOutput* output)
    : stream_(stream),
      header_(header),
      filters_{filter0, filter1},
      output_(output),
      channels_(header->mode == 3 ? 1 : 2),
      granules_(header->version == 1 ? 2 : 1),
      bandRow_(header->version == 1 ? header->sampleFrequency + 3 : header->sampleFrequency),
      reservoir_(std::make_unique<MainDataReservoir>()),
      sideInfo_(std::make_unique<SideInfo>()) {
  Tables();
  GetHuffmanTable(0);
  if (bandRow_ < 0 || bandRow_ > 5) bandRow_ = 3;
  std::memset(quantised_, 0, sizeof quantised_);
  std::memset(requantised_, 0, sizeof requantised_);
  std::memset(hybridBuffer_, 0, sizeof hybridBuffer_);
  std::memset(overlap_, 0, sizeof overlap_);
}

// Reads every field even when a granule is invalid, so that the frame body stays in step;
// the caller then skips the frame.
bool Layer3Decoder::readSideInfo() {
  FrameStream& s = *stream_;
  SideInfo& si = *sideInfo_;
  bool valid = true;
  const bool lsf = header_->version == 0;
  si.main_data_begin = static_cast<int32_t>(s.getBits(lsf ? 8 : 9));
  si.private_bits = static_cast<int32_t>(s.getBits(lsf ? (channels_ == 1 ? 1 : 2) : (channels_ == 1 ? 5 : 3)));
  if (!lsf)
    for (uint32_t ch = 0; ch < channels_; ++ch)
      for (int band = 0; band < 4; ++band) si.scfsi[ch][band] = static_cast<int32_t>(s.getBits(1));
  for (uint32_t gr = 0; gr < granules_; ++gr) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      GranuleInfo& g = si.granules[gr][ch];
      g.part2_3_length = static_cast<int32_t>(s.getBits(12));
      g.big_values = static_cast<int32_t>(s.getBits(9));
      g.global_gain = static_cast<int32_t>(s.getBits(8));
      g.scalefac_compress = static_cast<int32_t>(s.getBits(lsf ? 9 : 4));
      g.window_switching_flag = static_cast<int32_t>(s.getBits(1));
      if (g.window_switching_flag) {
        g.block_type = static_cast<int32_t>(s.getBits(2));
        g.mixed_block_flag = static_cast<int32_t>(s.getBits(1));
        g.table_select[0] = static_cast<int32_t>(s.getBits(5));
        g.table_select[1] = static_cast<int32_t>(s.getBits(5));
        g.table_select[2] = 0;
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = static_cast<int32_t>(s.getBits(3));
        if (g.block_type == 0) valid = false;
        g.region0_count = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
        g.region1_count = lsf && g.region0_count == 7 ? 13 : 20 - g.region0_count;
      } else {
        g.block_type = 0;
        g.mixed_block_flag = 0;
        for (int r = 0; r < 3; ++r) g.table_select[r] = static_cast<int32_t>(s.getBits(5));
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = 0;
        g.region0_count = static_cast<int32_t>(s.getBits(4));
        g.region1_count = static_cast<int32_t>(s.getBits(3));
      }
      g.preflag = lsf ? 0 : static_cast<int32_t>(s.getBits(1));
      g.scalefac_scale = static_cast<int32_t>(s.getBits(1));
      g.count1table_select = static_cast<int32_t>(s.getBits(1));
    }
  }
  return valid;
}

void Layer3Decoder::readScaleFactors(uint32_t gr, uint32_t ch) {
  MainDataReservoir& r = *reservoir_;
  GranuleInfo& g = sideInfo_->granules[gr][ch];
  ScaleFactors& sf = scaleFactors_[ch];
  const int32_t slen1 = kSlen1[g.scalefac_compress & 15];
  const int32_t slen2 = kSlen2[g.scalefac_compress & 15];
  if (IsShort(g)) {
    if (g.mixed_block_flag) {
      for (int band = 0; band < 8; ++band) sf.l[band] = static_cast<int32_t>(r.readBits(slen1));
      for (int band = 3; band < 12; ++band)
        for (int w = 0; w < 3; ++w) sf.s[w][band] = static_cast<int32_t>(r.readBits(band < 6 ? slen1 : slen2));
    } else {
      for (int band = 0; band < 12; ++band)
        for (int w = 0; w < 3; ++w) sf.s[w][band] = static_cast<int32_t>(r.readBits(band < 6 ? slen1 : slen2));
    }
    for (int w = 0; w < 3; ++w) sf.s[w][12] = 0;
    return;
  }
  static const int kGroupStart[5] = {0, 6, 11, 16, 21};
  for (int group = 0; group < 4; ++group) {
    if (sideInfo_->scfsi[ch][group] != 0 && gr != 0) continue;
    int32_t len = group < 2 ? slen1 : slen2;
    for (int band = kGroupStart[group]; band < kGroupStart[group + 1]; ++band)
      sf.l[band] = static_cast<int32_t>(r.readBits(len));
  }
  sf.l[21] = sf.l[22] = 0;
}

void Layer3Decoder::readScaleFactorsLsf(uint32_t ch) {
  MainDataReservoir& r = *reservoir_;
  GranuleInfo& g = sideInfo_->granules[0][ch];
  ScaleFactors& sf = scaleFactors_[ch];
  const int32_t c = g.scalefac_compress;
  const bool intensityRight = ch == 1 && header_->mode == 1 && (header_->modeExtension & 1);
  int32_t slen[4] = {0, 0, 0, 0};
  int row;
  g.preflag = 0;
  if (!intensityRight) {
    if (c < 400) {
      slen[0] = (c >> 4) / 5;
      slen[1] = (c >> 4) % 5;
      slen[2] = (c % 16) >> 2;
      slen[3] = c % 4;
      row = 0;
    } else if (c < 500) {
      int32_t t = c - 400;
      slen[0] = (t >> 2) / 5;
      slen[1] = (t >> 2) % 5;
      slen[2] = t % 4;
      row = 1;
    } else {
      int32_t t = c - 500;
      slen[0] = t / 3;
      slen[1] = t % 3;
      g.preflag = 1;
      row = 2;
    }
  } else {
    int32_t half = c / 2;
    if (half < 180) {
      slen[0] = half / 36;
      slen[1] = (half % 36) / 6;
      slen[2] = (half % 36) % 6;
      row = 3;
    } else if (half < 244) {
      int32_t t = half - 180;
      slen[0] = (t % 64) >> 4;
      slen[1] = (t % 16) >> 2;
      slen[2] = t % 4;
      row = 4;
    } else {
      // 244..255; 255 (scalefac_compress 510 and 511) continues the last row's rule.
      int32_t t = half - 244;
      slen[0] = t / 3;
      slen[1] = t % 3;
      row = 5;
    }
  }
  const int column = IsShort(g) ? (g.mixed_block_flag ? 2 : 1) : 0;
  int32_t values[45] = {};
  int n = 0;
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < kPartitionBands[row][column][p]; ++k) values[n++] = static_cast<int32_t>(r.readBits(slen[p]));
  if (column == 0) {
    for (int band = 0; band < 21; ++band) sf.l[band] = values[band];
    sf.l[21] = sf.l[22] = 0;
  } else if (column == 1) {
    for (int band = 0; band < 12; ++band)
      for (int w = 0; w < 3; ++w) sf.s[w][band] = values[3 * band + w];
    for (int w = 0; w < 3; ++w) sf.s[w][12] = 0;
  } else {
    for (int band = 0; band < 8; ++band) sf.l[band] = values[band];
    for (int band = 3; band < 12; ++band)
      for (int w = 0; w < 3; ++w) sf.s[w][band] = values[8 + 3 * (band - 3) + w];
    for (int w = 0; w < 3; ++w) sf.s[w][12] = 0;
  }
}

void Layer3Decoder::huffmanDecode(uint32_t gr, uint32_t ch) {
  MainDataReservoir& r = *reservoir_;
  const GranuleInfo& g = sideInfo_->granules[gr][ch];
  const BandTable& bands = kBands[bandRow_];
  const int32_t part2_3End = part2Start_ + g.part2_3_length;

  int32_t region1, region2;
  if (IsShort(g)) {
    region1 = 36;
    region2 = 576;
  } else {
    int32_t a = g.region0_count + 1;
    int32_t b = g.region0_count + g.region1_count + 2;
    region1 = bands.l[a < 22 ? a : 22];
    region2 = bands.l[b < 22 ? b : 22];
  }

  // The bits are taken from a 56-bit window over the reservoir, refilled when a code
  // could run past it, so that walking a tree costs a shift per level.
  uint64_t window = r.peekBits56();
  uint32_t used = 0;
  int32_t windowStart = r.bitsRead();
  auto ensure = [&](uint32_t n) {
    if (used + n > 56) {
      r.skipBits(used);
      window = r.peekBits56();
      windowStart = r.bitsRead();
      used = 0;
    }
  };
  auto peek = [&]() { return static_cast<uint32_t>(window << used >> (64 - kFirstLevelBits)); };
  auto bit = [&]() -> uint32_t { return static_cast<uint32_t>(window << used++ >> 63); };
  // Walks a tree: the first levels by the table prepared from it, the rest bit by bit.
  auto walk = [&](const HuffmanTable& t) -> uint32_t {
    uint32_t pattern = peek();
    used += t.firstBits[pattern];
    return WalkHuffmanTree(t.tree, bit, t.firstNode[pattern], 24);
  };
  auto take = [&](uint32_t n) -> uint32_t {
    uint32_t v = static_cast<uint32_t>(window << used >> (64 - n));
    used += n;
    return v;
  };

  int32_t i = 0;
  int32_t bigEnd = 2 * g.big_values;
  if (bigEnd > 576) bigEnd = 576;
  // A nonzero value is followed by its sign bit; the negation is done without a branch,
  // since the signs are as good as random.
  auto sign = [&](int32_t v) -> int32_t {
    uint32_t nonzero = v != 0;
    int32_t negative = static_cast<int32_t>(static_cast<uint32_t>(window << used >> 63) & nonzero);
    used += nonzero;
    return (v ^ -negative) + negative;
  };
  // Most codes and their sign bits fit in the first-level bits: their table entry holds
  // the signed values at once. The rest walk the tree and read their signs and linbits.
  const int32_t regionEnd[3] = {std::min(region1, bigEnd), std::min(std::max(region2, region1), bigEnd), bigEnd};
  for (int region = 0; region < 3; ++region) {
    const HuffmanTable& t = GetHuffmanTable(static_cast<uint32_t>(g.table_select[region]));
    const int32_t end = regionEnd[region];
    if (!t.tree) {
      for (; i < end; i += 2) quantised_[i] = quantised_[i + 1] = 0;
      continue;
    }
    const uint16_t* direct = t.direct;
    const uint32_t linbits = t.linbits;
    for (; i < end; i += 2) {
      ensure(21);
      const uint32_t entry = direct[peek()];
      int32_t x, y;
      if (!(entry & kDirectPartial)) {
        used += DirectBits(entry);
        quantised_[i] = PairX(entry);
        quantised_[i + 1] = PairY(entry);
        continue;
      }
      if (DirectBits(entry)) {
        used += DirectBits(entry);
        x = PairX(entry);
        y = PairY(entry);
      } else {
        uint32_t leaf = walk(t);
        x = static_cast<int32_t>(leaf >> 4);
        y = static_cast<int32_t>(leaf & 15);
      }
      if (linbits && x == 15) {
        ensure(linbits);
        x += static_cast<int32_t>(take(linbits));
      }
      ensure(1);
      x = sign(x);
      if (linbits && y == 15) {
        ensure(linbits);
        y += static_cast<int32_t>(take(linbits));
      }
      ensure(1);
      quantised_[i] = x;
      quantised_[i + 1] = sign(y);
    }
  }

  // Every count1 code and its signs fit in the first-level bits.
  const uint16_t* quad = GetHuffmanTable(g.count1table_select ? 33 : 32).direct;
  while (i < 576) {
    ensure(10);
    if (windowStart + static_cast<int32_t>(used) >= part2_3End) break;
    uint32_t entry = quad[peek()];
    used += DirectBits(entry);
    std::memcpy(&quantised_[i], QuadValues(entry), 4 * sizeof(int32_t));
    i += 4;
  }
  r.skipBits(used);
  if (r.bitsRead() > part2_3End) {
    r.rewindBits(r.bitsRead() - part2_3End);
    i -= 4;
    if (i < 0) i = 0;
  } else if (r.bitsRead() < part2_3End) {
    int32_t rest = part2_3End - r.bitsRead();
    while (rest > 0) {
      int32_t n = rest > 16 ? 16 : rest;
      r.readBits(static_cast<uint32_t>(n));
      rest -= n;
    }
  }
  if (i > 576) i = 576;
  decodedCount_[ch] = i;
  for (int32_t k = i; k < 576; ++k) quantised_[k] = 0;
}

void Layer3Decoder::requantise(uint32_t gr, uint32_t ch) {
  const GranuleInfo& g = sideInfo_->granules[gr][ch];
  const ScaleFactors& sf = scaleFactors_[ch];
  const BandTable& bands = kBands[bandRow_];
  double* out = requantised_[ch];
  const int32_t count = decodedCount_[ch];
  const double globalGain = Tables().globalGain[g.global_gain & 255];
  const int32_t shift = g.scalefac_scale;

  // Each line is +-g * |q|^(4/3), then multiplied by its scale-factor band's gain
  // 2^(-index/2); the work runs band by band, so that the gain is looked up once a band.
  auto lines = [&](int32_t from, int32_t to, double gain) {
    if (to > count) to = count;
    if (to > from) gScaleLines(quantised_ + from, to - from, globalGain, gain, out + from);
  };
  auto longBands = [&](int32_t lastBand, int32_t end) {
    for (int32_t b = 0; b <= lastBand; ++b) {
      int32_t from = bands.l[b], to = b + 1 <= 22 ? bands.l[b + 1] : 576;
      if (to > end) to = end;
      if (from >= to || from >= count) break;
      int32_t bb = b < 22 ? b : 21;
      int32_t index = (g.preflag ? sf.l[bb] + kPretab[bb] : sf.l[bb]) << shift;
      lines(from, to, Gain(index));
    }
  };
  auto shortBands = [&](int32_t firstBand) {
    for (int32_t b = firstBand; b < 13; ++b) {
      int32_t width = bands.s[b + 1] - bands.s[b];
      for (int32_t w = 0; w < 3; ++w) {
        int32_t from = 3 * bands.s[b] + w * width;
        if (from >= count) return;
        int32_t index = 4 * g.subblock_gain[w] + (sf.s[w][b] << shift);
        lines(from, from + width, Gain(index));
      }
    }
  };
  if (IsPureShort(g)) {
    shortBands(0);
  } else if (IsMixed(g)) {
    longBands(21, 36);
    shortBands(3);
  } else {
    longBands(21, 576);
  }
  for (int32_t j = count; j < 576; ++j) out[j] = 0.0;
}

void Layer3Decoder::intensityPositions(uint32_t gr, int32_t* pos, double* left, double* right) {
  const GranuleInfo& g = sideInfo_->granules[gr][1];
  const ScaleFactors& sf = scaleFactors_[1];
  const BandTable& bands = kBands[bandRow_];
  const double* r1 = requantised_[1];
  const bool lsf = header_->version == 0;
  // The intensity scale travels in the lowest bit of the right channel's scalefac_compress
  // (the rest of it selects that channel's scale-factor lengths).
  const int io = sideInfo_->granules[gr][1].scalefac_compress & 1;

  auto assign = [&](int32_t line, int32_t p) {
    pos[line] = p;
    if (p == 7) return;
    if (!lsf) {
      left[line] = kIntensityRatio[p & 15];
    } else {
      const double* table = Tables().intensity[io];
      int32_t pp = p & 31;
      if (pp == 0) {
        left[line] = right[line] = 1.0;
      } else if (pp & 1) {
        left[line] = table[((pp + 1) / 2) & 31];
        right[line] = 1.0;
      } else {
        left[line] = 1.0;
        right[line] = table[pp / 2];
      }
    }
  };
  auto copy = [&](int32_t to, int32_t from) {
    pos[to] = pos[from];
    left[to] = left[from];
    right[to] = right[from];
  };

  auto shortWindows = [&](int lowestBand) {
    int highest = lowestBand;
    for (int w = 0; w < 3; ++w) {
      int startBand = lowestBand;
      for (int band = 12; band >= lowestBand; --band) {
        int bandWidth = bands.s[band + 1] - bands.s[band];
        int first = 3 * bands.s[band] + w * bandWidth;
        bool found = false;
        for (int line = first + bandWidth - 1; line >= first; --line)
          if (r1[line] != 0.0) {
            found = true;
            break;
          }
        if (found) {
          startBand = band + 1;
          break;
        }
      }
      if (startBand > highest) highest = startBand;
      for (int band = startBand; band < 12; ++band) {
        int bandWidth = bands.s[band + 1] - bands.s[band];
        int first = 3 * bands.s[band] + w * bandWidth;
        for (int line = first; line < first + bandWidth; ++line) assign(line, sf.s[w][band]);
      }
      int width11 = bands.s[12] - bands.s[11];
      int from = 3 * bands.s[11] + w * width11;
      int width12 = bands.s[13] - bands.s[12];
      int first12 = 3 * bands.s[12] + w * width12;
      for (int line = first12; line < first12 + width12; ++line) copy(line, from);
    }
    return highest;
  };

  if (!IsShort(g)) {
    int32_t last = 0;
    for (int32_t i = 575; i >= 0; --i)
      if (r1[i] != 0.0) {
        last = i;
        break;
      }
    int band = 0;
    while (band < 22 && bands.l[band] <= last) ++band;
    for (; band <= 20; ++band)
      for (int line = bands.l[band]; line < bands.l[band + 1]; ++line) assign(line, sf.l[band]);
    for (int line = bands.l[21]; line < 576; ++line) copy(line, bands.l[20]);
  } else if (!g.mixed_block_flag) {
    shortWindows(0);
  } else {
    int highest = shortWindows(3);
    if (highest <= 3) {
      int32_t last = -1;
      for (int32_t i = 53; i >= 0; --i)
        if (r1[i] != 0.0) {
          last = i;
          break;
        }
      int band = 0;
      while (band < 8 && bands.l[band] <= last) ++band;
      for (; band <= 7; ++band)
        for (int line = bands.l[band]; line < bands.l[band + 1]; ++line) assign(line, sf.l[band]);
    }
  }
}

// In place: each line's two outputs depend on that line's two inputs only.
void Layer3Decoder::stereo(uint32_t gr) {
  if (channels_ == 1) return;
  const bool joint = header_->mode == 1;
  const bool ms = joint && (header_->modeExtension & 2);
  const bool is = joint && (header_->modeExtension & 1);
  const bool lsf = header_->version == 0;
  double* left = requantised_[0];
  double* right = requantised_[1];

  if (!is) {
    if (ms) {
      // Above both decoded counts both channels are zero, and so are their sum and
      // difference.
      const int32_t lines = std::max(decodedCount_[0], decodedCount_[1]);
      for (int i = 0; i < lines; ++i) {
        const double a = left[i], b = right[i];
        left[i] = (a + b) * kMidSide;
        right[i] = (a - b) * kMidSide;
      }
    }
    return;
  }

  int32_t pos[576];
  double leftFactor[576], rightFactor[576];
  for (int i = 0; i < 576; ++i) {
    pos[i] = 7;
    leftFactor[i] = rightFactor[i] = 1.0;
  }
  intensityPositions(gr, pos, leftFactor, rightFactor);
  for (int i = 0; i < 576; ++i) {
    const double a = left[i], b = right[i];
    if (pos[i] == 7) {
      if (ms) {
        left[i] = (a + b) * kMidSide;
        right[i] = (a - b) * kMidSide;
      }
    } else if (lsf) {
      left[i] = a * leftFactor[i];
      right[i] = a * rightFactor[i];
    } else {
      double ratio = leftFactor[i];
      right[i] = a / (1.0 + ratio);
      left[i] = right[i] * ratio;
    }
  }
}

// Small zeroing loops stay loops here: as library calls they cost more than they do.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void Layer3Decoder::hybrid(uint32_t gr, uint32_t ch) {
  const GranuleInfo& g = sideInfo_->granules[gr][ch];
  const Layer3Tables& t = Tables();
  double* in = requantised_[ch];
  double* h = hybridBuffer_;

  // Reorder the short windows into frequency order; long blocks are processed in place.
  if (IsPureShort(g)) {
    const int16_t* order = t.reorder[bandRow_];
    for (int i = 0; i < 576; ++i) h[i] = in[order[i]];
  } else if (IsMixed(g)) {
    std::memset(h, 0, sizeof hybridBuffer_);
    std::memcpy(h, in, 36 * sizeof(double));
    const int16_t* s = kBands[bandRow_].s;
    for (int band = 3; band < 13; ++band) {
      int width = s[band + 1] - s[band];
      for (int w = 0; w < 3; ++w)
        for (int f = 0; f < width; ++f) h[3 * s[band] + 3 * f + w] = in[3 * s[band] + w * width + f];
    }
  } else {
    h = in;
  }

  int32_t lines = decodedCount_[0];
  if (channels_ == 2 && decodedCount_[1] > lines) lines = decodedCount_[1];

  // Antialiasing butterflies across subband boundaries (none above the decoded lines).
  if (!IsPureShort(g)) {
    int boundaries = IsMixed(g) ? 1 : std::min(31, (lines + 17) / 18);
    for (int k = 0; k < boundaries; ++k) Antialias(h + 18 * k + 17, h + 18 * (k + 1), t.cs, t.ca);
  }

  // Inverse MDCT with overlap-add, then frequency inversion of the odd subbands, in
  // place: a subband's 18 results replace its 18 lines once they are read.
  double* overlap = overlap_[ch];
  double* result = h;
  // In a long-block granule no line at or above the larger decoded count of the two
  // channels is nonzero, and the antialiasing spreads a line at most into the next subband:
  // the subbands above that are silent without looking. Short blocks are looked at.
  const int active = IsShort(g) ? 32 : lines <= 0 ? 0 : std::min(32, (lines - 1) / 18 + 2);
  for (int sb = 0; sb < 32; ++sb) {
    const double* x = h + 18 * sb;
    double* o = overlap + 18 * sb;
    double* r = result + 18 * sb;
    bool silent = sb >= active;
    if (!silent && IsShort(g)) {
      // All 18 values zero (either sign): their bits without the sign bits are all 0.
      uint64_t any = 0;
      for (int k = 0; k < 18; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &x[k], sizeof bits);
        any |= bits << 1;
      }
      silent = any == 0;
    }
    const bool invert = sb & 1;
    int blockType = (g.window_switching_flag && g.mixed_block_flag && sb < 2) ? 0 : g.block_type;
    if (!silent && blockType != 2) {
      gLongImdct(x, t.longWindows[blockType], o, r, invert);
      continue;
    }
    if (silent) {
      for (int k = 0; k < 18; ++k) {
        r[k] = o[k];
        o[k] = 0.0;
      }
    } else {
      ShortImdct(x, o, r);
    }
    if (invert)
      for (int k = 1; k < 18; k += 2) r[k] = -r[k];
  }

  // Time slot ss of subband sb is result[18 sb + ss].
  if (PolyphaseFilter* filter = filters_[ch]) output_->takeSlots(*filter, result, 18, 18);
}

bool Layer3Decoder::decodeFrame() {
  bool valid = readSideInfo();
  MainDataReservoir& r = *reservoir_;
  const int32_t slots = header_->mainDataSlots;
  uint8_t bytes[2048];
  for (int32_t k = 0; k < slots;) {
    const int32_t n = std::min<int32_t>(slots - k, sizeof bytes);
    stream_->readBytes(bytes, static_cast<uint32_t>(n));
    r.putBytes(bytes, n);
    k += n;
  }

  int32_t e = r.bitsRead() / 8;
  if (r.bitsRead() % 8 != 0) {
    r.readBits(static_cast<uint32_t>(8 - r.bitsRead() % 8));
    ++e;
  }
  int32_t d = frameStart_ - sideInfo_->main_data_begin - e;
  frameStart_ += slots;
  if (d < 0 || !valid) return false;
  if (e > MainDataReservoir::kSize) {
    frameStart_ -= MainDataReservoir::kSize;
    r.rewindBytes(MainDataReservoir::kSize);
  }
  for (int32_t k = 0; k < d; ++k) r.readBits(8);

  for (uint32_t gr = 0; gr < granules_; ++gr) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      part2Start_ = r.bitsRead();
      if (header_->version == 1) readScaleFactors(gr, ch);
      else readScaleFactorsLsf(ch);
      huffmanDecode(gr, ch);
      requantise(gr, ch);
    }
    stereo(gr);
    for (uint32_t ch = 0; ch < channels_; ++ch) hybrid(gr, ch);
  }
  output_->writeFrame();
  return true;
}

}  // namespace kaleidra
