#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace kaleidra::platform {

const std::vector<WindowsCodePage> kWindowsCodePages = {
    {1252, "Western European"}, {1250, "Central European"}, {1251, "Cyrillic"}, {1253, "Greek"},
    {1254, "Turkish"},          {1257, "Baltic"},           {1255, "Hebrew"},   {1256, "Arabic"},
    {1258, "Vietnamese"},       {874, "Thai"},
};

namespace {

// One conversion descriptor, closed when it goes.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts what it can from [in, in + left) and appends it to `out`: false at a sequence
  // it cannot convert (`in` then points at it), true at the end of the input.
  // `substituted` (when given) counts what the library wrote in place of a character
  // instead of stopping there.
  bool run(const char*& in, size_t& left, std::string& out, size_t* substituted = nullptr) {
    char buffer[256];
    while (left > 0) {
      char* at = buffer;
      size_t room = sizeof buffer;
      const size_t result = iconv(handle_, const_cast<char**>(&in), &left, &at, &room);
      out.append(buffer, static_cast<size_t>(at - buffer));
      if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
      if (result != static_cast<size_t>(-1) && substituted) *substituted += result;
    }
    flush(out);
    return true;
  }

  // What a converter that composes characters still holds.
  void flush(std::string& out) {
    char buffer[64];
    char* at = buffer;
    size_t room = sizeof buffer;
    iconv(handle_, nullptr, nullptr, &at, &room);
    out.append(buffer, static_cast<size_t>(at - buffer));
  }

 private:
  iconv_t handle_;
};

std::string IconvName(int number) { return "CP" + std::to_string(number); }

// The length of the UTF-8 sequence that starts with `lead` (1 for a byte that starts none).
size_t SequenceLength(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

const WindowsCodePage* FindWindowsCodePage(int number) {
  for (const WindowsCodePage& page : kWindowsCodePages)
    if (page.number == number) return &page;
  return nullptr;
}

bool CanConvertCodePage(int number) {
  return FindWindowsCodePage(number) && Converter(IconvName(number), "UTF-8").ok() &&
         Converter("UTF-8", IconvName(number)).ok();
}

bool Utf8ToCodePage(int number, const std::string& utf8, std::string& out, std::vector<size_t>& missing) {
  out.clear();
  Converter converter(IconvName(number), "UTF-8");
  if (!FindWindowsCodePage(number) || !converter.ok()) return false;
  const char* in = utf8.data();
  size_t left = utf8.size();
  const size_t before = missing.size();
#ifdef __EMSCRIPTEN__
  // musl's iconv (the studio's WebAssembly module) writes '*' for a character the code
  // page lacks and counts it rather than stopping: one character at a time, a count tells
  // which is missing.
  while (left > 0) {
    const size_t step = std::min(left, SequenceLength(static_cast<unsigned char>(*in)));
    const char* at = in;
    size_t stepLeft = step, substituted = 0;
    const size_t written = out.size();
    if (!converter.run(at, stepLeft, out, &substituted) || substituted > 0) {
      out.resize(written);
      missing.push_back(static_cast<size_t>(in - utf8.data()));
    }
    in += step;
    left -= step;
  }
#endif
  while (!converter.run(in, left, out)) {
    missing.push_back(static_cast<size_t>(in - utf8.data()));
    const size_t skipped = std::min(left, SequenceLength(static_cast<unsigned char>(*in)));
    in += skipped;
    left -= skipped;
  }
  return missing.size() == before;
}

std::string CodePageToUtf8(int number, const std::string& bytes, bool* exact) {
  std::string out;
  Converter converter("UTF-8", IconvName(number));
  if (!converter.ok()) {
    if (exact) *exact = false;
    return out;
  }
  const char* in = bytes.data();
  size_t left = bytes.size();
  while (!converter.run(in, left, out)) {
    converter.flush(out);
    out += "\xEF\xBF\xBD";
    if (exact) *exact = false;
    ++in;
    --left;
  }
  return out;
}

}  // namespace kaleidra::platform
