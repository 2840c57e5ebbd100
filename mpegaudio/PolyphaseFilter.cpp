#include "mpegaudio/PolyphaseFilter.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KALEIDRA_HAVE_AVX2 1
#endif

namespace kaleidra {
namespace {

// The synthesis window D of ISO/IEC 11172-3 Table 3-B.3. Its values are multiples of
// 2^-16 printed to nine decimals; the table below holds D[0..256] times 65536, and the
// rest follows from the window's symmetry: D[512 - i] = -D[i], except at the multiples of
// 64 where D[512 - i] = D[i]. Entries 64..127 and 192..255 carry the table's negated sign
// relative to the smooth prototype listed here.
const int32_t kWindowPrototype[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    -213, -218, -222, -225, -227, -228, -228, -227, -224, -221, -215, -208, -200, -189, -177, -163,
    -146, -127, -106, -83, -57, -29, 2, 36, 72, 111, 153, 197, 244, 294, 347, 401,
    459, 519, 581, 645, 711, 779, 848, 919, 991, 1064, 1137, 1210, 1283, 1356, 1428, 1498,
    1567, 1634, 1698, 1759, 1817, 1870, 1919, 1962, 2001, 2032, 2057, 2075, 2085, 2087, 2080, 2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    -6574, -5959, -5288, -4561, -3776, -2935, -2037, -1082, -70, 998, 2122, 3300, 4533, 5818, 7154, 8540,
    9975, 11455, 12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289, 30112, 31947, 33791, 35640,
    37489, 39336, 41176, 43006, 44821, 46617, 48390, 50137, 51853, 53534, 55178, 56778, 58333, 59838, 61289, 62684,
    64019, 65290, 66494, 67629, 68692, 69679, 70590, 71420, 72169, 72835, 73415, 73908, 74313, 74630, 74856, 74992,
    75038,};

double WindowValue(int i) {
  int j = i <= 256 ? i : 512 - i;
  double d = kWindowPrototype[j] * (((j >> 6) & 1) ? -1.0 : 1.0);
  if (i > 256 && (j & 63) != 0) d = -d;
  // Nine decimals, as printed in the standard's table.
  return std::round(d / 65536.0 * 1e9) / 1e9;
}

// Constants of the fast transform, 1 / (2 cos(k pi / 2N)) for odd k, and the window laid
// out for the history's column-major layout (see PolyphaseFilter.h): the 32 outputs of a
// time slot are computed in eight groups of four, each group from four consecutive rows
// of the 16 history columns, so that every product and sum works on four outputs at once.
//
// Column c holds the result computed age = (p - c) mod 16 calls ago (p: the write
// column), which row i weighs with D[i + 32 age]. Groups 0..3 are the outputs 4g..4g+3 of
// rows 4g..4g+3. The V history is symmetric: a column that holds the first half of a
// result has row 32 - i = -row i, one that holds the second half has row 32 - i = row i
// (i = 1..15), and column c of the current buffer holds the first half when its age is
// even. So output 32 - i comes from row i too, weighed with D[32 - i + 32 age], negated
// for even ages: groups 4..7 take rows 1..4, 5..8, 9..12 and 13..16 for the outputs 31..28,
// 27..24, 23..20 and 19..16 (row 16's output, 16, with its own weights).
//
// The weights of group g, lane l, for the column of age a are weights[m][g][l] with
// m = 15 - a or 31 - a: stored twice over in reverse age order, the 16 columns' weights
// are the consecutive entries m = 15 - p + c, c = 0..15, for every p.
constexpr int kGroupRow[8] = {0, 4, 8, 12, 1, 5, 9, 13};

struct FilterTables {
  double c64[16], c32[8], c16[4], c8[2], c4;
  alignas(64) double weights[32][8][4];

  FilterTables() {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < 16; ++k) c64[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 64.0));
    for (int k = 0; k < 8; ++k) c32[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 32.0));
    for (int k = 0; k < 4; ++k) c16[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 16.0));
    for (int k = 0; k < 2; ++k) c8[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 8.0));
    c4 = 1.0 / (2.0 * std::cos(pi / 4.0));
    double window[512];
    for (int i = 0; i < 512; ++i) window[i] = WindowValue(i);
    for (int m = 0; m < 32; ++m) {
      const int age = (15 - m) & 15;
      const double sign = (age & 1) == 0 ? -1.0 : 1.0;
      for (int g = 0; g < 8; ++g)
        for (int l = 0; l < 4; ++l) {
          const int row = kGroupRow[g] + l;
          weights[m][g][l] = g < 4 || row == 16 ? window[row + 32 * age] : sign * window[32 - row + 32 * age];
        }
    }
  }
};

const FilterTables kTables;

template <int N>
const double* Constants();
template <>
const double* Constants<32>() { return kTables.c64; }
template <>
const double* Constants<16>() { return kTables.c32; }
template <>
const double* Constants<8>() { return kTables.c16; }
template <>
const double* Constants<4>() { return kTables.c8; }
template <>
const double* Constants<2>() { return &kTables.c4; }

// Unnormalised DCT-II, X[k] = sum x[n] cos((2n + 1) k pi / 2N), by Lee's decomposition:
// the sums give the even outputs, the scaled differences the odd ones. T is double, or a
// vector of doubles to run transforms of the same size side by side, one per lane; every
// lane computes exactly what the scalar form computes.
template <int N, typename T>
struct Dct {
  __attribute__((always_inline)) static inline void run(const T* x, T* out) {
    const double* c = Constants<N>();
    T a[N / 2], b[N / 2], ea[N / 2], eb[N / 2];
    // Unrolled whatever the optimisation level, so that the arrays stay in registers.
#pragma GCC unroll 16
    for (int n = 0; n < N / 2; ++n) {
      a[n] = x[n] + x[N - 1 - n];
      b[n] = (x[n] - x[N - 1 - n]) * c[n];
    }
    Dct<N / 2, T>::run(a, ea);
    Dct<N / 2, T>::run(b, eb);
#pragma GCC unroll 16
    for (int k = 0; k < N / 2; ++k) {
      out[2 * k] = ea[k];
      out[2 * k + 1] = k + 1 < N / 2 ? eb[k] + eb[k + 1] : eb[k];
    }
  }
};

template <typename T>
struct Dct<1, T> {
  __attribute__((always_inline)) static inline void run(const T* x, T* out) { out[0] = x[0]; }
};

typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));

// Matrixing: the 64 values V[k] = sum cos((16 + k)(2n + 1) pi / 64) s[n] are the DCT-II
// outputs X[16..31], 0, and negated X mirrored about 32 and 48. The forms below compute X
// of one slot, or of four consecutive slots (subband n's samples of slot l taken from
// in[stride n + l]), into t[32 l + k].

// GCC 12's basic-block vectoriser miscompiles the transform on vectors of doubles at -O3
// (lanes come out as zero); the functions that run it keep it off. The unit tests compare
// every form with the one-slot path bit for bit.
#define KALEIDRA_NO_SLP __attribute__((optimize("no-tree-slp-vectorize")))

// One slot's X. The first stage of the transform is done here; the two 16-point
// transforms of the sums and of the differences then run side by side as the two halves
// of a pair (each half computes what the 32-point form does).
KALEIDRA_NO_SLP void MatrixOne(const double* in, uint32_t stride, double* t) {
  Pair halves[16], transformed[16];
  for (int n = 0; n < 16; ++n) {
    const double a = in[stride * n], b = in[stride * (31 - n)];
    halves[n] = Pair{a + b, (a - b) * kTables.c64[n]};
  }
  Dct<16, Pair>::run(halves, transformed);
  for (int k = 0; k < 16; ++k) {
    t[2 * k] = transformed[k][0];
    t[2 * k + 1] = k + 1 < 16 ? transformed[k][1] + transformed[k + 1][1] : transformed[k][1];
  }
}

// Without AVX2 the four slots are transformed one after the other (smaller code; the
// same values).
void MatrixFourPortable(const double* in, uint32_t stride, double* t) {
  for (int l = 0; l < 4; ++l) MatrixOne(in + l, stride, t + 32 * l);
}

#if defined(KALEIDRA_HAVE_AVX2)
// The four slots side by side, one per lane of the 32-point transform. Without FMA: a
// fused product would round differently from the one-slot form, which every lane equals.
KALEIDRA_NO_SLP __attribute__((target("avx2"))) void MatrixFourAvx2(const double* in, uint32_t stride, double* t) {
  Quad x[32], out[32];
  for (int n = 0; n < 32; ++n) std::memcpy(&x[n], in + stride * n, sizeof(Quad));
  Dct<32, Quad>::run(x, out);
  // Four by four transposed: slot l's values k..k+3 from lane l of out[k..k+3].
  for (int k = 0; k < 32; k += 4) {
    const __m256d a = (__m256d)out[k], b = (__m256d)out[k + 1], c = (__m256d)out[k + 2], d = (__m256d)out[k + 3];
    const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
    const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
    _mm256_store_pd(t + k, _mm256_permute2f128_pd(ab0, cd0, 0x20));
    _mm256_store_pd(t + 32 + k, _mm256_permute2f128_pd(ab1, cd1, 0x20));
    _mm256_store_pd(t + 64 + k, _mm256_permute2f128_pd(ab0, cd0, 0x31));
    _mm256_store_pd(t + 96 + k, _mm256_permute2f128_pd(ab1, cd1, 0x31));
  }
}
#endif

// Windowing and summation of one time slot from the current buffer x (column c, row r
// at x[kColumnStride c + r]) with w = &weights[15 - p]: group g's output vector is the sum
// over the columns c of w[c][g] times rows kGroupRow[g].. of column c, then scaled and
// converted to samples. The products are summed per class of c mod 4 in column order and
// the classes then pairwise, as the AVX2 form does per output; the SSE2 form sums the
// classes as ((0 + 2) + (1 + 3)), the plain form as (even + odd).
constexpr int kColumnStride = PolyphaseFilter::kColumnStride;

// The first output of the four of group g after reversal (groups 4..7 run downwards).
constexpr int kGroupOutput[8] = {0, 4, 8, 12, 28, 24, 20, 16};

// The plain form, built everywhere: what a processor without SSE2 runs, and the
// reference the tests hold the vector forms to.
void WindowPlain(const double* w, const double* x, double scale, int16_t* samples) {
  for (int g = 0; g < 8; ++g)
    for (int l = 0; l < 4; ++l) {
      double even = 0.0, odd = 0.0;
      for (int c = 0; c < 16; c += 2) {
        even += w[32 * c + 4 * g + l] * x[kColumnStride * c + kGroupRow[g] + l];
        odd += w[32 * (c + 1) + 4 * g + l] * x[kColumnStride * (c + 1) + kGroupRow[g] + l];
      }
      const int output = g < 4 ? 4 * g + l : kGroupOutput[g] + 3 - l;
      samples[output] = PolyphaseFilter::ToSample((even + odd) * scale);
    }
}

#if defined(__SSE2__)
// ToSample on two values: min(32767, v) passes NaN on like the comparison, and max(v,
// -32768) turns it into -32768; the truncating conversion is then exact.
inline __m128i ToSamples(__m128d v) {
  v = _mm_max_pd(_mm_min_pd(_mm_set1_pd(32767.0), v), _mm_set1_pd(-32768.0));
  return _mm_cvttpd_epi32(v);
}

void WindowSse2(const double* w, const double* x, double scale, int16_t* samples) {
  alignas(16) double out[32];
  const __m128d factor = _mm_set1_pd(scale);
  for (int g = 0; g < 8; ++g) {
    for (int half = 0; half < 4; half += 2) {
      const double* v = x + kGroupRow[g] + half;
      const double* u = w + 4 * g + half;
      __m128d s[4];
      for (int j = 0; j < 4; ++j) s[j] = _mm_mul_pd(_mm_loadu_pd(u + 32 * j), _mm_loadu_pd(v + kColumnStride * j));
      for (int c = 4; c < 16; ++c)
        s[c & 3] = _mm_add_pd(s[c & 3], _mm_mul_pd(_mm_loadu_pd(u + 32 * c), _mm_loadu_pd(v + kColumnStride * c)));
      const __m128d sum = _mm_mul_pd(_mm_add_pd(_mm_add_pd(s[0], s[2]), _mm_add_pd(s[1], s[3])), factor);
      if (g < 4) {
        _mm_store_pd(out + 4 * g + half, sum);
      } else {
        // Lanes run downwards in the output.
        _mm_storeu_pd(out + kGroupOutput[g] + 2 - half, _mm_shuffle_pd(sum, sum, 1));
      }
    }
  }
  for (int i = 0; i < 32; i += 4) {
    __m128i lo = ToSamples(_mm_load_pd(out + i));
    __m128i hi = ToSamples(_mm_load_pd(out + i + 2));
    // Two int32 each in the low halves: packed to four 16-bit samples.
    __m128i both = _mm_packs_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + i), both);
  }
}
#endif

#if defined(KALEIDRA_HAVE_AVX2)
// Scales four outputs and converts them to samples (see ToSamples).
__attribute__((target("avx2,fma"))) inline __m128i Samples4(__m256d v, __m256d factor) {
  v = _mm256_mul_pd(v, factor);
  v = _mm256_max_pd(_mm256_min_pd(_mm256_set1_pd(32767.0), v), _mm256_set1_pd(-32768.0));
  return _mm256_cvttpd_epi32(v);
}

__attribute__((target("avx2,fma"))) void WindowAvx2(const double* w, const double* x, double scale,
                                                    int16_t* samples) {
  const __m256d factor = _mm256_set1_pd(scale);
  __m128i packed[8];
#pragma GCC unroll 8
  for (int g = 0; g < 8; ++g) {
    const double* v = x + kGroupRow[g];
    const double* u = w + 4 * g;
    __m256d s[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) s[j] = _mm256_mul_pd(_mm256_load_pd(u + 32 * j), _mm256_loadu_pd(v + kColumnStride * j));
#pragma GCC unroll 12
    for (int c = 4; c < 16; ++c)
      s[c & 3] = _mm256_fmadd_pd(_mm256_load_pd(u + 32 * c), _mm256_loadu_pd(v + kColumnStride * c), s[c & 3]);
    __m256d sum = _mm256_add_pd(_mm256_add_pd(s[0], s[1]), _mm256_add_pd(s[2], s[3]));
    // Groups 4..7 run downwards in the output.
    if (g >= 4) sum = _mm256_permute4x64_pd(sum, 0x1B);
    packed[kGroupOutput[g] / 4] = Samples4(sum, factor);
  }
  for (int k = 0; k < 8; k += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 4 * k), _mm_packs_epi32(packed[k], packed[k + 1]));
  }
}
#endif

using WindowFunction = void (*)(const double*, const double*, double, int16_t*);
using MatrixFunction = void (*)(const double*, uint32_t, double*);

bool HaveAvx2() {
#if defined(KALEIDRA_HAVE_AVX2)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// The windowing of `kernels`, or none where this build or processor lacks it.
WindowFunction WindowOf(PolyphaseFilter::Kernels kernels) {
  switch (kernels) {
    case PolyphaseFilter::Kernels::Avx2:
#if defined(KALEIDRA_HAVE_AVX2)
      if (HaveAvx2()) return WindowAvx2;
#endif
      return nullptr;
    case PolyphaseFilter::Kernels::Sse2:
#if defined(__SSE2__)
      return WindowSse2;
#else
      return nullptr;
#endif
    case PolyphaseFilter::Kernels::Plain: return WindowPlain;
  }
  return nullptr;
}

// The matrixing goes with the windowing: four slots side by side with AVX2, one after
// the other otherwise.
MatrixFunction MatrixOf(PolyphaseFilter::Kernels kernels) {
#if defined(KALEIDRA_HAVE_AVX2)
  if (kernels == PolyphaseFilter::Kernels::Avx2) return MatrixFourAvx2;
#endif
  (void)kernels;
  return MatrixFourPortable;
}

// The fastest kernels this build and processor have, or the fastest portable ones.
PolyphaseFilter::Kernels BestKernels(bool portable) {
  using Kernels = PolyphaseFilter::Kernels;
  if (!portable && WindowOf(Kernels::Avx2)) return Kernels::Avx2;
  return WindowOf(Kernels::Sse2) ? Kernels::Sse2 : Kernels::Plain;
}

WindowFunction gWindow = WindowOf(BestKernels(false));
MatrixFunction gMatrixFour = MatrixOf(BestKernels(false));

// Storing a matrixing result t (X of one slot) into one column of the
// history: the first half (rows 0..16) goes to the current buffer, the second half to the
// other.
void StoreFirstHalf(const double* t, double* column) {
  for (int k = 0; k < 16; ++k) column[k] = t[16 + k];
  column[16] = 0.0;
}

void StoreSecondHalf(const double* t, double* column) {
  for (int k = 0; k < 16; k += 2) {
    const Pair v = {t[16 - k], t[15 - k]};
    const Pair negated = -v;
    std::memcpy(column + k, &negated, sizeof negated);
  }
  column[16] = -t[0];
}

// The matrixing of the slots from `in` on, four at a time (of the last group only the
// first `remaining` are used); returns how many slots it gives.
uint32_t MatrixGroup(const double* in, uint32_t stride, uint32_t remaining, double* t) {
  gMatrixFour(in, stride, t);
  return remaining < 4 ? remaining : 4;
}

}  // namespace

PolyphaseFilter::PolyphaseFilter(uint32_t channel, double scale) : channel_(channel), scale_(scale) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(history_);
  bufferA_ = history_ + ((64 - at % 64) % 64) / sizeof(double);
  bufferB_ = bufferA_ + kBufferSize;
  reset();
}

void PolyphaseFilter::UsePortableWindowing(bool portable) { UseKernels(BestKernels(portable)); }

bool PolyphaseFilter::UseKernels(Kernels kernels) {
  WindowFunction window = WindowOf(kernels);
  if (!window) return false;
  gWindow = window;
  gMatrixFour = MatrixOf(kernels);
  return true;
}

void PolyphaseFilter::reset() {
  std::memset(history_, 0, sizeof history_);
  std::memset(slots_, 0, sizeof slots_);
  current_ = bufferA_;
  writeColumn_ = 15;
}

void PolyphaseFilter::window(int16_t* samples) {
  gWindow(&kTables.weights[15 - writeColumn_][0][0], current_, scale_, samples);
}

void PolyphaseFilter::advance() {
  writeColumn_ = (writeColumn_ + 1) & 15;
  current_ = other();
}

void PolyphaseFilter::emitPcm(int16_t* samples) {
  double t[32];
  MatrixOne(slots_, 1, t);
  std::memset(slots_, 0, sizeof slots_);
  StoreFirstHalf(t, current_ + kColumnStride * writeColumn_);
  StoreSecondHalf(t, other() + kColumnStride * writeColumn_);
  window(samples);
  advance();
}

void PolyphaseFilter::emitPcm(PcmOutput& output) {
  int16_t samples[32];
  emitPcm(samples);
  const uint32_t channel = channel_;
  for (int i = 0; i < 32; ++i) output.appendSample(channel, samples[i]);
}

PolyphaseFilter::SlotRun::SlotRun(PolyphaseFilter& filter, const double* in, uint32_t stride, uint32_t count)
    : filter_(filter), in_(in), stride_(stride), count_(count) {
  if (count_ == 0) return;
  lanes_ = MatrixGroup(in_, stride_, count_, t_);
  StoreFirstHalf(t_, filter_.current_ + kColumnStride * filter_.writeColumn_);
}

KALEIDRA_NO_SLP bool PolyphaseFilter::SlotRun::next(int16_t* samples) {
  if (slot_ == count_) return false;
  filter_.window(samples);
  double* next = filter_.other();
  const uint32_t p = filter_.writeColumn_;
  StoreSecondHalf(t_ + 32 * lane_, next + kColumnStride * p);
  if (++slot_ < count_) {
    if (++lane_ == lanes_) {
      first_ += lanes_;
      lanes_ = MatrixGroup(in_ + first_, stride_, count_ - first_, t_);
      lane_ = 0;
    }
    StoreFirstHalf(t_ + 32 * lane_, next + kColumnStride * ((p + 1) & 15));
  }
  filter_.advance();
  return true;
}

void PcmOutput::takeSlots(PolyphaseFilter& filter, const double* in, uint32_t stride, uint32_t count) {
  filter.emitSlots(in, stride, count, *this);
}

}  // namespace kaleidra
