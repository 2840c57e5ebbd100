/*
 * Copies a package that is already loaded into a folder of plain files, then tests the copy by
 * building it again. ExtractPackage walks the records once: settings and texts collect in a
 * PackageInput, media items go straight into numbered files, and the lowest offset met marks where
 * the player image ends. The manifest written from these is planned and packed in memory and
 * compared with the original bytes. The flag exact passes through the text conversions and later
 * helps to explain a difference, which is a warning and not a failure.
 */
#include "tools/kaleidra/commands/Extract.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "core/Defaults.h"
#include "core/Package.h"
#include "core/PackageTexts.h"
#include "platform/ByteOrder.h"
#include "tools/kaleidra/common/FileBytes.h"
#include "tools/kaleidra/manifest/CodePageTexts.h"
#include "tools/kaleidra/manifest/ManifestText.h"
#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/plan/BuildPlan.h"
#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

// A text payload without its terminating zero.
std::string PayloadText(const PackageRecord& record) {
  if (!record.payload || record.payloadLength <= 0) return {};
  std::string text(reinterpret_cast<const char*>(record.payload), static_cast<size_t>(record.payloadLength));
  // Just one zero goes, the terminator; a payload stored without one keeps its full length.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Sets media only when the kind is a media kind; otherwise it is left as it was, so the caller
// must test the result first.
bool IsMediaKind(uint8_t kind, MediaKind& media) {
  const MediaKindInfo* info = InfoForRecordKind(kind);
  if (info) media = info->kind;
  return info != nullptr;
}

std::string Numbered(size_t number, const char* extension) {
  char name[32];
  // Pads to four digits, so names sort in package order: 7 with ".jpg" gives "0007.jpg". A number
  // above 9999 simply takes more digits.
  std::snprintf(name, sizeof name, "%04zu%s", number, extension);
  return name;
}

// The readme as a Linux text file: the package's CR LF line ends as LF. An LF without its
// CR would come back with one: not exact.
std::string ReadmeAsFile(const std::string& stored, bool& exact) {
  std::string file;
  for (size_t i = 0; i < stored.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR is
    // copied like any other character.
    if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
    if (stored[i] == '\n' && (i == 0 || stored[i - 1] != '\r')) exact = false;
    file += stored[i];
  }
  return file;
}

// The first offset that differs, or the shorter length when one is the other's start.
size_t FirstDifference(const Bytes& a, const Bytes& b) {
  size_t n = std::min(a.size(), b.size());
  // The range ends at the shorter length, so mismatch never reads past b: for sizes 3 and 4 with
  // the same first 3 bytes the result is 3.
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                             a.begin());
}

}  // namespace

int ExtractPackage(const std::string& saverPath, const std::string& folder, bool force, FILE* report) {
  const fs::path base = folder;
  const fs::path manifestPath = base / "saver.toml";
  std::error_code error;
  if (fs::exists(manifestPath, error) && !force) {
    std::fprintf(stderr, "%s: already exists; --force writes over it\n", manifestPath.string().c_str());
    return kExitBadInput;
  }
  // An existing folder is no error here, so the error code is tested and not the return value.
  fs::create_directories(base, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot be made: %s\n", folder.c_str(), error.message().c_str());
    return kExitBadInput;
  }
  Bytes saver;
  std::string why;
  if (!ReadWholeFile(saverPath, saver, why)) {
    std::fprintf(stderr, "%s: %s\n", saverPath.c_str(), why.c_str());
    return kExitBadInput;
  }

  // The texts and defaults as the records hold them, and every item into its file.
  PackageInput texts;  // in UTF-8, as the manifest writes them
  texts.defaults = {};
  texts.codePage = PackageCodePage();
  // Starts true and is shared by the text conversions and the readme; once one of them loses
  // something it stays false for the whole package.
  bool exact = true;
  auto text = [&exact](const PackageRecord& record) { return PackageTextUtf8(PayloadText(record), &exact); };
  std::array<std::vector<std::string>, 4> files;
  std::string readme;
  // The file's last 8 bytes begin with the directory's offset. It is the upper limit for the
  // player image; the loop lowers it to the earliest picture or track.
  uint64_t packageStart = platform::LoadLe32(saver.data() + saver.size() - 8);  // the directory
  for (int i = 0; const PackageRecord* record = RecordAt(i); ++i) {
    // Settings are looked up by table before the switch. In the switch, continue moves on to the
    // next record and only the default case goes on to the media code below.
    if (const DefaultSetting* row = DefaultForRecordKind(record->kind)) {
      texts.defaults[row->index] = record->value;
      continue;
    }
    switch (record->kind) {
      case KIND_NAME: texts.name = text(*record); continue;
      case KIND_TITLE: texts.title = text(*record); continue;
      case KIND_ABOUT1: texts.about1 = text(*record); continue;
      case KIND_ABOUT2: texts.about2 = text(*record); continue;
      case KIND_README: readme = ReadmeAsFile(text(*record), exact); continue;
      case KIND_LINK:
        texts.hasLink = true;
        texts.link = text(*record);
        continue;
      // Already taken from PackageCodePage() before the loop.
      case KIND_CODE_PAGE: continue;
      case KIND_BACKGROUND: texts.background = static_cast<uint32_t>(record->value); continue;
      default: break;
    }
    MediaKind kind;
    if (!IsMediaKind(record->kind, kind)) continue;  // a kind the player skips: not rebuilt
    Bytes item;
    if (kind == MediaKind::Picture || kind == MediaKind::Track) {
      // These offsets come from the file, so they are checked before they become iterators: the
      // start not negative, the end not before it, and the end within the saver.
      if (record->value < 0 || record->endOffset < record->value ||
          static_cast<uint64_t>(record->endOffset) > saver.size()) {
        std::fprintf(stderr, "%s: record %d: its bytes [%d, %d) lie outside the file\n", saverPath.c_str(), i,
                     record->value, record->endOffset);
        return kExitBadInput;
      }
      // Pictures and tracks lie in the saver as the half-open range [value, endOffset): 1000 and
      // 1500 give 500 bytes. The other media kinds come from the record's payload.
      item.assign(saver.begin() + record->value, saver.begin() + record->endOffset);
      packageStart = std::min<uint64_t>(packageStart, static_cast<uint64_t>(record->value));
    } else if (record->payload) {
      // Without a payload the item stays empty but still gets its file and its number.
      item.assign(record->payload, record->payload + record->payloadLength);
    }
    const MediaKindInfo& info = InfoOf(kind);
    std::vector<std::string>& list = files[static_cast<size_t>(kind)];
    // Numbers run per kind, from the length of that kind's list: after two pictures the next is
    // 0003, whatever sounds came between. The path is relative to the folder, the form in which it
    // is handed to the manifest.
    std::string relative = std::string(info.key) + "/" + Numbered(list.size() + 1, info.extension);
    fs::create_directories(base / info.key, error);
    // A folder error skips the write, and the message then takes its text from error instead of
    // why.
    if (error || !WriteWholeFile((base / relative).string(), item, why)) {
      std::fprintf(stderr, "%s: cannot be written: %s\n", (base / relative).string().c_str(),
                   error ? error.message().c_str() : why.c_str());
      return kExitBadInput;
    }
    list.push_back(relative);
  }

  std::string readmeFile;
  if (!readme.empty()) {
    // The name stays empty when there is no readme text, and both the manifest and the report line
    // go by that.
    readmeFile = "readme.txt";
    if (!WriteWholeFile((base / readmeFile).string(), Bytes(readme.begin(), readme.end()), why)) {
      std::fprintf(stderr, "%s: cannot be written: %s\n", (base / readmeFile).string().c_str(), why.c_str());
      return kExitBadInput;
    }
  }
  // Written after the items, so a run that fails on one of them leaves no new manifest behind.
  std::string manifest = ExtractedManifest(fs::path(saverPath).filename().string(), texts, readmeFile, files, exact);
  if (!WriteWholeFile(manifestPath.string(), Bytes(manifest.begin(), manifest.end()), why)) {
    std::fprintf(stderr, "%s: cannot be written: %s\n", manifestPath.string().c_str(), why.c_str());
    return kExitBadInput;
  }
  std::string counts;
  for (const MediaKindInfo& info : kMediaKinds)
    counts +=
        (counts.empty() ? "" : ", ") + CountOf(files[static_cast<size_t>(info.kind)].size(), info.singular, info.key);
  std::fprintf(report, "extracted %s into %s: %s%s, saver.toml\n", saverPath.c_str(), folder.c_str(), counts.c_str(),
               readmeFile.empty() ? "" : ", readme.txt");

  // The round trip: the manifest just written, built onto the saver's own player image.
  const Bytes playerImage(saver.begin(), saver.begin() + static_cast<std::ptrdiff_t>(packageStart));
  PlanOptions planning;
  planning.playerTemplate = &playerImage;
  // Planning starts from the manifest's path on disk, so the test covers the written files and not
  // just the values in memory.
  BuildPlan plan = PlanBuild(manifestPath.string(), planning);
  Bytes rebuilt;
  // The order matters: packing is tried only on a plan without errors, and the comparison only
  // after packing has succeeded.
  if (plan.problems.errors() == 0 && WritePackage(playerImage, plan.input, rebuilt, why) && rebuilt == saver) {
    std::fprintf(report, "%s rebuilds %s byte for byte onto the same player (%s bytes of it)\n",
                 manifestPath.string().c_str(), saverPath.c_str(), GroupedNumber(playerImage.size()).c_str());
    return kExitSuccess;
  }
  // The first cause that applies is named: errors in the plan, then a text or colour that was not
  // exact, then a missing code page, and last the position of the first different byte.
  std::string reason;
  if (plan.problems.errors() > 0)
    for (const Problem& problem : plan.problems.list()) reason += (reason.empty() ? "" : "; ") + FormatProblem(problem);
  else if (!exact)
    reason = "a text or the background colour cannot be written in a manifest as the package holds it";
  else if (texts.codePage == 0)
    reason = "the package names no code page for its texts (an earlier builder's, which kept them in UTF-8); "
             "rebuilt, it holds them in " + CodePageName(kDefaultCodePage);
  else
    reason = "the rebuilt saver differs from byte " + GroupedNumber(FirstDifference(saver, rebuilt)) +
             " on (the package was not laid out by this builder)";
  std::fprintf(report, "%s: warning: does not rebuild %s byte for byte: %s\n", manifestPath.string().c_str(),
               saverPath.c_str(), reason.c_str());
  // Still a success, since the files asked for have been written.
  return kExitSuccess;
}

}  // namespace kaleidra::tools
