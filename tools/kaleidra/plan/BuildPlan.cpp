/*
 * Turns a manifest into a complete plan for a saver, gathering problems along the way instead of
 * stopping at the first. Control runs from the manifest and readme through a job list, the record
 * limit and the parallel preparation of the media to the template and the total size. The job
 * index ties the stages together: results, kept flags, sizes and warnings are all looked up by it.
 * Only an unreadable manifest ends planning early, so a caller has to look at the problems before
 * using the package input.
 */
#include "tools/kaleidra/plan/BuildPlan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "core/Package.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/manifest/CodePageTexts.h"
#include "tools/kaleidra/plan/BuildPlan.h"
#include "tools/kaleidra/plan/MediaWarnings.h"
#include "tools/kaleidra/report/Progress.h"

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

// Track leaves the switch by `break` and shares the final return, so control cannot run off the
// end of the function.
std::vector<std::string>& ListOf(Manifest& manifest, MediaKind kind) {
  switch (kind) {
    case MediaKind::Picture: return manifest.pictures;
    case MediaKind::Sound: return manifest.sounds;
    case MediaKind::Music: return manifest.music;
    case MediaKind::Track: break;
  }
  return manifest.tracks;
}

std::vector<Bytes>& ListOf(PackageInput& input, MediaKind kind) {
  switch (kind) {
    case MediaKind::Picture: return input.pictures;
    case MediaKind::Sound: return input.sounds;
    case MediaKind::Music: return input.music;
    case MediaKind::Track: break;
  }
  return input.tracks;
}

// Runs before the records are counted, so that the converted text is already in `plan.input` when
// the directory is laid out. When reading or conversion fails, planning still goes on and the
// media files are checked too.
void ReadReadme(BuildPlan& plan) {
  const Manifest& manifest = *plan.manifest;
  if (manifest.readmePath.empty()) return;
  Bytes readme;
  std::string why;
  if (!ReadWholeFile(manifest.readmePath, readme, why)) {
    plan.problems.add({false, plan.manifestPath, manifest.readmePlace, "readme", manifest.readmePath + ": " + why,
                       "paths are relative to the manifest's folder"});
    return;
  }
  if (!ReadmeToCodePage(plan.input.codePage, manifest.readmePath, std::string(readme.begin(), readme.end()),
                        manifest.textsUtf8, plan.input.readme, plan.problems))
    return;
  size_t zero = plan.input.readme.find('\0');
  if (zero != std::string::npos)
    plan.problems.warning(manifest.readmePath, "holds a zero byte at offset " + std::to_string(zero) +
                                                   ": the player shows the readme only up to it");
}

// A template in memory wins over a path and leaves `playerPath` empty. Without one, an empty
// option falls back to the default location.
void FindTemplate(BuildPlan& plan, const PlanOptions& options) {
  if (!options.needsTemplate) return;
  if (options.playerTemplate) {
    plan.playerTemplate = *options.playerTemplate;
    return;
  }
  plan.playerPath = options.playerPath.empty() ? DefaultPlayerTemplate() : options.playerPath;
  std::string why;
  if (plan.playerPath.empty())
    plan.problems.error("player template", "not found", "pass --player FILE, or set KALEIDRA_PLAYER");
  else if (!ReadWholeFile(plan.playerPath, plan.playerTemplate, why))
    plan.problems.error(plan.playerPath, "the player template cannot be read: " + why,
                        options.playerPath.empty() ? "pass --player FILE, or set KALEIDRA_PLAYER" : "");
}

// The directory's limit, counted before any file is read or converted: false when the
// listed files could not all go in.
bool CheckItemCount(BuildPlan& plan) {
  const size_t items = plan.jobs.size();
  // Laid out now, the directory has only the records for texts and defaults; each job will add
  // one. If the limit were 1000 and 40 were fixed, 960 items would pass and 961 would not.
  const size_t fixedRecords = LayOutRecords(plan.input, 0).size();  // no media in `input` yet
  if (fixedRecords + items <= static_cast<size_t>(kMaxRecords)) return true;
  plan.problems.error(plan.manifestPath,
                      std::to_string(items) + " items; a saver holds at most " +
                          std::to_string(kMaxRecords - fixedRecords) + " (" + std::to_string(kMaxRecords) +
                          " directory records, " + std::to_string(fixedRecords) +
                          " of them for texts and defaults); the files were not read",
                      "leave out some files");
  return false;
}

// The whole saver's size: the package's 32-bit offsets, and a warning for a large saver.
void CheckSize(BuildPlan& plan) {
  const PackageInput& input = plan.input;
  // Once pictures or tracks have been handed to keepBody, their bytes are gone from `input` and
  // only `plan.body` knows their sizes.
  const PackageBody body = plan.body.pictures.empty() && plan.body.tracks.empty() ? HeldBody(input) : plan.body;
  plan.directorySize = kRecordSize + 8;  // the end record and the trailer
  // A template size of 0 will do here: the offsets it shifts are not read, only the payload sizes.
  for (const auto& record : LayOutRecords(input, body, 0)) plan.directorySize += kRecordSize + record.payload.size();
  uint64_t ranges = 0;
  for (uint64_t size : body.pictures) ranges += size;
  for (uint64_t size : body.tracks) ranges += size;
  // Summed in 64 bits, so a total beyond the limit is seen as such instead of wrapping round to a
  // small number.
  plan.saverSize = plan.playerTemplate.size() + ranges + plan.directorySize;
  if (plan.saverSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    plan.problems.error(
        plan.manifestPath,
        "the saver would be " + ShortSize(plan.saverSize) + ", larger than 2 GiB, beyond the package's 32-bit offsets",
        "leave out some files");
  else if (plan.saverSize > kLargeSaverBytes)
    plan.problems.warning(plan.manifestPath,
                          "the saver would be " + ShortSize(plan.saverSize) +
                              ", over 100 MB: slow to download and to copy, and every start reads its clips and "
                              "pieces into memory",
                          "fewer or smaller pictures and tracks make it smaller");
}

}  // namespace

// The error_code overloads report failure as false instead of throwing. A missing path, or a
// folder without saver.toml, thus comes back unchanged and is left for the manifest reader to
// report.
std::string ResolveManifestPath(const std::string& given) {
  std::error_code error;
  if (fs::is_directory(given, error) && fs::exists(fs::path(given) / "saver.toml", error))
    return (fs::path(given) / "saver.toml").string();
  return given;
}

std::string DefaultPlayerTemplate() {
  // Taken as it is, without a look at the disk; an empty value comes out as an empty path, which
  // FindTemplate reports as not found.
  if (const char* configured = std::getenv("KALEIDRA_PLAYER")) return configured;
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // Two steps up from the executable: /opt/k/bin/kaleidra gives /opt/k, hence
  // /opt/k/share/kaleidra/player.exe.
  return (self.parent_path().parent_path() / "share" / "kaleidra" / "player.exe").string();
}

BuildPlan PlanBuild(const std::string& manifestPath, const PlanOptions& options) {
  BuildPlan plan;
  plan.manifestPath = manifestPath;
  plan.manifest = ReadManifest(manifestPath, plan.problems);
  if (!plan.manifest) return plan;
  Manifest& manifest = *plan.manifest;
  // A copy, because the manifest stays in the plan and its lists, defaults and media options are
  // still read below.
  plan.input = manifest.package;
  ReadReadme(plan);

  for (const MediaKindInfo& info : kMediaKinds)
    for (const std::string& path : ListOf(manifest, info.kind)) plan.jobs.push_back({info.kind, path});
  if (CheckItemCount(plan)) {
    // What keepBody could not keep is one error of the whole build, not of each file.
    std::mutex keepMutex;
    std::string keepFailure;
    // Workers set entries of their own job at the same time. That is sound for separate chars, but
    // not for vector<bool>, whose neighbouring entries share a byte.
    std::vector<char> kept(plan.jobs.size(), 0);
    std::vector<uint64_t> keptSizes(plan.jobs.size(), 0);
    // A kept file's warnings are found before its bytes go (a track's need them).
    std::vector<Problems> keptWarnings(plan.jobs.size());
    MediaRules rules;
    rules.soundPause = manifest.package.defaults[DEFAULT_SOUND_PAUSE];
    PreparedHandoff handoff;
    auto keep = [&](size_t index, PreparedFile& file) {
      const MediaKind kind = plan.jobs[index].kind;
      // True means "carry on", not "kept": refused files, clips and pieces pass through here with
      // their bytes in place.
      if (!file.ok() || (kind != MediaKind::Picture && kind != MediaKind::Track)) return true;
      std::string why;
      AddMediaWarnings(kind, file, rules, keptWarnings[index]);
      if (options.keepBody(index, file.bytes, why)) {
        keptSizes[index] = file.bytes.size();
        // Assigning a new vector gives the memory back; clear() would hold on to the capacity. The
        // size has to be noted before this.
        file.bytes = Bytes();
        kept[index] = 1;
        return true;
      }
      std::lock_guard<std::mutex> lock(keepMutex);
      // Several workers may fail at once; the first reason stands for the build.
      if (keepFailure.empty()) keepFailure = why;
      return false;
    };
    if (options.keepBody)
      handoff = [&](size_t index, PreparedFile& file) {
        const bool goOn = keep(index, file);
        // Also told after a failed keepBody, with `kept` false.
        if (options.settled) options.settled(index, kept[index] != 0);
        return goOn;
      };
    plan.files = PrepareFiles(plan.jobs, manifest.media, options.onFile, options.workers, handoff, options.memo);
    std::vector<char> stopped(plan.jobs.size(), 0);
    // Read without the lock, since PrepareFiles has joined its workers by now.
    if (!keepFailure.empty()) {
      plan.problems.error(options.keptFor, "cannot be written: " + keepFailure, "make room there, or name another output");
      // Marks jobs never begun (empty path) and files prepared well but not kept. A file refused
      // for its own sake keeps its error and is still reported below.
      for (size_t i = 0; i < plan.files.size(); ++i)
        if (plan.files[i].path.empty() || (plan.files[i].ok() && !kept[i])) {
          plan.files[i].path = plan.jobs[i].path;
          plan.files[i].error = "not prepared: the build stopped";
          stopped[i] = 1;
        }
    }
    std::vector<size_t> keptTracks;
    // Walks the jobs in order, so problems and media come out the same whichever worker finished
    // first.
    for (size_t i = 0; i < plan.files.size(); ++i) {
      PreparedFile& file = plan.files[i];
      const MediaKind kind = plan.jobs[i].kind;
      if (!file.ok()) {
        if (stopped[i]) continue;  // the one error above says why the build stopped
        Problem problem{false, file.path, {}, {}, file.error, {}};
        ExplainRefusal(kind, problem);
        plan.problems.add(problem);
        continue;
      }
      if (kept[i]) {
        for (const Problem& warning : keptWarnings[i].list()) plan.problems.add(warning);
        (kind == MediaKind::Picture ? plan.bodyJobs : keptTracks).push_back(i);
        (kind == MediaKind::Picture ? plan.body.pictures : plan.body.tracks).push_back(keptSizes[i]);
        continue;
      }
      // Has to come before the move below, as the clip and track checks read the bytes.
      AddMediaWarnings(kind, file, rules, plan.problems);
      ListOf(plan.input, kind).push_back(std::move(file.bytes));
      file.bytes = Bytes();
    }
    // Matches the body's numbering, pictures first. With pictures from jobs 0 and 1 and a track
    // from job 5, bodyJobs is {0, 1, 5}, and body item 2 is job 5.
    plan.bodyJobs.insert(plan.bodyJobs.end(), keptTracks.begin(), keptTracks.end());
  }

  // Comes before CheckSize, which counts the template's bytes; a template not wanted or not found
  // counts as 0.
  FindTemplate(plan, options);
  CheckSize(plan);
  return plan;
}

// `input` is replaced only when no error was found; on failure the caller's value stays untouched.
bool AssemblePackage(const std::string& manifestPath, PackageInput& input, std::string& error, bool progress) {
  Progress shown(stderr, progress && IsTerminal(stderr), true);
  PlanOptions planning;
  planning.needsTemplate = false;
  planning.onFile = [&shown](const PreparedFile& file, size_t done, size_t total) { shown.fileDone(file, done, total); };
  BuildPlan plan = PlanBuild(ResolveManifestPath(manifestPath), planning);
  // The progress lines are ended before the problems go to the same stream.
  shown.finish();
  error.clear();
  plan.problems.print(stderr);
  if (plan.problems.errors() > 0) return false;
  input = std::move(plan.input);
  return true;
}

}  // namespace kaleidra::tools
