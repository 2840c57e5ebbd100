// The module's entry points, which studio-core.js calls: the builder's own plan, writer
// and extract over a project the wrapper wrote into the module's in-memory file system.
// Each call answers with JSON (the texts through the builder's JsonText); bytes go in and
// out as files, which the wrapper reads and writes.

#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Package.h"
#include "platform/CodePage.h"
#include "tools/kaleidra/commands/Extract.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/manifest/TextEscapes.h"
#include "tools/kaleidra/manifest/ManifestText.h"
#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/media/pictures/PictureLimits.h"
#include "tools/kaleidra/package/PackageWriter.h"
#include "tools/kaleidra/plan/BuildPlan.h"
#include "tools/studio/core/Fields.h"
#include "tools/studio/core/PcmEncode.h"
#include "tools/studio/core/PictureEncode.h"
#include "tools/studio/core/PlayerTemplate.h"
#include "tools/studio/core/ContentHash.h"
#include "tools/studio/core/PreparedInBrowser.h"
#include "tools/studio/core/VerdictMemo.h"

namespace kaleidra::studio {
namespace {

namespace fs = std::filesystem;
using namespace tools;

// The answer of the last call, alive until the next.
const char* Answer(std::string json) {
  static std::string answer;
  answer = std::move(json);
  return answer.c_str();
}

const char* ErrorAnswer(const std::string& why) { return Answer("{\"error\": " + JsonText(why) + "}"); }

std::string ProblemJson(const Problem& p) {
  return "{\"severity\": \"" + std::string(p.warning ? "warning" : "error") + "\", \"file\": " + JsonText(p.file) +
         ", \"line\": " + std::to_string(p.place.line) + ", \"column\": " + std::to_string(p.place.column) +
         ", \"key\": " + JsonText(p.key) + ", \"reason\": " + JsonText(p.reason) + ", \"fix\": " + JsonText(p.fix) +
         ", \"message\": " + JsonText(FormatProblem(p)) + "}";
}

std::string ProblemsJson(const BuildPlan& plan, bool leaveOutBrowsersFiles) {
  std::string out = "[";
  for (const Problem& problem : plan.problems.list()) {
    if (leaveOutBrowsersFiles && !problem.warning && LeftToBrowser().count(problem.file)) continue;
    out += (out.size() > 1 ? ",\n  " : "\n  ") + ProblemJson(problem);
  }
  return out + "]";
}

// What the page does with each file: nothing ("store", "turn": the core stores or turns it),
// decode it ("convert"), or show its problem ("refused").
std::string ItemsJson(const BuildPlan& plan) {
  std::string out = "[";
  for (size_t i = 0; i < plan.jobs.size() && i < plan.files.size(); ++i) {
    const PreparedFile& file = plan.files[i];
    const auto left = LeftToBrowser().find(file.path);
    std::string action = "refused";
    bool prepared = false;
    if (left != LeftToBrowser().end()) {
      action = "convert";
    } else if (file.ok()) {
      prepared = file.action.find("in the browser") != std::string::npos;
      action = prepared ? "convert" : file.action.rfind("rotated losslessly", 0) == 0 ? "turn" : "store";
    }
    out += std::string(i ? "," : "") + "\n  {\"list\": \"" + InfoOf(plan.jobs[i].kind).key + "\", \"path\": " +
           JsonText(file.path) + ", \"action\": \"" + action + "\", \"prepared\": " + (prepared ? "true" : "false") +
           ", \"note\": " + JsonText(file.ok() ? file.action : std::string()) +
           ", \"refusal\": " + JsonText(left != LeftToBrowser().end() ? left->second : std::string()) +
           ", \"sizeBefore\": " + std::to_string(file.sizeBefore) + ", \"sizeAfter\": " + std::to_string(file.sizeAfter) +
           ", \"widthBefore\": " + std::to_string(file.widthBefore) + ", \"heightBefore\": " +
           std::to_string(file.heightBefore) + ", \"widthAfter\": " + std::to_string(file.widthAfter) +
           ", \"heightAfter\": " + std::to_string(file.heightAfter) + "}";
  }
  return out + "]";
}

std::string MediaJson(const BuildPlan& plan) {
  const MediaOptions media = plan.manifest ? plan.manifest->media : MediaOptions();
  return "{\"fitWidth\": " + std::to_string(media.fitWidth) + ", \"fitHeight\": " + std::to_string(media.fitHeight) +
         ", \"quality\": " + std::to_string(media.quality) + ", \"bitrate\": " + std::to_string(media.bitrate) +
         ", \"keepMetadata\": " + (media.keepMetadata ? "true" : "false") +
         ", \"background\": " + JsonText(ColourText(media.background)) + "}";
}

std::string SaverName(const BuildPlan& plan) { return platform::CodePageToUtf8(plan.input.codePage, plan.input.name); }

// The plan of the project in `project` (holding saver.toml), read from inside it as
// `kaleidra check saver.toml` reads it there, over the files the browser converted (with
// the seals of those the encoder checked) and the verdicts of the calls before.
BuildPlan PlanProject(const std::string& project, const std::string& prepared, const std::string& seals) {
  UsePreparedFolder(prepared);
  UseSeals(seals);
  PlanOptions options;
  options.playerTemplate = &PlayerTemplate();
  options.memo = &VerdictMemo();
  if (::chdir(project.c_str()) != 0) {
    BuildPlan plan;
    plan.problems.error(project, "the project's folder cannot be opened");
    return plan;
  }
  BuildPlan plan = PlanBuild("saver.toml", options);
  ::chdir("/");
  ForgetUnusedVerdicts();
  return plan;
}

std::string PlanJson(const BuildPlan& plan, bool leaveOutBrowsersFiles) {
  return "{\"problems\": " + ProblemsJson(plan, leaveOutBrowsersFiles) + ",\n \"items\": " + ItemsJson(plan) +
         ",\n \"media\": " + MediaJson(plan) + ", \"name\": " + JsonText(plan.manifest ? SaverName(plan) : "") +
         ", \"saverSize\": " + std::to_string(plan.saverSize) + "}";
}

// The channels the wrapper wrote as folder/0.f32, folder/1.f32 (little-endian floats).
bool ReadChannels(const std::string& folder, int channels, int rate, DecodedSound& sound, std::string& why) {
  sound.rate = rate;
  for (int c = 0; c < channels; ++c) {
    Bytes bytes;
    if (!ReadWholeFile(folder + "/" + std::to_string(c) + ".f32", bytes, why)) return false;
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    sound.channels.push_back(std::move(samples));
  }
  return true;
}

// The saver `saver` extracted into `folder`, from the current folder.
const char* OpenSaver(const char* saver, const char* folder) {
  const PackageStatus status = ReadPackageFile(saver);
  if (status != PackageStatus::Ok) return ErrorAnswer(PackageStatusMessage(status));
  char* said = nullptr;
  size_t saidLength = 0;
  FILE* report = open_memstream(&said, &saidLength);
  const int exit = ExtractPackage(saver, folder, true, report);
  std::fclose(report);
  const std::string words(said ? said : "", saidLength);
  std::free(said);
  ReleasePackage();
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  if (exit != kExitSuccess) return ErrorAnswer(words);
  return Answer("{\"folder\": " + JsonText(folder) + ", \"report\": " + JsonText(words) + "}");
}


const char* BytesAnswer(const Bytes& bytes, const std::string& out, const std::string& extra = {}) {
  std::string why;
  if (!WriteWholeFile(out, bytes, why)) return ErrorAnswer(why);
  return Answer("{\"path\": " + JsonText(out) + ", \"size\": " + std::to_string(bytes.size()) + extra + "}");
}

}  // namespace
}  // namespace kaleidra::studio

using namespace kaleidra;
using namespace kaleidra::studio;
using namespace kaleidra::tools;

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* studio_version() { return "kaleidra " KALEIDRA_VERSION; }

EMSCRIPTEN_KEEPALIVE const char* studio_fields() { return Answer(FieldsJson()); }

// Removes a folder the wrapper wrote and everything in it.
EMSCRIPTEN_KEEPALIVE void studio_clear(const char* folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// `seals`: lines of "DIGEST PATH" for converted files (PreparedInBrowser.h).
EMSCRIPTEN_KEEPALIVE const char* studio_check(const char* project, const char* prepared, const char* seals) {
  return Answer(PlanJson(PlanProject(project, prepared, seals), true));
}

// What the verdicts kept between calls hold: how many, and how many the last call reused.
EMSCRIPTEN_KEEPALIVE const char* studio_kept_verdicts() {
  return Answer("{\"kept\": " + std::to_string(KeptVerdicts()) + ", \"recalled\": " +
                std::to_string(RecalledVerdicts()) + "}");
}

// `form`: "scr" or "exe" (the same bytes: the player installs itself when its file's name
// ends in .exe).
EMSCRIPTEN_KEEPALIVE const char* studio_build(const char* project, const char* prepared, const char* seals,
                                              const char* form, const char* out) {
  const std::string kind = form;
  if (kind != "scr" && kind != "exe") return ErrorAnswer("the form must be \"scr\" or \"exe\", not \"" + kind + "\"");
  BuildPlan plan = PlanProject(project, prepared, seals);
  if (plan.problems.errors() == 0) {
    Bytes saver;
    std::string why;
    if (!WritePackage(plan.playerTemplate, plan.input, saver, why)) {
      plan.problems.error(SaverName(plan) + "." + kind, why);
    } else {
      const std::string fileName = SaverName(plan) + "." + kind;
      return BytesAnswer(saver, out,
                         ", \"fileName\": " + JsonText(fileName) + ", \"problems\": " + ProblemsJson(plan, false));
    }
  }
  return Answer("{\"problems\": " + ProblemsJson(plan, false) + "}");
}

// Extracts the saver named `saver` in the folder `from` into `folder` as `kaleidra inspect
// SAVER --extract FOLDER` run in `from` (the manifest it writes names the saver so).
EMSCRIPTEN_KEEPALIVE const char* studio_open(const char* from, const char* saver, const char* folder) {
  if (::chdir(from) != 0) return ErrorAnswer(std::string(from) + ": the folder cannot be opened");
  const char* answer = OpenSaver(saver, folder);
  ::chdir("/");
  return answer;
}


EMSCRIPTEN_KEEPALIVE const char* studio_fit_size(int width, int height, int fitWidth, int fitHeight) {
  MediaOptions options;
  options.fitWidth = fitWidth;
  options.fitHeight = fitHeight;
  int outWidth = width, outHeight = height;
  const bool scaled = width > 0 && height > 0 && Exceeds(options, width, height);
  if (scaled) {
    // Within the box, the proportions kept (as libvips' thumbnail rounds).
    int boxWidth = 0, boxHeight = 0;
    FitBox(options, width, height, boxWidth, boxHeight);
    double scale = 1.0;
    if (boxWidth > 0) scale = std::min(scale, static_cast<double>(boxWidth) / width);
    if (boxHeight > 0) scale = std::min(scale, static_cast<double>(boxHeight) / height);
    outWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    outHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    if (boxWidth > 0) outWidth = std::min(outWidth, boxWidth);
    if (boxHeight > 0) outHeight = std::min(outHeight, boxHeight);
  }
  return Answer("{\"width\": " + std::to_string(outWidth) + ", \"height\": " + std::to_string(outHeight) +
                ", \"scaled\": " + (scaled ? "true" : "false") + "}");
}

// `pixels`: `size` bytes the wrapper copied into the module's memory (a picture is too
// large to go through a file twice).
EMSCRIPTEN_KEEPALIVE const char* studio_encode_picture(const uint8_t* pixels, size_t size, int width, int height,
                                                       int quality, const char* out) {
  Bytes jpeg;
  std::string why;
  if (width < 1 || height < 1 || size != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return ErrorAnswer("the pixels are not " + std::to_string(width) + "x" + std::to_string(height) + "x4 bytes");
  if (!EncodePixels(pixels, width, height, quality, jpeg, why)) return ErrorAnswer(why);
  // EncodePixels had the player's converter accept these bytes: their seal says so.
  return BytesAnswer(jpeg, out, ", \"seal\": " + JsonText(ContentHash(jpeg.data(), jpeg.size())));
}

EMSCRIPTEN_KEEPALIVE const char* studio_clip_from_pcm(const char* folder, int channels, int rate, const char* out) {
  DecodedSound sound;
  Bytes wav;
  std::string why;
  if (!ReadChannels(folder, channels, rate, sound, why) || !ClipFromPcm(sound, wav, why)) return ErrorAnswer(why);
  return BytesAnswer(wav, out);
}

EMSCRIPTEN_KEEPALIVE const char* studio_track_from_pcm(const char* folder, int channels, int rate, int bitrate,
                                                       const char* out) {
  DecodedSound sound;
  Bytes mp3;
  std::string note, why;
  if (!ReadChannels(folder, channels, rate, sound, why) || !TrackFromPcm(sound, bitrate, mp3, note, why))
    return ErrorAnswer(why);
  return BytesAnswer(mp3, out, ", \"note\": " + JsonText(note));
}

}  // extern "C"
