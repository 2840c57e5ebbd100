#include "tools/kaleidra/media/pictures/ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kaleidra::tools {
namespace {

// A profile that moves no colour of the test grid further than this (in 8-bit levels) on
// its way to sRGB is sRGB as far as anyone can see: two sRGB profiles from different
// makers differ by their curves' rounding.
constexpr int kSrgbTolerance = 2;
// The grid: every 17th level of each channel, the corners of the gamut included.
constexpr int kGridStep = 17;
// A profile's name goes into the build's report: no longer than this.
constexpr size_t kLongestDescription = 64;

void KeepQuiet(cmsContext, cmsUInt32Number, const char*) {}

// Owns an lcms2 object; `Release` is its free function.
template <typename Handle, auto Release>
struct Owned {
  Handle handle;
  explicit Owned(Handle h) : handle(h) {}
  ~Owned() {
    if (handle) Release(handle);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

// The largest difference, in levels, between the grid's values and their sRGB
// rendering through the profile; -1 when lcms2 cannot make the transform.
int LargestShift(cmsContext context, cmsHPROFILE profile, bool gray) {
  Owned<cmsHPROFILE, cmsCloseProfile> srgb(cmsCreate_sRGBProfileTHR(context));
  if (!srgb.handle) return -1;
  Owned<cmsHTRANSFORM, cmsDeleteTransform> transform(cmsCreateTransformTHR(
      context, profile, gray ? TYPE_GRAY_8 : TYPE_RGB_8, srgb.handle, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
      cmsFLAGS_NOCACHE));
  if (!transform.handle) return -1;
  // `expected`: the sRGB values of each grid point, R G B; `in`: the same in the
  // profile's channels (one for gray).
  std::vector<uint8_t> in, expected;
  for (int r = 0; r <= 255; r += kGridStep)
    for (int g = 0; g <= 255; g += kGridStep)
      for (int b = 0; b <= 255; b += kGridStep) {
        if (gray && (g != r || b != r)) continue;
        const uint8_t point[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        expected.insert(expected.end(), point, point + 3);
        in.insert(in.end(), point, point + (gray ? 1 : 3));
      }
  std::vector<uint8_t> out(expected.size());
  cmsDoTransform(transform.handle, in.data(), out.data(), static_cast<cmsUInt32Number>(expected.size() / 3));
  int largest = 0;
  for (size_t i = 0; i < out.size(); ++i) largest = std::max(largest, std::abs(out[i] - expected[i]));
  return largest;
}

}  // namespace

ColourProfile ReadColourProfile(const uint8_t* data, size_t size, int channels) {
  ColourProfile result;
  // A context of its own: no shared state with other threads, and lcms2's complaints
  // about a damaged profile stay out of the terminal (the meaning says it).
  Owned<cmsContext, cmsDeleteContext> context(cmsCreateContext(nullptr, nullptr));
  if (!context.handle) {
    result.meaning = ProfileMeaning::Unreadable;
    return result;
  }
  cmsSetLogErrorHandlerTHR(context.handle, KeepQuiet);
  Owned<cmsHPROFILE, cmsCloseProfile> profile(
      cmsOpenProfileFromMemTHR(context.handle, data, static_cast<cmsUInt32Number>(size)));
  if (!profile.handle) {
    result.meaning = ProfileMeaning::Unreadable;
    return result;
  }
  char name[256];
  if (cmsGetProfileInfoASCII(profile.handle, cmsInfoDescription, "en", "US", name, sizeof name) > 1)
    for (const char* c = name; *c && result.description.size() < kLongestDescription; ++c)
      if (*c >= 0x20 && *c < 0x7F) result.description += *c;  // the author's bytes, shown on a terminal
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile.handle);
  if (static_cast<int>(cmsChannelsOf(space)) != channels) {
    result.meaning = ProfileMeaning::Unreadable;
    return result;
  }
  if (space != cmsSigRgbData && space != cmsSigGrayData) {
    result.meaning = ProfileMeaning::Other;
    return result;
  }
  const int shift = LargestShift(context.handle, profile.handle, space == cmsSigGrayData);
  result.meaning = shift < 0                 ? ProfileMeaning::Unreadable
                   : shift <= kSrgbTolerance ? ProfileMeaning::Srgb
                                             : ProfileMeaning::Other;
  return result;
}

}  // namespace kaleidra::tools
