/*
 * Turns a manifest into one output file: the manifest's texts and its checked or converted media
 * are gathered into a PackageInput, packed with a player template and written to disk. Build tests
 * the output name before it calls AssemblePackage, so a wrong extension is refused before any
 * media work, and loads the template only afterwards. AssemblePackage has external linkage, and
 * its report flag switches between build and play wording. Failures come back as false with an
 * error string, where an empty string means that the messages have already gone to stderr.
 */
#include <cstdio>
#include <filesystem>

#include "core/Package.h"
#include "tools/kaleidra/Commands.h"
#include "tools/kaleidra/FileBytes.h"
#include "tools/kaleidra/Manifest.h"
#include "tools/kaleidra/MediaChecks.h"
#include "tools/kaleidra/PrepareMedia.h"
#include "tools/kaleidra/SaverAssembly.h"

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

// The template next to an installed builder: <prefix>/share/kaleidra/player.exe.
std::string DefaultPlayerTemplate() {
  if (const char* configured = std::getenv("KALEIDRA_PLAYER")) return configured;
  std::error_code error;
  // On Linux this link points at the running executable. Two parent steps drop the file name and
  // its directory, so /usr/bin/kaleidra leads to /usr/share/kaleidra/player.exe. An empty result
  // makes Build report that no template was found.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path().parent_path() / "share" / "kaleidra" / "player.exe").string();
}

using Check = std::string (*)(const std::string&, const Bytes&);

bool LoadMedia(const std::vector<std::string>& paths, Check check, std::vector<Bytes>& out, std::string& error) {
  for (const std::string& path : paths) {
    Bytes bytes;
    std::string why;
    // The order matters: the check sees the bytes only after a successful read, and an empty
    // string from it means the file is accepted. Either way `why` ends up holding the reason that
    // goes into the error.
    if (!ReadWholeFile(path, bytes, why) || !(why = check(path, bytes)).empty()) {
      error = path + ": " + why;
      return false;
    }
    out.push_back(std::move(bytes));
  }
  return true;
}

}  // namespace

bool AssemblePackage(const std::string& manifestPath, PackageInput& input, std::string& error, bool report) {
  std::optional<Manifest> manifest = ReadManifest(manifestPath, error);
  if (!manifest) return false;
  // This replaces whatever the caller had in `input`. The media are appended later, so after a
  // failure `input` may be partly filled and shouldn't be used.
  input = manifest->texts;

  if (!manifest->readmePath.empty()) {
    Bytes readme;
    if (!ReadWholeFile(manifest->readmePath, readme, error)) {
      error = manifest->readmePath + ": " + error;
      return false;
    }
    input.readme.assign(readme.begin(), readme.end());
  }

  // Counted before any file is read or converted: the media are not in `input` yet.
  size_t items = manifest->pictures.size() + manifest->sounds.size() + manifest->music.size() + manifest->tracks.size();
  // With the media lists still empty, this layout yields just the records that texts and defaults
  // take up. What remains up to kMaxRecords is the room for items, and exactly filling it is
  // allowed.
  size_t fixedRecords = LayOutRecords(input, 0).size();
  if (fixedRecords + items > static_cast<size_t>(kMaxRecords)) {
    error = manifestPath + ": " + std::to_string(items) + " items; a saver holds at most " +
            std::to_string(kMaxRecords - fixedRecords) + " (" + std::to_string(kMaxRecords) +
            " directory records, " + std::to_string(fixedRecords) + " of them for texts and defaults)";
    return false;
  }

  if (!LoadMedia(manifest->music, CheckMusic, input.music, error)) return false;

  // Pictures, clips and tracks go through their conversions, several at once.
  std::vector<MediaJob> jobs;
  for (const std::string& path : manifest->pictures) jobs.push_back({MediaKind::Picture, path});
  for (const std::string& path : manifest->sounds) jobs.push_back({MediaKind::Sound, path});
  for (const std::string& path : manifest->tracks) jobs.push_back({MediaKind::Track, path});
  std::vector<PreparedFile> prepared = PrepareFiles(jobs, manifest->media);
  bool refused = false;
  // Results are matched to jobs by index, so prepared[i] has to belong to jobs[i]. A refused file
  // doesn't end the loop: the rest are still reported, and one run shows every file that needs
  // attention. Accepted files keep their manifest order within each list.
  for (size_t i = 0; i < prepared.size(); ++i) {
    if (!prepared[i].ok()) {
      std::fprintf(stderr, "kaleidra %s: %s\n", report ? "build" : "play", DescribePrepared(prepared[i]).c_str());
      refused = true;
      continue;
    }
    if (report) std::printf("%s\n", DescribePrepared(prepared[i]).c_str());
    std::vector<Bytes>& list = jobs[i].kind == MediaKind::Picture ? input.pictures
                               : jobs[i].kind == MediaKind::Sound ? input.sounds
                                                                  : input.tracks;
    list.push_back(std::move(prepared[i].bytes));
  }
  // The refusals are printed already; an empty error says so.
  if (refused) error.clear();
  return !refused;
}

namespace {

int Build(const std::string& manifestPath, const std::string& outPath, std::string playerPath) {
  std::string error;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "kaleidra build: %s\n", message.c_str());
    return 1;
  };

  // The installer flag affects the extension test and the wording of the summary; WritePackage
  // isn't given it.
  bool installer = IsExeModePath(outPath.c_str());
  std::string extension = fs::path(outPath).extension().string();
  if (!installer && extension != ".scr")
    return fail(outPath + ": the output must end in .scr (a saver) or .exe (an installer)");

  PackageInput input;
  // An empty error returns 1 without a further message, because the refused files were already
  // named one by one.
  if (!AssemblePackage(manifestPath, input, error, true)) return error.empty() ? 1 : fail(error);

  if (playerPath.empty()) playerPath = DefaultPlayerTemplate();
  Bytes playerTemplate;
  if (playerPath.empty() || !ReadWholeFile(playerPath, playerTemplate, error))
    return fail("player template " + (playerPath.empty() ? std::string("not found") : playerPath + ": " + error) +
                " (pass --player)");

  Bytes saver;
  if (!WritePackage(playerTemplate, input, saver, error)) return fail(outPath + ": " + error);
  if (!WriteWholeFile(outPath, saver, error)) return fail(outPath + ": " + error);

  std::printf("%s: %s \"%s\", %zu pictures, %zu sounds, %zu music, %zu tracks, %zu bytes\n", outPath.c_str(),
              installer ? "installer" : "saver", input.name.c_str(), input.pictures.size(), input.sounds.size(),
              input.music.size(), input.tracks.size(), saver.size());
  return 0;
}

}  // namespace

void RegisterBuildCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("build", "Builds a saver (.scr) or an installer (.exe) from a manifest");
  // The options and the callback use these strings when the command line is parsed, after this
  // function has returned, so they need static storage. The callback also keeps a reference to
  // exitCode, which must therefore outlive the parsing.
  static std::string manifest, out, player;
  command->add_option("MANIFEST", manifest, "The saver's manifest (TOML)")->required();
  command->add_option("-o,--output", out, "The file to write: NAME.scr or NAME.exe")->required();
  command->add_option("--player", player, "The player template (default: the installed player.exe)");
  command->callback([&exitCode] { exitCode = Build(manifest, out, player); });
}

}  // namespace kaleidra::tools
