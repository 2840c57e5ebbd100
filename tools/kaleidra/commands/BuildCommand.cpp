// kaleidra build and kaleidra check: the same reading and checking of a manifest and its
// media (BuildPlan), reported problem by problem; build then writes the saver and sums
// it up, check writes nothing.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Package.h"
#include "platform/CodePage.h"
#include "tools/kaleidra/commands/Commands.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/common/SafeOutputFile.h"
#include "tools/kaleidra/common/SpoolDrain.h"
#include "tools/kaleidra/common/SpoolFile.h"
#include "tools/kaleidra/common/WriteFailure.h"
#include "tools/kaleidra/manifest/TextEscapes.h"
#include "tools/kaleidra/media/PreparedFile.h"
#include "tools/kaleidra/plan/BuildPlan.h"
#include "tools/kaleidra/report/Progress.h"

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

struct BuildOptions {
  std::string manifest, out, player, jobs;
  bool quiet = false, json = false;
};

// The most workers --jobs takes: far more than any machine's cores, few enough that a
// typing slip does not start thousands of threads.
constexpr unsigned kMostJobs = 256;

// Memory given back as each file is done, so that a build's peak is that of the files in
// flight. Each worker's large buffers (the photo read, the encoder's coefficients, the
// player's converter's whole picture) are mapped for themselves and unmapped when freed:
// by default glibc raises that threshold to the size of each such buffer freed, after
// which they come from the heaps, which keep what they were given (with 16 workers about
// 6 MB more for every photo of a build). And one heap for every thread: a heap of its own
// for each worker and each of libvips' threads kept the pieces freed in it for that
// thread alone (about 60 MB more at the peak of 300 photos, in no less time). glibc's
// own variables, set by the user, are left to say otherwise.
void GiveMemoryBack() {
  if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  if (!std::getenv("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 1);
}

// --jobs N: the number of files prepared at once, 1 to kMostJobs; empty: one per core.
// False with `why` in words for anything else.
bool ReadJobs(const std::string& given, unsigned& workers, std::string& why) {
  workers = 0;
  if (given.empty()) return true;
  const bool digits = given.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long value = digits && given.size() <= 6 ? std::stoul(given) : 0;
  if (value >= 1 && value <= kMostJobs) {
    workers = static_cast<unsigned>(value);
    return true;
  }
  why = "--jobs " + given + ": " + (digits ? "not between 1 and " : "not a whole number of workers (1 to ") +
        std::to_string(kMostJobs) + (digits ? "" : ")") + "; leave it out for one worker per core (" +
        std::to_string(std::max(1u, std::thread::hardware_concurrency())) + " here)";
  return false;
}

// `count` takes in every job of the kind, `bytes` the accepted files alone, so a refused file
// raises the count and adds no bytes.
struct KindTotals {
  size_t count = 0;
  uint64_t bytes = 0;
};

// The kind's numeric value is the index, so a fifth MediaKind would need a larger array here and
// in the callers.
std::array<KindTotals, 4> TotalsOf(const BuildPlan& plan) {
  std::array<KindTotals, 4> totals{};
  for (size_t i = 0; i < plan.jobs.size(); ++i) {
    KindTotals& kind = totals[static_cast<size_t>(plan.jobs[i].kind)];
    ++kind.count;
    // Files are matched to jobs by index. The bound check lets a plan with fewer files than jobs
    // still be counted.
    if (i < plan.files.size() && plan.files[i].ok()) kind.bytes += plan.files[i].sizeAfter;
  }
  return totals;
}

// The saver's name as the manifest writes it (the package holds it in its code page).
std::string SaverName(const BuildPlan& plan) { return platform::CodePageToUtf8(plan.input.codePage, plan.input.name); }

// Lists the kinds in the order of kMediaKinds, with the kind's key as its plural. Refused files
// are counted too.
std::string MediaCounts(const BuildPlan& plan) {
  std::array<KindTotals, 4> totals = TotalsOf(plan);
  std::string out;
  for (const MediaKindInfo& info : kMediaKinds)
    out += (out.empty() ? "" : ", ") + CountOf(totals[static_cast<size_t>(info.kind)].count, info.singular, info.key);
  return out;
}

// Why the saver cannot be written to `out` ("OUT: reason; fix"), empty when it can be: its
// folder is there and writable, and `out` is no folder itself.
std::string OutputFolderProblem(const std::string& out) {
  // With an error code the filesystem queries do not throw; one that fails reads as false and
  // falls to the branch for that answer.
  std::error_code error;
  // A bare name such as Meadow.scr has an empty parent path, which stands for the current folder.
  const fs::path folder = fs::path(out).parent_path().empty() ? fs::path(".") : fs::path(out).parent_path();
  Problem problem{false, out, {}, {}, {}, {}};
  // Tested before the parent: an existing folder named Meadow.scr would pass the parent's tests,
  // and the fix then suggests Meadow.scr/Saver.scr.
  if (fs::is_directory(out, error)) {
    problem.reason = "is a folder";
    problem.fix = "name the saver's file, e.g. " + (fs::path(out) / "Saver.scr").string();
  } else if (!fs::exists(folder, error)) {
    problem.reason = "cannot be written: there is no folder " + folder.string() + "/";
    problem.fix = "make it first (mkdir -p " + folder.string() + "), or name another output";
  } else if (!fs::is_directory(folder, error)) {
    problem.reason = "cannot be written: " + folder.string() + " is not a folder";
  } else if (::access(folder.c_str(), W_OK) != 0) {
    // Only the folder's permission is tested. An existing file at `out` that cannot be replaced
    // shows up later, when WriteWholeFile fails.
    problem.reason = "cannot be written: the folder " + folder.string() + "/ is not writable";
    problem.fix = "name an output in a folder of yours";
  } else {
    return {};
  }
  return FormatProblem(problem);
}

// `listFiles`: what was done with each file, when no progress showed it.
void PrintSummary(const BuildPlan& plan, const std::string& out, bool installer, bool listFiles) {
  std::array<KindTotals, 4> totals = TotalsOf(plan);
  if (listFiles)
    for (const PreparedFile& file : plan.files) std::printf("%s\n", DescribePrepared(file).c_str());
  std::printf("wrote %s: %s \"%s\", %s bytes (%s)\n", out.c_str(), installer ? "installer of the saver" : "saver",
              SaverName(plan).c_str(), GroupedNumber(plan.saverSize).c_str(), ShortSize(plan.saverSize).c_str());
  auto row = [](const char* label, const std::string& count, uint64_t bytes) {
    std::printf("  %-16s %5s %14s bytes\n", label, count.c_str(), GroupedNumber(bytes).c_str());
  };
  // The directory's size includes the sounds and the music, which have rows of their own. Their
  // bytes are taken off so that they are not shown twice: a directory of 900 bytes with 600 of
  // sound and 100 of music leaves 200 for the texts row.
  uint64_t payloads = 0;
  for (const MediaKindInfo& info : kMediaKinds) {
    const KindTotals& kind = totals[static_cast<size_t>(info.kind)];
    row(info.key, std::to_string(kind.count), kind.bytes);
    if (info.kind == MediaKind::Sound || info.kind == MediaKind::Music) payloads += kind.bytes;
  }
  row("texts, directory", "", plan.directorySize - payloads);
  row("player", "", plan.playerTemplate.size());
  if (size_t warnings = plan.problems.warnings())
    std::printf("  %s above\n", CountOf(warnings, "warning", "warnings").c_str());
}

// Also called when no saver was written, so that a script still gets the files and problems.
// `size` is then 0, while the player and directory sizes stay as the plan has them.
void PrintJsonSummary(const BuildPlan& plan, const std::string& out, bool installer, bool written) {
  std::array<KindTotals, 4> totals = TotalsOf(plan);
  std::printf("{\"output\": %s, \"installer\": %s, \"written\": %s, \"name\": %s,\n", JsonText(out).c_str(),
              installer ? "true" : "false", written ? "true" : "false", JsonText(SaverName(plan)).c_str());
  std::printf(" \"size\": %llu, \"player\": %llu, \"directory\": %llu,\n",
              static_cast<unsigned long long>(written ? plan.saverSize : 0),
              static_cast<unsigned long long>(plan.playerTemplate.size()),
              static_cast<unsigned long long>(plan.directorySize));
  std::string counts, payload;
  for (const MediaKindInfo& info : kMediaKinds) {
    const KindTotals& kind = totals[static_cast<size_t>(info.kind)];
    // This relies on pictures coming first in kMediaKinds. With another kind in front, both
    // objects would begin with a comma and not be valid JSON.
    const char* comma = info.kind == MediaKind::Picture ? "" : ", ";
    counts += std::string(comma) + "\"" + info.key + "\": " + std::to_string(kind.count);
    payload += std::string(comma) + "\"" + info.key + "\": " + std::to_string(kind.bytes);
  }
  std::printf(" \"counts\": {%s},\n \"payload\": {%s},\n \"files\": [", counts.c_str(), payload.c_str());
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const PreparedFile& file = plan.files[i];
    // The kind comes from the job at the same index, so `jobs` and `files` must keep the same
    // order. A refused file has an empty action.
    std::printf(
        "%s\n  {\"kind\": \"%s\", \"path\": %s, \"size_before\": %llu, \"size_after\": %llu, "
        "\"action\": %s, \"accepted\": %s",
        i ? "," : "", InfoOf(plan.jobs[i].kind).singular, JsonText(file.path).c_str(),
        static_cast<unsigned long long>(file.sizeBefore), static_cast<unsigned long long>(file.sizeAfter),
        JsonText(file.ok() ? file.action : std::string()).c_str(), file.ok() ? "true" : "false");
    // The four dimensions are left out together when there is no width, so a reader of the JSON
    // must treat them as optional.
    if (file.widthBefore > 0)
      std::printf(", \"width_before\": %d, \"height_before\": %d, \"width_after\": %d, \"height_after\": %d",
                  file.widthBefore, file.heightBefore, file.widthAfter, file.heightAfter);
    std::printf("}");
  }
  std::printf("],\n \"problems\": [");
  const std::vector<Problem>& problems = plan.problems.list();
  for (size_t i = 0; i < problems.size(); ++i) {
    const Problem& p = problems[i];
    std::printf(
        "%s\n  {\"severity\": \"%s\", \"file\": %s, \"line\": %d, \"column\": %d, \"key\": %s, "
        "\"reason\": %s, \"fix\": %s, \"message\": %s}",
        i ? "," : "", p.warning ? "warning" : "error", JsonText(p.file).c_str(), p.place.line, p.place.column,
        JsonText(p.key).c_str(), JsonText(p.reason).c_str(), JsonText(p.fix).c_str(),
        JsonText(FormatProblem(p)).c_str());
  }
  std::printf("]}\n");
}

int Build(const BuildOptions& options) {
  const bool installer = IsExeModePath(options.out.c_str());
  if (!installer && fs::path(options.out).extension() != ".scr") {
    std::fprintf(stderr, "kaleidra build: %s: the output must end in .scr (a saver) or .exe (an installer)\n",
                 options.out.c_str());
    return kExitUsage;
  }

  // Where the saver goes is checked first, before minutes of converting media.
  std::string outputProblem = OutputFolderProblem(options.out);
  if (!outputProblem.empty()) {
    std::fprintf(stderr, "%s\nkaleidra build: nothing read or converted; no saver written\n", outputProblem.c_str());
    return kExitBadInput;
  }

  unsigned workers = 0;
  std::string why;
  if (!ReadJobs(options.jobs, workers, why)) {
    std::fprintf(stderr, "kaleidra build: %s\n", why.c_str());
    return kExitUsage;
  }
  GiveMemoryBack();
  // The prepared pictures and tracks wait on the output's disk, not in memory, until the
  // saver is written: only the one file in flight on each worker is held.
  SpoolFile spool;
  if (!spool.open(FolderOf(options.out), why)) {
    std::fprintf(stderr, "%s: cannot be written: %s\nkaleidra build: nothing read or converted; no saver written\n",
                 options.out.c_str(), why.c_str());
    return kExitBadInput;
  }
  std::mutex placesMutex;
  std::map<size_t, SpoolFile::Place> places;  // by job

  const bool showProgress = !options.quiet && IsTerminal(stderr);
  Progress progress(stderr, showProgress, true);
  PlanOptions planning;
  planning.playerPath = options.player;
  planning.workers = workers;
  planning.onFile = [&progress](const PreparedFile& file, size_t done, size_t total) {
    progress.fileDone(file, done, total);
  };
  planning.keepBody = [&](size_t job, const Bytes& bytes, std::string& failure) {
    SpoolFile::Place place;
    if (!spool.append(bytes.data(), bytes.size(), place, failure)) return false;
    std::lock_guard<std::mutex> lock(placesMutex);
    places[job] = place;
    return true;
  };
  planning.keptFor = options.out;
  // The saver is written while its media are prepared: the player template first, then
  // each prepared picture and track in its turn (SpoolDrain.h). Without the template or
  // the output file at this point, all of it is written afterwards, and the plan or the
  // opening says why.
  std::error_code error;
  const bool replacing = fs::exists(options.out, error);
  SafeOutputFile saver;
  Bytes playerImage;
  std::unique_ptr<SpoolDrain> drain;
  const std::string playerPath = options.player.empty() ? DefaultPlayerTemplate() : options.player;
  if (!playerPath.empty() && ReadWholeFile(playerPath, playerImage, why) && saver.open(options.out, why) &&
      saver.write(playerImage.data(), playerImage.size(), why)) {
    planning.playerTemplate = &playerImage;
    drain = std::make_unique<SpoolDrain>(spool, saver, playerImage.size());
    planning.settled = [&](size_t job, bool kept) {
      SpoolFile::Place place;
      if (kept) {
        std::lock_guard<std::mutex> lock(placesMutex);
        place = places.at(job);
      }
      drain->settled(job, kept, place);
    };
  }
  why.clear();
  BuildPlan plan = PlanBuild(ResolveManifestPath(options.manifest), planning);
  progress.finish();
  // What the drain has written of the saver already; the rest follows it.
  uint64_t drained = 0;
  // A build that failed already says why; the drain's failure would be one more word on it.
  if (drain && !drain->finish(why) && plan.problems.errors() == 0)
    plan.problems.error(options.out, "cannot be written: " + why,
                        replacing ? "make room there, or name another output; the saver there before is as it was"
                                  : "make room there, or name another output");
  else if (drain)
    drained = drain->written();

  bool saverWritten = false;
  if (plan.problems.errors() == 0) {
    plan.body.send = [&](size_t index, const ByteSink& sink, std::string& failure) {
      return spool.readBack(places.at(plan.bodyJobs[index]), sink, failure);
    };
    // The package goes out whole, as it would to an empty file; the bytes the drain wrote
    // already, the same ones, are passed over.
    uint64_t passed = 0;
    const ByteSink toSaver = [&saver, &passed, drained](const uint8_t* data, size_t size, std::string& failure) {
      const uint64_t skip = std::min<uint64_t>(size, drained - std::min(drained, passed));
      passed += size;
      return skip == size || saver.write(data + skip, size - skip, failure);
    };
    if ((!drain && !saver.open(options.out, why)) ||
        !WritePackage(plan.playerTemplate, plan.input, plan.body, toSaver, why) || !saver.commit(why))
      plan.problems.error(options.out, "cannot be written: " + why,
                          replacing ? "make room there, or name another output; the saver there before is as it was"
                                    : "make room there, or name another output");
    else
      saverWritten = true;
  }

  plan.problems.print(stderr);
  if (options.json)
    PrintJsonSummary(plan, options.out, installer, saverWritten);
  else if (!saverWritten)
    std::fprintf(stderr, "kaleidra build: %s; no saver written\n",
                 CountOf(plan.problems.errors(), "error", "errors").c_str());
  else if (!options.quiet)
    PrintSummary(plan, options.out, installer, !showProgress);
  return saverWritten ? kExitSuccess : kExitBadInput;
}

int Check(const std::string& manifestPath, const std::string& player, const std::string& jobs) {
  unsigned workers = 0;
  std::string why;
  if (!ReadJobs(jobs, workers, why)) {
    std::fprintf(stderr, "kaleidra check: %s\n", why.c_str());
    return kExitUsage;
  }
  GiveMemoryBack();
  Progress progress(stderr, IsTerminal(stderr), false);
  PlanOptions planning;
  planning.playerPath = player;
  planning.workers = workers;
  // Nothing is written: each prepared picture and track is let go once it is counted.
  planning.keepBody = [](size_t, const Bytes&, std::string&) { return true; };
  planning.onFile = [&progress](const PreparedFile& file, size_t done, size_t total) {
    progress.fileDone(file, done, total);
  };
  BuildPlan plan = PlanBuild(ResolveManifestPath(manifestPath), planning);
  progress.finish();

  plan.problems.print(stdout);
  size_t errors = plan.problems.errors(), warnings = plan.problems.warnings();
  std::string found = errors ? CountOf(errors, "error", "errors") : std::string("no errors");
  found += warnings ? ", " + CountOf(warnings, "warning", "warnings") : std::string(errors ? "" : ", no warnings");
  std::printf("%s: %s; %s checked; %s\n", plan.manifestPath.c_str(), found.c_str(), MediaCounts(plan).c_str(),
              errors ? "a build would stop" : ("the saver would be " + ShortSize(plan.saverSize)).c_str());
  return errors ? kExitBadInput : kExitSuccess;
}

}  // namespace

void RegisterBuildCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("build", "Builds a saver (.scr) or an installer (.exe) from a manifest");
  auto options = std::make_shared<BuildOptions>();
  command->add_option("MANIFEST", options->manifest, "The saver's manifest (TOML), or a folder holding saver.toml")
      ->required();
  command->add_option("-o,--output", options->out, "The file to write: NAME.scr (a saver) or NAME.exe (an installer)")
      ->required();
  command->add_option("--player", options->player, "The player template (default: the installed player.exe)");
  command->add_option("-j,--jobs", options->jobs, "Files prepared at once (default: one per core)");
  command->add_flag("-q,--quiet", options->quiet, "Print only problems: no progress, no summary");
  command->add_flag("--json", options->json, "Print the summary as JSON");
  command->footer(
      "Examples:\n"
      "  kaleidra build meadow/saver.toml -o Meadow.scr    a saver\n"
      "  kaleidra build meadow -o Meadow.exe               an installer of the same saver\n"
      "  kaleidra build meadow -o Meadow.scr --json        the summary as JSON\n"
      "On a terminal every file gets a line as it is done; problems go to the standard error.");
  command->callback([&exitCode, options] { exitCode = Build(*options); });
}

void RegisterCheckCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand(
      "check", "Checks a manifest and its media as a build would, reports every problem, writes nothing");
  auto manifest = std::make_shared<std::string>();
  auto player = std::make_shared<std::string>();
  auto jobs = std::make_shared<std::string>();
  command->add_option("MANIFEST", *manifest, "The saver's manifest (TOML), or a folder holding saver.toml")->required();
  command->add_option("--player", *player, "The player template (default: the installed player.exe)");
  command->add_option("-j,--jobs", *jobs, "Files prepared at once (default: one per core)");
  command->footer(
      "Example:\n"
      "  kaleidra check meadow/saver.toml\n"
      "One line per problem (FILE: reason), then a summary; exit code 1 when anything would stop a build.");
  command->callback([&exitCode, manifest, player, jobs] { exitCode = Check(*manifest, *player, *jobs); });
}

}  // namespace kaleidra::tools
