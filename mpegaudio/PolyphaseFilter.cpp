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
// out once per write column so that windowing is a plain dot product of 16 values:
// rotated[p][16 i + c] = D[i + 32 ((p - c) mod 16)].
//
// The V history is symmetric: a column that holds the first half of a result has
// row 32 - i = -row i, one that holds the second half has row 32 - i = row i (i = 1..15).
// Column c of the current buffer holds the first half when (p - c) mod 16 is even. So the
// outputs 32 - i are computed from row i too, with the window rows of 32 - i carrying that
// sign: mirrored[p][16 i + c] = sign * rotated[p][16 (32 - i) + c]. Rows 17..31 are never
// stored.
struct FilterTables {
  double c64[16], c32[8], c16[4], c8[2], c4;
  alignas(32) double rotated[16][512];
  alignas(32) double mirrored[16][256];

  FilterTables() {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < 16; ++k) c64[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 64.0));
    for (int k = 0; k < 8; ++k) c32[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 32.0));
    for (int k = 0; k < 4; ++k) c16[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 16.0));
    for (int k = 0; k < 2; ++k) c8[k] = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / 8.0));
    c4 = 1.0 / (2.0 * std::cos(pi / 4.0));
    double window[512];
    for (int i = 0; i < 512; ++i) window[i] = WindowValue(i);
    for (int p = 0; p < 16; ++p)
      for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 16; ++c) rotated[p][16 * i + c] = window[i + 32 * ((p - c) & 15)];
    for (int p = 0; p < 16; ++p) {
      for (int c = 0; c < 16; ++c) mirrored[p][c] = 0.0;
      for (int i = 1; i < 16; ++i)
        for (int c = 0; c < 16; ++c) {
          double sign = ((p - c) & 1) == 0 ? -1.0 : 1.0;
          mirrored[p][16 * i + c] = sign * rotated[p][16 * (32 - i) + c];
        }
    }
  }
};

const FilterTables kTables;

template <int N>
const double* Constants();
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
// pair of doubles to run two transforms of the same size side by side.
template <int N, typename T>
struct Dct {
  __attribute__((always_inline)) static inline void run(const T* x, T* out) {
    const double* c = Constants<N>();
    T a[N / 2], b[N / 2], ea[N / 2], eb[N / 2];
    for (int n = 0; n < N / 2; ++n) {
      a[n] = x[n] + x[N - 1 - n];
      b[n] = (x[n] - x[N - 1 - n]) * c[n];
    }
    Dct<N / 2, T>::run(a, ea);
    Dct<N / 2, T>::run(b, eb);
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

inline double Dot16(const double* w, const double* v) {
#if defined(__SSE2__)
  __m128d s0 = _mm_mul_pd(_mm_load_pd(w), _mm_load_pd(v));
  __m128d s1 = _mm_mul_pd(_mm_load_pd(w + 2), _mm_load_pd(v + 2));
  s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(w + 4), _mm_load_pd(v + 4)));
  s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_load_pd(w + 6), _mm_load_pd(v + 6)));
  s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(w + 8), _mm_load_pd(v + 8)));
  s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_load_pd(w + 10), _mm_load_pd(v + 10)));
  s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(w + 12), _mm_load_pd(v + 12)));
  s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_load_pd(w + 14), _mm_load_pd(v + 14)));
  s0 = _mm_add_pd(s0, s1);
  return _mm_cvtsd_f64(_mm_add_sd(s0, _mm_unpackhi_pd(s0, s0)));
#else
  double s0 = 0.0, s1 = 0.0;
  for (int c = 0; c < 16; c += 2) {
    s0 += w[c] * v[c];
    s1 += w[c + 1] * v[c + 1];
  }
  return s0 + s1;
#endif
}

// Windowing of one time slot from rows 0..16 of the current buffer: out[i] = scale *
// sum_c w[16 i + c] x[16 i + c] for i = 0..16, out[32 - i] = scale * sum_c m[16 i + c]
// x[16 i + c] for i = 1..15.
void WindowPortable(const double* w, const double* m, const double* x, double scale, double* out) {
  for (int i = 0; i <= 16; ++i) out[i] = Dot16(w + 16 * i, x + 16 * i) * scale;
  for (int i = 1; i < 16; ++i) out[32 - i] = Dot16(m + 16 * i, x + 16 * i) * scale;
}

#if defined(KALEIDRA_HAVE_AVX2)
__attribute__((target("avx2,fma"))) inline __m128d DotPair(const double* wa, const double* xa, const double* wb,
                                                           const double* xb) {
  __m256d a = _mm256_mul_pd(_mm256_loadu_pd(wa), _mm256_loadu_pd(xa));
  __m256d b = _mm256_mul_pd(_mm256_loadu_pd(wb), _mm256_loadu_pd(xb));
  a = _mm256_fmadd_pd(_mm256_loadu_pd(wa + 4), _mm256_loadu_pd(xa + 4), a);
  b = _mm256_fmadd_pd(_mm256_loadu_pd(wb + 4), _mm256_loadu_pd(xb + 4), b);
  a = _mm256_fmadd_pd(_mm256_loadu_pd(wa + 8), _mm256_loadu_pd(xa + 8), a);
  b = _mm256_fmadd_pd(_mm256_loadu_pd(wb + 8), _mm256_loadu_pd(xb + 8), b);
  a = _mm256_fmadd_pd(_mm256_loadu_pd(wa + 12), _mm256_loadu_pd(xa + 12), a);
  b = _mm256_fmadd_pd(_mm256_loadu_pd(wb + 12), _mm256_loadu_pd(xb + 12), b);
  // Horizontal sums of a and b at once: (a0+a1, b0+b1, a2+a3, b2+b3).
  __m256d h = _mm256_hadd_pd(a, b);
  return _mm_add_pd(_mm256_castpd256_pd128(h), _mm256_extractf128_pd(h, 1));
}

__attribute__((target("avx2,fma"))) void WindowAvx2(const double* w, const double* m, const double* x, double scale,
                                                    double* out) {
  const __m128d factor = _mm_set1_pd(scale);
  __m128d ends = _mm_mul_pd(DotPair(w, x, w + 256, x + 256), factor);
  out[0] = _mm_cvtsd_f64(ends);
  out[16] = _mm_cvtsd_f64(_mm_unpackhi_pd(ends, ends));
  for (int i = 1; i < 16; ++i) {
    const double* row = x + 16 * i;
    __m128d both = _mm_mul_pd(DotPair(w + 16 * i, row, m + 16 * i, row), factor);
    out[i] = _mm_cvtsd_f64(both);
    out[32 - i] = _mm_cvtsd_f64(_mm_unpackhi_pd(both, both));
  }
}
#endif

using WindowFunction = void (*)(const double*, const double*, const double*, double, double*);

WindowFunction ChooseWindow() {
#if defined(KALEIDRA_HAVE_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return WindowAvx2;
#endif
  return WindowPortable;
}

WindowFunction gWindow = ChooseWindow();

}  // namespace

PolyphaseFilter::PolyphaseFilter(uint32_t channel, double scale) : channel_(channel), scale_(scale) {
  reset();
}

void PolyphaseFilter::UsePortableWindowing(bool portable) { gWindow = portable ? WindowPortable : ChooseWindow(); }

void PolyphaseFilter::reset() {
  std::memset(bufferA_, 0, sizeof bufferA_);
  std::memset(bufferB_, 0, sizeof bufferB_);
  std::memset(slots_, 0, sizeof slots_);
  current_ = bufferA_;
  writeColumn_ = 15;
}

__attribute__((optimize("no-tree-slp-vectorize", "no-tree-vectorize"))) void PolyphaseFilter::computeSlot(double* out) {
  const uint32_t p = writeColumn_;
  double* x = current_;
  double* y = current_ == bufferA_ ? bufferB_ : bufferA_;

  // Matrixing: the 64 values V[k] = sum cos((16 + k)(2n + 1) pi / 64) s[n] are the DCT-II
  // outputs X[16..31], 0, and negated X mirrored about 32 and 48.
  // The first stage of the transform is done here, so that the slots are cleared in the
  // same pass that reads them.
  // The two 16-point transforms of the sums and of the differences run side by side as
  // the two halves of a pair.
  Pair halves[16], transformed[16];
  double t[32];
  for (int n = 0; n < 16; ++n) {
    double a = slots_[n], b = slots_[31 - n];
    halves[n] = Pair{a + b, (a - b) * kTables.c64[n]};
    slots_[n] = 0.0;
    slots_[31 - n] = 0.0;
  }
  Dct<16, Pair>::run(halves, transformed);
  for (int k = 0; k < 16; ++k) {
    t[2 * k] = transformed[k][0];
    t[2 * k + 1] = k + 1 < 16 ? transformed[k][1] + transformed[k + 1][1] : transformed[k][1];
  }
  // Rows 0..16 of both halves; rows 17..31 follow from them by the symmetry above.
  for (int k = 0; k < 16; ++k) x[16 * k + p] = t[16 + k];
  x[16 * 16 + p] = 0.0;
  for (int k = 0; k < 16; ++k) y[16 * k + p] = -t[16 - k];
  y[16 * 16 + p] = -t[0];

  // Windowing and summation over the 16 most recent results.
  gWindow(kTables.rotated[p], kTables.mirrored[p], x, scale_, out);

  writeColumn_ = (p + 1) & 15;
  current_ = y;
}

void PolyphaseFilter::emitPcm(PcmOutput& output) {
  int16_t samples[32];
  emitPcm(samples);
  for (int i = 0; i < 32; ++i) output.appendSample(channel_, samples[i]);
}

void PolyphaseFilter::emitPcm(int16_t* samples) {
  double out[32];
  computeSlot(out);
  for (int i = 0; i < 32; ++i) samples[i] = ToSample(out[i]);
}

}  // namespace kaleidra
