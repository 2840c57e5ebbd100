#pragma once
// Everything `kaleidra build` does before it writes: the manifest read, every media file
// read, checked and prepared, the limits of the package checked, the player template
// found. `kaleidra check` stops there; `build` writes the saver when no error was found.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/kaleidra/manifest/Manifest.h"
#include "tools/kaleidra/package/PackageWriter.h"
#include "tools/kaleidra/plan/PrepareMedia.h"
#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {

struct BuildPlan {
  std::string manifestPath;
  std::optional<Manifest> manifest;
  PackageInput input;               // texts and the media bytes, as they go into the saver
  // With PlanOptions::keepBody, the pictures and tracks it kept (their bytes are not in
  // `input`): their sizes, and the job each item of the body came from (pictures first).
  // `body.send` is the caller's to set.
  PackageBody body;
  std::vector<size_t> bodyJobs;
  std::vector<MediaJob> jobs;       // every listed file, in record order
  std::vector<PreparedFile> files;  // what was done with each (their bytes moved into `input`)
  std::string playerPath;           // empty when the template came from memory
  Bytes playerTemplate;
  uint64_t directorySize = 0;  // directory records, their payloads, the end record, the trailer
  uint64_t saverSize = 0;      // template + pictures + tracks + directory
  Problems problems;           // the manifest's, then each file's, then the whole saver's
};

struct PlanOptions {
  std::string playerPath;                 // empty: the installed template
  const Bytes* playerTemplate = nullptr;  // a template already in memory, instead of a file
  bool needsTemplate = true;              // false: a package alone (kaleidra play)
  PreparedCallback onFile;                // as each media file is done
  unsigned workers = 0;                   // files prepared at once; 0: one per core
  // Takes each prepared picture and track (job `index`) as soon as it is done, on the
  // workers, several at once, so that they are not all held until the saver is
  // written. Unset: they stay in `input`. False with `why` stops the build: one error,
  // on `keptFor`.
  std::function<bool(size_t index, const Bytes& bytes, std::string& why)> keepBody;
  std::string keptFor;
  // With keepBody: told of every job once its file is done, after keepBody when that
  // took it (`kept`); on the workers, in any order.
  std::function<void(size_t index, bool kept)> settled;
  const PreparedMemo* memo = nullptr;     // results kept from earlier plans (PrepareFiles)
};

// A saver over this size draws a warning.
constexpr uint64_t kLargeSaverBytes = 100ull * 1024 * 1024;

BuildPlan PlanBuild(const std::string& manifestPath, const PlanOptions& options);

// A folder names its saver.toml; a file names itself.
std::string ResolveManifestPath(const std::string& given);

// A saver's package input from its manifest, as `kaleidra play` takes it: the same
// reading and checking as PlanBuild, without a player template. Every problem goes to the
// standard error stream as `FILE: reason`; false when one of them is an error (`error` is
// then empty: the problems said it). With `progress` and the standard error stream on a
// terminal, each file gets its line there as it is done, as `kaleidra build` shows them.
bool AssemblePackage(const std::string& manifestPath, PackageInput& input, std::string& error, bool progress);

// The template next to an installed builder (<prefix>/share/kaleidra/player.exe), or the
// one KALEIDRA_PLAYER names; empty when neither can be told.
std::string DefaultPlayerTemplate();

}  // namespace kaleidra::tools
