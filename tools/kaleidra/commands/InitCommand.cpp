// kaleidra init DIR: a commented starter manifest and the media folders it points at.

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/Package.h"
#include "core/SaverFileName.h"
#include "tools/kaleidra/commands/Commands.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/manifest/ManifestText.h"
#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

// The folder's own name, without the characters a saver's name may not hold; "My saver"
// when what is left is still not a name the rule takes (a folder named "con").
std::string NameFromFolder(const fs::path& folder) {
  // Normalizing drops "." and ".." parts, so "kaleidra init ." run inside /home/meadow still
  // yields a folder name.
  fs::path absolute = fs::absolute(folder).lexically_normal();
  std::string name = absolute.filename().string();
  // A path that ends in a slash has an empty filename(): "meadow/" becomes /home/meadow/, whose
  // parent_path() is /home/meadow, and that gives "meadow".
  if (name.empty()) name = absolute.parent_path().filename().string();
  std::string kept;
  for (char c : name)
    if (CheckSaverNameCharacter(static_cast<unsigned char>(c)) == SAVER_NAME_USABLE) kept += c;
  // The cut comes before the trimming of dots and spaces below, because shortening can leave a new
  // one at the end.
  if (kept.size() > kTextCapacity - 1) kept.resize(kTextCapacity - 1);
  while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
  return CheckSaverName(kept.c_str()) == SAVER_NAME_USABLE ? kept : "My saver";
}

// Filled in by the option parser and read by Init() once parsing reaches the callback.
struct InitOptions {
  std::string folder, name;
  bool force = false;
};

// Checks the name and looks for an existing manifest before it touches the disk, so those refusals
// leave nothing behind. Folders come next and the manifest last.
int Init(const InitOptions& options) {
  const fs::path folder = options.folder;
  const fs::path manifest = folder / "saver.toml";
  // An empty --name counts as none given. A name that is given is never cleaned or shortened as a
  // folder's is: the two checks below refuse it with a usage error.
  std::string name = options.name.empty() ? NameFromFolder(folder) : options.name;
  if (name.size() > kTextCapacity - 1) {
    std::fprintf(stderr, "kaleidra init: --name: at most %d characters\n", kTextCapacity - 1);
    return kExitUsage;
  }
  if (const SaverNameVerdict verdict = CheckSaverName(name.c_str()); verdict != SAVER_NAME_USABLE) {
    std::fprintf(stderr, "kaleidra init: --name: the name %s\n", SaverNameVerdictText(verdict));
    return kExitUsage;
  }

  std::error_code error;
  // With an error code, exists() does not throw and answers false when the path cannot be
  // examined; creating the folders then reports the trouble.
  if (fs::exists(manifest, error) && !options.force) {
    std::fprintf(stderr,
                 "%s: already exists; kaleidra init leaves it as it is (--force writes a new starter over it)\n",
                 manifest.string().c_str());
    return kExitBadInput;
  }
  for (const MediaKindInfo& info : kMediaKinds) {
    // Makes the saver's folder too, as the parent of the first media folder, which the manifest's
    // write relies on. A folder that is already there is no error, so --force works on a used one.
    fs::create_directories(folder / info.key, error);
    if (error) {
      std::fprintf(stderr, "%s: cannot be made: %s\n", (folder / info.key).string().c_str(), error.message().c_str());
      return kExitBadInput;
    }
  }
  std::string text = StarterManifest(name), why;
  // WriteWholeFile() writes a .partial file and renames it into place, so a failed write under
  // --force keeps the earlier saver.toml.
  if (!WriteWholeFile(manifest.string(), Bytes(text.begin(), text.end()), why)) {
    std::fprintf(stderr, "%s: cannot be written: %s\n", manifest.string().c_str(), why.c_str());
    return kExitBadInput;
  }

  std::string saver = name + ".scr";
  // Quoted so that the printed command can be pasted into a shell: My saver.scr would otherwise be
  // read as two arguments.
  if (saver.find(' ') != std::string::npos) saver = "\"" + saver + "\"";
  std::printf("wrote %s for the saver \"%s\", and the folders pictures/, sounds/, music/ and tracks/ beside it\n",
              manifest.string().c_str(), name.c_str());
  std::printf("next: put pictures into %s, then run\n  kaleidra build %s -o %s\n",
              (folder / "pictures/").string().c_str(), folder.string().c_str(), saver.c_str());
  return kExitSuccess;
}

}  // namespace

void RegisterInitCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("init", "Writes a starter manifest, DIR/saver.toml, and the media folders");
  // The parser keeps references to these fields and fills them after this function has returned;
  // the callback's copy of the pointer keeps them alive until then.
  auto options = std::make_shared<InitOptions>();
  command->add_option("DIR", options->folder, "The saver's folder (made when it is missing)")->required();
  command->add_option("--name", options->name, "The saver's name (default: the folder's name)");
  command->add_flag("--force", options->force, "Write the starter over an existing saver.toml");
  command->footer(
      "Example:\n"
      "  kaleidra init meadow           meadow/saver.toml, meadow/pictures/, sounds/, music/, tracks/\n"
      "  kaleidra build meadow -o Meadow.scr");
  command->callback([&exitCode, options] { exitCode = Init(*options); });
}

}  // namespace kaleidra::tools
