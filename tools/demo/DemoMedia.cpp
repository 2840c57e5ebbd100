// Writes the demo saver's media into a folder: pictures through libjpeg, two WAV clips,
// a MIDI piece and a WAV that the demo script encodes to MP3 with lame.
//   kaleidra-demo-media OUTDIR

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  uint8_t r, g, b;
};

uint8_t Clamp(double value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

using Painter = Rgb (*)(double x, double y);  // x, y in 0..1

Rgb Aurora(double x, double y) {
  double wave = std::sin(x * 9 + std::sin(y * 5) * 2) * 0.5 + 0.5;
  return {Clamp(40 + 60 * y), Clamp(90 + 150 * wave * (1 - y)), Clamp(120 + 120 * y * wave)};
}

Rgb Rings(double x, double y) {
  double d = std::hypot(x - 0.5, (y - 0.5) * 0.75);
  double ring = std::cos(d * 60) * 0.5 + 0.5;
  return {Clamp(240 * ring), Clamp(140 + 100 * (1 - d)), Clamp(60 + 180 * (1 - ring))};
}

Rgb Tiles(double x, double y) {
  bool dark = (static_cast<int>(x * 8) + static_cast<int>(y * 6)) % 2;
  double shade = dark ? 0.35 : 1.0;
  return {Clamp(230 * shade * x + 20), Clamp(200 * shade), Clamp(230 * shade * (1 - x) + 20)};
}

Rgb Sunset(double x, double y) {
  double sun = std::hypot(x - 0.7, y - 0.62) < 0.12 ? 1.0 : 0.0;
  double sea = y > 0.65 ? 1.0 : 0.0;
  Rgb sky = {Clamp(250 - 80 * y), Clamp(120 + 90 * y), Clamp(90 + 60 * (1 - y))};
  if (sun) return {255, 230, 120};
  if (sea) return {Clamp(30 + 40 * std::sin(x * 80) + 20), Clamp(40 + 30 * (1 - y)), Clamp(110 + 30 * std::sin(x * 40))};
  return sky;
}

bool WriteJpeg(const std::string& path, int width, int height, Painter paint) {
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
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    double y = static_cast<double>(cinfo.next_scanline) / height;
    for (int x = 0; x < width; ++x) {
      Rgb pixel = paint(static_cast<double>(x) / width, y);
      row[3 * x] = pixel.r;
      row[3 * x + 1] = pixel.g;
      row[3 * x + 2] = pixel.b;
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(out) == 0;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A 16-bit PCM WAV of the given notes (Hz), each `noteSeconds` long, with a soft envelope.
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<double>& notes, double noteSeconds,
              double volume) {
  std::string pcm;
  int perNote = static_cast<int>(rate * noteSeconds);
  for (double frequency : notes) {
    for (int i = 0; i < perNote; ++i) {
      double t = static_cast<double>(i) / rate;
      double envelope = std::min(1.0, i / (rate * 0.01)) * std::exp(-3.0 * t / noteSeconds);
      double sample = volume * envelope * (std::sin(2 * kPi * frequency * t) + 0.3 * std::sin(4 * kPi * frequency * t));
      for (int c = 0; c < channels; ++c) PutLe(pcm, static_cast<uint16_t>(static_cast<int16_t>(sample * 32767)), 2);
    }
  }
  std::string wav = "RIFF";
  PutLe(wav, static_cast<uint32_t>(36 + pcm.size()), 4);
  wav += "WAVEfmt ";
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);
  PutLe(wav, static_cast<uint32_t>(channels), 2);
  PutLe(wav, static_cast<uint32_t>(rate), 4);
  PutLe(wav, static_cast<uint32_t>(rate * channels * 2), 4);
  PutLe(wav, static_cast<uint32_t>(channels * 2), 2);
  PutLe(wav, 16, 2);
  wav += "data";
  PutLe(wav, static_cast<uint32_t>(pcm.size()), 4);
  wav += pcm;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = std::fwrite(wav.data(), 1, wav.size(), out) == wav.size();
  return std::fclose(out) == 0 && written;
}

void PutBe(std::string& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutVarLen(std::string& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n--) out.push_back(static_cast<char>(bytes[n] | (n ? 0x80 : 0)));
}

// A format-0 standard MIDI file: a short arpeggio over a held chord.
bool WriteMidi(const std::string& path) {
  std::string track;
  auto event = [&](uint32_t delta, std::initializer_list<uint8_t> bytes) {
    PutVarLen(track, delta);
    for (uint8_t b : bytes) track.push_back(static_cast<char>(b));
  };
  event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 us per quarter note
  event(0, {0xC0, 0x0B});                          // vibraphone
  event(0, {0xC1, 0x59});                          // warm pad
  const uint8_t chords[][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  for (const auto& chord : chords) {
    for (uint8_t note : chord) event(0, {0x91, note, 0x40});
    for (int step = 0; step < 8; ++step) {
      uint8_t note = static_cast<uint8_t>(chord[step % 3] + 12 * (1 + step / 3 % 2));
      event(0, {0x90, note, 0x60});
      event(120, {0x80, note, 0x00});
    }
    for (uint8_t note : chord) event(0, {0x81, note, 0x00});
  }
  event(0, {0xFF, 0x2F, 0x00});
  std::string file = "MThd";
  PutBe(file, 6, 4);
  PutBe(file, 0, 2);
  PutBe(file, 1, 2);
  PutBe(file, 240, 2);
  file += "MTrk";
  PutBe(file, static_cast<uint32_t>(track.size()), 4);
  file += track;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kaleidra-demo-media OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WriteJpeg(dir + "/1-aurora.jpg", 1024, 768, Aurora) && WriteJpeg(dir + "/2-rings.jpg", 800, 600, Rings) &&
            WriteJpeg(dir + "/3-tiles.jpg", 640, 480, Tiles) && WriteJpeg(dir + "/4-sunset.jpg", 1280, 720, Sunset) &&
            WriteWav(dir + "/chime.wav", 22050, 1, {880, 1318.5}, 0.35, 0.5) &&
            WriteWav(dir + "/bell.wav", 22050, 1, {523.25, 659.25, 783.99}, 0.3, 0.5) &&
            WriteMidi(dir + "/arpeggio.mid") &&
            // The track has the clips' format, so that the demo's recording is one WAV file.
            WriteWav(dir + "/track-source.wav", 22050, 1, {261.63, 329.63, 392.0, 523.25, 392.0, 329.63}, 0.5, 0.4);
  if (!ok) {
    std::fprintf(stderr, "kaleidra-demo-media: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
