// Writes the demo saver's media into a folder: five rendered pictures (four JPEGs through
// libjpeg, one PPM that the demo script turns into a PNG for the builder to convert),
// two sound clips (WAV) and the music of the demo's track as a WAV file that
// the demo script gives reverb with sox and encodes to MP3 with lame. Everything is
// computed here from fixed seeds, so every run writes the same files.
//   kaleidra-demo-media OUTDIR

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "sound/PcmWav.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------------------- colours

struct Colour {
  double r, g, b;
};

Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, double s) { return {a.r * s, a.g * s, a.b * s}; }
Colour Mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }
double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double Smooth(double edge0, double edge1, double v) {
  double t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// A gradient through colour stops at positions 0..1.
Colour Gradient(const std::vector<std::pair<double, Colour>>& stops, double t) {
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].first)
      return Mix(stops[i - 1].second, stops[i].second,
                 (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first));
  return stops.back().second;
}

// --------------------------------------------------------------------------- noise

double Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return h / 4294967296.0;
}

// Value noise on the integer lattice, smoothly interpolated: 0..1.
double Noise(double x, double y, int seed) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  double fx = x - xi, fy = y - yi;
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  double top = Hash(xi, yi, seed) * (1 - sx) + Hash(xi + 1, yi, seed) * sx;
  double bottom = Hash(xi, yi + 1, seed) * (1 - sx) + Hash(xi + 1, yi + 1, seed) * sx;
  return top * (1 - sy) + bottom * sy;
}

// Fractal sum of `octaves` noise layers, each of twice the frequency and `gain` times the
// amplitude of the one before: about 0..1.
double Fbm(double x, double y, int octaves, int seed, double gain = 0.5) {
  double sum = 0, amplitude = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * Noise(x, y, seed + 17 * i);
    norm += amplitude;
    amplitude *= gain;
    x = x * 2.03 + 1.7;
    y = y * 2.03 - 3.1;
  }
  return sum / norm;
}

// ------------------------------------------------------------------------- pictures

using Painter = std::function<Colour(double x, double y)>;  // x, y in picture heights

// A colour channel (0..1, a slight gamma lift) as a byte.
unsigned char ToByte(double v) { return static_cast<unsigned char>(std::lround(255 * std::pow(Clamp01(v), 1 / 1.1))); }

bool WriteJpeg(const std::string& path, int width, int height, const Painter& paint) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    double y = static_cast<double>(cinfo.next_scanline) / height;
    for (int x = 0; x < width; ++x) {
      Colour c = paint(static_cast<double>(x) / height, y);
      row[3 * x] = ToByte(c.r);
      row[3 * x + 1] = ToByte(c.g);
      row[3 * x + 2] = ToByte(c.b);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(out) == 0;
}

// The same picture as a binary PPM file, for a picture the demo hands the builder in
// another format than JPEG.
bool WritePpm(const std::string& path, int width, int height, const Painter& paint) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P6 %d %d 255\n", width, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  bool written = true;
  for (int y = 0; y < height && written; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour c = paint(static_cast<double>(x) / height, static_cast<double>(y) / height);
      row[3 * x] = ToByte(c.r);
      row[3 * x + 1] = ToByte(c.g);
      row[3 * x + 2] = ToByte(c.b);
    }
    written = std::fwrite(row.data(), 1, row.size(), out) == row.size();
  }
  return std::fclose(out) == 0 && written;
}

// Stars: a faint field of single points and a few brighter ones with a soft halo.
double Stars(double x, double y, int seed) {
  const double cell = 0.004;
  int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
  double light = 0;
  if (Hash(cx, cy, seed) > 0.992) light += 0.35 + 0.65 * Hash(cx, cy, seed + 1);
  const double big = 0.05;
  int bx = static_cast<int>(x / big), by = static_cast<int>(y / big);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int gx = bx + dx, gy = by + dy;
      if (Hash(gx, gy, seed + 2) < 0.8) continue;
      double sx = (gx + Hash(gx, gy, seed + 3)) * big, sy = (gy + Hash(gx, gy, seed + 4)) * big;
      double d2 = ((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (0.0025 * 0.0025);
      light += 1.2 * std::exp(-d2) + 0.08 * std::exp(-d2 / 16);
    }
  return light;
}

// Mountains at dawn over a still lake: four ridges fading into the haze, snow on the
// far peaks, the sun rising behind them and everything mirrored in the water.
Colour AlpineDawnSky(double x, double y) {
  Colour sky = Gradient({{0.0, {0.10, 0.13, 0.33}},
                         {0.30, {0.36, 0.30, 0.55}},
                         {0.52, {0.93, 0.55, 0.42}},
                         {0.62, {1.00, 0.80, 0.52}}},
                        y);
  double sunX = 1.05, sunY = 0.25;
  double d = std::hypot(x - sunX, y - sunY);
  sky = sky + Colour{1.0, 0.75, 0.45} * (0.45 * std::exp(-d * 7));
  if (d < 0.035) sky = Mix(sky, {1.0, 0.96, 0.85}, Smooth(0.035, 0.030, d));
  double cloud = Smooth(0.55, 0.75, Fbm(x * 2.2, y * 9, 5, 11));
  sky = Mix(sky, Mix(Colour{0.95, 0.55, 0.55}, Colour{1.0, 0.85, 0.7}, y / 0.6), cloud * 0.6 * Smooth(0.05, 0.3, y));
  return sky;
}

Colour AlpineDawnLand(double x, double y) {
  struct Ridge {
    double base, height, frequency;
    int seed;
    Colour colour;
    double haze;
  };
  static const Ridge ridges[] = {
      {0.58, 0.30, 1.6, 3, {0.42, 0.38, 0.56}, 0.55},
      {0.62, 0.22, 2.4, 5, {0.30, 0.27, 0.45}, 0.38},
      {0.68, 0.16, 3.1, 7, {0.18, 0.18, 0.32}, 0.22},
      {0.74, 0.10, 4.3, 9, {0.07, 0.09, 0.17}, 0.08},
  };
  for (int i = 3; i >= 0; --i) {
    const Ridge& r = ridges[i];
    double n = Fbm(x * r.frequency, 0.5, 6, r.seed, 0.5);
    double peak = 1 - std::fabs(2 * n - 1);  // ridged: sharp crests
    double top = r.base - r.height * peak * peak;
    if (y < top) continue;
    // Light from the sun's side: the slope of the ridge's broad shape decides how much,
    // and a texture of fine noise breaks up the faces.
    double broad = Fbm(x * r.frequency, 0.5, 3, r.seed, 0.5);
    double before = Fbm((x - 0.01) * r.frequency, 0.5, 3, r.seed, 0.5);
    double slope = (broad - before) * std::tanh((broad - 0.5) * 12);
    double lit = Clamp01(0.5 + 12 * slope);
    double broadPeak = 1 - std::fabs(2 * broad - 1);
    double depth = std::max(0.0, y - (r.base - r.height * broadPeak * broadPeak));
    double texture = 0.9 + 0.2 * Fbm(x * 30, y * 30, 4, r.seed + 50);
    Colour rock = r.colour * ((0.8 + 0.4 * lit) * texture * (1 - 0.8 * depth));
    if (i < 2 && top < r.base - r.height * 0.45 && y - top < 0.05 * (1 - Fbm(x * 40, y * 40, 3, 21)))
      rock = Mix(rock, Colour{1.0, 0.86, 0.80} * (0.7 + 0.4 * lit), 0.85);
    rock = Mix(rock, Colour{0.95, 0.68, 0.55}, r.haze * std::exp(-depth * 12));
    return rock;
  }
  return AlpineDawnSky(x, y);
}

Colour AlpineDawn(double x, double y) {
  const double shore = 0.80;
  if (y < shore) return AlpineDawnLand(x, y);
  double depth = y - shore;
  double ripple = 0.004 * std::sin(x * 90 + 30 * depth) * (0.3 + 4 * depth) + 0.003 * (Fbm(x * 30, y * 200, 3, 31) - 0.5);
  Colour mirrored = AlpineDawnLand(x + ripple, 2 * shore - y + ripple * 0.5);
  Colour water = Mix(mirrored * 0.78, Colour{0.06, 0.08, 0.16}, Clamp01(depth * 2.2));
  return water;
}

// A view into the seahorse valley of the Mandelbrot set, coloured by smooth escape time.
Colour Mandelbrot(double x, double y) {
  const double centreX = -0.7453, centreY = 0.1127, span = 0.0065;  // span: the picture's height
  Colour sum{0, 0, 0};
  for (int sample = 0; sample < 4; ++sample) {
    double sx = x + (sample % 2 - 0.25) / 1440.0, sy = y + (sample / 2 - 0.25) / 1440.0;
    double cr = centreX + (sx - 0.6667) * span, ci = centreY + (sy - 0.5) * span;
    double zr = 0, zi = 0;
    int n = 0;
    const int limit = 900;
    while (n < limit && zr * zr + zi * zi < 256) {
      double t = zr * zr - zi * zi + cr;
      zi = 2 * zr * zi + ci;
      zr = t;
      ++n;
    }
    if (n == limit) {
      sum = sum + Colour{0.02, 0.01, 0.05};
      continue;
    }
    double smooth = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
    double t = std::sqrt(smooth / 120.0);
    Colour c{0.5 + 0.5 * std::cos(2 * kPi * (t + 0.00)), 0.5 + 0.5 * std::cos(2 * kPi * (t + 0.15)),
             0.5 + 0.5 * std::cos(2 * kPi * (t + 0.30))};
    sum = sum + c * Clamp01(smooth / 18);
  }
  return sum * 0.25;
}

// A nebula: domain-warped fractal noise in magenta, teal and gold over a field of stars.
Colour Nebula(double x, double y) {
  double px = x * 2.2, py = y * 2.2;
  double qx = Fbm(px, py, 6, 41), qy = Fbm(px + 5.2, py + 1.3, 6, 43);
  double rx = Fbm(px + 4 * qx + 1.7, py + 4 * qy + 9.2, 6, 45);
  double ry = Fbm(px + 4 * qx + 8.3, py + 4 * qy + 2.8, 6, 47);
  double f = Fbm(px + 4 * rx, py + 4 * ry, 6, 49);
  Colour c = Mix(Colour{0.02, 0.02, 0.08}, Colour{0.55, 0.10, 0.45}, Smooth(0.25, 0.75, f));
  c = Mix(c, Colour{0.05, 0.55, 0.60}, Smooth(0.3, 0.9, qy) * 0.7);
  c = Mix(c, Colour{1.0, 0.78, 0.45}, Smooth(0.62, 0.85, rx) * 0.8);
  double density = Smooth(0.3, 0.8, f);
  c = c * (0.25 + 1.1 * density * density);
  return c + Colour{0.9, 0.92, 1.0} * (Stars(x, y, 61) * (1 - 0.7 * density));
}

// Northern lights over a snowy ridge with pines, under a starry sky.
Colour Aurora(double x, double y) {
  Colour sky = Gradient({{0.0, {0.01, 0.02, 0.06}}, {0.55, {0.03, 0.08, 0.16}}, {0.85, {0.06, 0.16, 0.22}}}, y);
  sky = sky + Colour{0.85, 0.9, 1.0} * Stars(x, y, 71);
  for (int band = 0; band < 2; ++band) {
    double base = 0.48 + 0.09 * std::sin(x * (2.1 + band) + band * 2) + 0.06 * (Fbm(x * 1.5, band * 3.0, 4, 73 + band) - 0.5);
    double rays = std::pow(Fbm(x * 28, band * 7.0, 3, 77 + band), 2.5) * 1.8;
    double above = base - y;
    double glow = 0;
    if (above > 0) glow = std::exp(-above / (0.22 - 0.06 * band)) * rays;
    else glow = std::exp(above / 0.012) * rays;
    Colour tint = Mix(Colour{0.15, 1.0, 0.45}, Colour{0.65, 0.25, 0.85}, Smooth(0.0, 0.28, above));
    sky = sky + tint * (glow * (band == 0 ? 0.9 : 0.5));
  }
  double ridge = 0.78 - 0.08 * Fbm(x * 2.5, 0.3, 5, 79);
  if (y < ridge) {
    // Pines along the ridge: narrow triangles standing on it.
    double spacing = 0.018;
    int slot = static_cast<int>(x / spacing);
    for (int s = slot - 1; s <= slot + 1; ++s) {
      if (Hash(s, 0, 81) < 0.45) continue;
      double cx = (s + Hash(s, 1, 81)) * spacing;
      double h = 0.03 + 0.05 * Hash(s, 2, 81);
      double foot = 0.78 - 0.08 * Fbm(cx * 2.5, 0.3, 5, 79) + 0.004;
      double rise = foot - y;
      if (rise > 0 && rise < h && std::fabs(x - cx) < 0.012 * (1 - rise / h)) return {0.01, 0.02, 0.03};
    }
    return sky;
  }
  double depth = y - ridge;
  double snow = 0.55 + 0.45 * Fbm(x * 12, y * 30, 4, 83);
  Colour ground = Colour{0.55, 0.68, 0.80} * (snow * (0.35 + 0.4 * std::exp(-depth * 8)));
  return ground + Colour{0.1, 0.5, 0.25} * (0.25 * std::exp(-depth * 5));
}

// A tropical sunset: clouds lit from below, an island on the horizon and the sun's path
// of light across the waves.
Colour SeaSunsetSky(double x, double y) {
  Colour sky = Gradient({{0.0, {0.20, 0.12, 0.35}}, {0.35, {0.75, 0.30, 0.35}}, {0.62, {1.0, 0.62, 0.25}}}, y);
  double sunX = 0.62, sunY = 0.585;
  double d = std::hypot(x - sunX, (y - sunY) * 1.2);
  sky = sky + Colour{1.0, 0.7, 0.3} * (0.6 * std::exp(-d * 7));
  if (d < 0.045) sky = Mix(sky, {1.0, 0.93, 0.70}, Smooth(0.045, 0.04, d));
  double c = Fbm(x * 3.0, y * 7.5, 6, 91);
  double cloud = Smooth(0.48, 0.70, c) * Smooth(0.02, 0.25, y) * Smooth(0.6, 0.4, y);
  Colour lit = Mix(Colour{0.35, 0.12, 0.25}, Colour{1.0, 0.55, 0.35}, Clamp01((y - 0.1) * 2.2));
  return Mix(sky, lit, cloud * 0.85);
}

Colour SeaSunset(double x, double y) {
  const double horizon = 0.62;
  if (y < horizon) {
    double island = horizon - 0.09 * std::pow(Smooth(0.0, 0.35, 0.35 - std::fabs(x - 0.25)), 1.5) *
                                  (0.7 + 0.3 * Fbm(x * 9, 0.2, 4, 93));
    if (y > island) return {0.10, 0.05, 0.10};
    return SeaSunsetSky(x, y);
  }
  double depth = y - horizon;
  double wave = Fbm(x * 6 / (depth + 0.02), y * 60 / (depth * 2 + 0.1), 4, 95);
  Colour reflected = SeaSunsetSky(x + (wave - 0.5) * 0.05, 2 * horizon - y - depth * 0.4);
  Colour sea = Mix(reflected * 0.7, Colour{0.08, 0.05, 0.15}, Clamp01(depth * 2.5));
  double path = std::exp(-std::pow((x - 0.62) / (0.03 + depth * 0.5), 2));
  double glitter = Smooth(0.55, 0.75, wave) * path;
  return sea + Colour{1.0, 0.8, 0.45} * (glitter * 0.9);
}

// ------------------------------------------------------------------------------ sound

// Writes interleaved samples (-1..1) as a 16-bit PCM WAV file.
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<double>& samples) {
  std::vector<int16_t> pcm;
  pcm.reserve(samples.size());
  for (double s : samples) pcm.push_back(static_cast<int16_t>(std::lround(std::max(-1.0, std::min(1.0, s)) * 32767)));
  const std::vector<uint8_t> wav = kaleidra::MakePcmWav(pcm, static_cast<uint32_t>(channels), static_cast<uint32_t>(rate));
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = std::fwrite(wav.data(), 1, wav.size(), out) == wav.size();
  return std::fclose(out) == 0 && written;
}

double NoteHz(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// A struck bell: inharmonic partials, the higher ones dying away sooner.
std::vector<double> Bell(int rate, double seconds, const std::vector<int>& notes, double gap, double volume) {
  std::vector<double> out(static_cast<size_t>(rate * seconds), 0.0);
  static const double partials[][3] = {{1.0, 1.0, 1.2}, {2.76, 0.5, 2.5}, {5.40, 0.25, 4.0}, {8.93, 0.12, 6.0}};
  for (size_t k = 0; k < notes.size(); ++k) {
    size_t start = static_cast<size_t>(k * gap * rate);
    double f = NoteHz(notes[k]);
    for (size_t i = start; i < out.size(); ++i) {
      double t = static_cast<double>(i - start) / rate;
      double v = 0;
      for (const auto& p : partials) v += p[1] * std::sin(2 * kPi * f * p[0] * t) * std::exp(-p[2] * t);
      out[i] += volume * v * std::min(1.0, t / 0.002);
    }
  }
  return out;
}

// A plucked string (Karplus-Strong): a burst of noise circulating through a delay line
// whose averaging filter softens it.
void Pluck(std::vector<double>& left, std::vector<double>& right, int rate, double at, int note, double seconds,
           double volume, double pan, uint32_t& seed) {
  size_t period = static_cast<size_t>(std::lround(rate / NoteHz(note)));
  std::vector<double> line(period);
  for (double& v : line) {
    seed = seed * 1664525u + 1013904223u;
    v = (seed >> 8) / 8388608.0 - 1.0;
  }
  // A softer burst: a few passes of a two-point average take the hiss out of the attack.
  for (int pass = 0; pass < 4; ++pass)
    for (size_t j = 0; j < period; ++j) line[j] = 0.5 * (line[j] + line[(j + 1) % period]);
  size_t start = static_cast<size_t>(at * rate);
  size_t length = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < length && start + i < left.size(); ++i) {
    size_t j = i % period;
    double v = line[j];
    line[j] = 0.498 * (v + line[(j + 1) % period]);
    double fade = std::min(1.0, i / (0.004 * rate)) * (i + 2000 > length ? (length - i) / 2000.0 : 1.0);
    left[start + i] += volume * v * (1 - pan) * fade;
    right[start + i] += volume * v * (1 + pan) * fade;
  }
}

// The demo track: eight bars at 96 beats a minute over C, A minor, F and G: a soft pad,
// a bass, a plucked arpeggio, a lead melody in the second half, and a light beat.
std::vector<double> Track(int rate) {
  const double beat = 60.0 / 96, bar = 4 * beat;
  const int bars = 8;
  const double seconds = bars * bar + 2.0;
  size_t n = static_cast<size_t>(seconds * rate);
  std::vector<double> left(n, 0.0), right(n, 0.0);
  static const int chords[][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  uint32_t seed = 12345;
  for (int b = 0; b < bars; ++b) {
    const int* chord = chords[b % 4];
    double t0 = b * bar;
    // Pad: each chord tone as a few detuned harmonics, swelling in and out over the bar.
    for (int k = 0; k < 3; ++k) {
      double f = NoteHz(chord[k]);
      size_t s0 = static_cast<size_t>(t0 * rate), s1 = static_cast<size_t>((t0 + bar + 0.3) * rate);
      for (size_t i = s0; i < s1 && i < n; ++i) {
        double t = static_cast<double>(i - s0) / rate;
        double env = Smooth(0, 0.4, t) * Smooth(bar + 0.3, bar - 0.4, t);
        double l = 0, r = 0;
        for (int h = 1; h <= 4; ++h) {
          l += std::sin(2 * kPi * f * h * 1.002 * t) / (h * h);
          r += std::sin(2 * kPi * f * h * 0.998 * t + 0.5) / (h * h);
        }
        left[i] += 0.045 * env * l;
        right[i] += 0.045 * env * r;
      }
    }
    // Bass on beats one and three.
    for (int hit = 0; hit < 2; ++hit) {
      double f = NoteHz(chord[0] - 24);
      size_t s0 = static_cast<size_t>((t0 + hit * 2 * beat) * rate);
      for (size_t i = s0; i < s0 + static_cast<size_t>(1.8 * beat * rate) && i < n; ++i) {
        double t = static_cast<double>(i - s0) / rate;
        double v = (std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t)) * std::exp(-2.2 * t) * std::min(1.0, t / 0.01);
        left[i] += 0.20 * v;
        right[i] += 0.20 * v;
      }
    }
    // Arpeggio in eighths, up and down the chord an octave higher.
    static const int pattern[] = {0, 1, 2, 3, 2, 1, 0, 1};
    for (int e = 0; e < 8; ++e) {
      int note = pattern[e] == 3 ? chord[0] + 12 : chord[pattern[e]];
      Pluck(left, right, rate, t0 + e * beat / 2, note + 12, 1.2, 0.22, e % 2 ? 0.5 : -0.5, seed);
    }
    // Beat: a soft kick on one and three, a hat on the off-beats.
    for (int q = 0; q < 4; ++q) {
      size_t s0 = static_cast<size_t>((t0 + q * beat) * rate);
      if (q % 2 == 0)
        for (size_t i = s0; i < s0 + static_cast<size_t>(0.25 * rate) && i < n; ++i) {
          double t = static_cast<double>(i - s0) / rate;
          double v = std::sin(2 * kPi * (55 * t + 40 * (1 - std::exp(-t * 30)) / 30)) * std::exp(-t * 14);
          left[i] += 0.30 * v;
          right[i] += 0.30 * v;
        }
      size_t h0 = static_cast<size_t>((t0 + (q + 0.5) * beat) * rate);
      double previous = 0;
      for (size_t i = h0; i < h0 + static_cast<size_t>(0.06 * rate) && i < n; ++i) {
        double t = static_cast<double>(i - h0) / rate;
        seed = seed * 1664525u + 1013904223u;
        double noise = (seed >> 8) / 8388608.0 - 1.0;
        double v = (noise - previous) * std::exp(-t * 70);  // a difference: only the highs
        previous = noise;
        left[i] += 0.05 * v;
        right[i] += 0.035 * v;
      }
    }
  }
  // Lead melody over bars 5 to 8: (note, start beat, beats), a sine with a slow vibrato.
  static const double melody[][3] = {{76, 16, 1}, {74, 17, 1}, {72, 18, 1}, {67, 19, 1}, {69, 20, 2},
                                     {72, 22, 1}, {76, 23, 1}, {77, 24, 1.5}, {76, 25.5, 0.5}, {72, 26, 2},
                                     {74, 28, 1}, {71, 29, 1}, {67, 30, 2}, {72, 32, 3}};
  for (const auto& m : melody) {
    double f = NoteHz(static_cast<int>(m[0]));
    size_t s0 = static_cast<size_t>(m[1] * beat * rate);
    double length = m[2] * beat;
    for (size_t i = s0; i < s0 + static_cast<size_t>((length + 0.3) * rate) && i < n; ++i) {
      double t = static_cast<double>(i - s0) / rate;
      double env = Smooth(0, 0.03, t) * (t < length ? 1.0 : std::exp(-(t - length) * 12)) * (0.8 + 0.2 * std::exp(-t * 3));
      double phase = 2 * kPi * f * t + 0.6 * std::sin(2 * kPi * 5.5 * t) * Smooth(0.2, 0.6, t);
      double v = env * (std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
      left[i] += 0.11 * v;
      right[i] += 0.13 * v;
    }
  }
  std::vector<double> out(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kaleidra-demo-media OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WriteJpeg(dir + "/1-alpine-dawn.jpg", 1024, 640, AlpineDawn) &&
            WriteJpeg(dir + "/2-seahorse-valley.jpg", 960, 720, Mandelbrot) &&
            WriteJpeg(dir + "/3-nebula.jpg", 1024, 768, Nebula) &&
            WriteJpeg(dir + "/4-northern-lights.jpg", 1280, 720, Aurora) &&
            WritePpm(dir + "/5-island-sunset.ppm", 800, 600, SeaSunset) &&
            WriteWav(dir + "/bell.wav", 22050, 1, Bell(22050, 1.6, {72}, 0, 0.32)) &&
            WriteWav(dir + "/chimes.wav", 22050, 1, Bell(22050, 1.8, {79, 76, 84}, 0.22, 0.17)) &&
            WriteWav(dir + "/track-source.wav", 44100, 2, Track(44100));
  if (!ok) {
    std::fprintf(stderr, "kaleidra-demo-media: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
