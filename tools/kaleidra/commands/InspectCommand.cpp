// kaleidra inspect: reads a saver or installer with the player's own package code and
// prints what it holds.

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Defaults.h"
#include "core/ItemList.h"
#include "core/Package.h"
#include "core/PackageTexts.h"
#include "core/Settings.h"
#include "platform/ByteOrder.h"
#include "tools/kaleidra/commands/Commands.h"
#include "tools/kaleidra/commands/Extract.h"
#include "tools/kaleidra/manifest/CodePageTexts.h"
#include "tools/kaleidra/manifest/ManifestText.h"
#include "tools/kaleidra/manifest/TextEscapes.h"
#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/report/Diagnostics.h"

namespace kaleidra::tools {
namespace {

// Tries the settings table, then the media table, then the fixed kinds. An unknown kind gets a
// label rather than an error, so the listing goes on to the end.
std::string KindName(uint8_t kind) {
  if (const DefaultSetting* row = DefaultForRecordKind(kind)) return std::string("default ") + row->manifestKey;
  if (const MediaKindInfo* media = InfoForRecordKind(kind)) return media->singular;
  switch (kind) {
    case KIND_NAME: return "name";
    case KIND_TITLE: return "title";
    case KIND_ABOUT1: return "about1";
    case KIND_ABOUT2: return "about2";
    case KIND_README: return "readme";
    case KIND_BACKGROUND: return "background";
    case KIND_LINK: return "link";
    case KIND_CODE_PAGE: return "codepage";
    default: return "unknown (skipped)";
  }
}

// A text of the package as a JSON string, in UTF-8 whatever the package's code page.
std::string Json(const char* text, size_t length) { return JsonText(PackageTextUtf8(std::string(text, length))); }
// Measures up to the first zero, so it suits only terminated texts; a text with a known length
// goes to the overload above.
std::string Json(const char* text) { return Json(text, std::string(text).size()); }

// "1252 (Western European)", or what a package without a code page record holds.
std::string CodePageLine() {
  const int codePage = PackageCodePage();
  if (codePage == 0) return "none recorded (an earlier builder's: UTF-8, or else 1252)";
  // Cuts off the leading words, since the line already has its label: "code page 1252 (Western
  // European)" becomes "1252 (Western European)". It relies on CodePageName beginning with exactly
  // these words.
  return CodePageName(codePage).substr(std::strlen("code page "));
}

// Reads the trailer from the file itself, through a handle of its own, so the position of the
// package's open file is not disturbed.
bool ReadTrailer(const std::string& path, uint32_t (&copies)[2]) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t raw[8];
  bool read = std::fseek(file, -8, SEEK_END) == 0 && std::fread(raw, 1, 8, file) == 8;
  std::fclose(file);
  for (int i = 0; i < 2; ++i)
    copies[i] = platform::LoadLe32(raw + 4 * i);
  return read;
}

// Pads the label to ten columns, the width the other lines of the plain listing use.
void PrintText(const char* label, const char* text) { std::printf("%-10s %s\n", label, Json(text).c_str()); }

// Prints from gPackage and the item lists, so the package must have been read and not yet
// released.
void PrintPlain(const std::string& path, const uint32_t (&trailer)[2]) {
  std::printf("file       %s (%s)\n", path.c_str(), IsExeModePath(path.c_str()) ? "installer" : "saver");
  std::printf("trailer    directory at %u, copy %u\n", trailer[0], trailer[1]);
  std::printf("records    %u\n", gPackage.count);
  for (int i = 0; const PackageRecord* record = RecordAt(i); ++i) {
    // Works the checksum out again from the payload; a null payload counts as zero bytes whatever
    // its recorded length.
    bool good = PayloadChecksum(record->payload, record->payload ? record->payloadLength : 0) == record->checksum;
    // The verdict shows only for records with a payload; the rest get "-". A mismatch is shown in
    // the line and does not stop the listing.
    std::printf("  %4d  kind %3u %-22s value %11d  end %11d  payload %8d  checksum 0x%04X %s\n", i, record->kind,
                KindName(record->kind).c_str(), record->value, record->endOffset, record->payloadLength, record->checksum,
                record->payloadLength > 0 ? (good ? "ok" : "MISMATCH") : "-");
  }
  PrintText("name", gPackage.saverName);
  PrintText("title", gPackage.title);
  PrintText("about1", gPackage.aboutLine1);
  PrintText("about2", gPackage.aboutLine2);
  std::printf("%-10s %d bytes\n", "readme", gPackage.readmeLength);
  // Without an address of its own the line shows the builder's home page; the JSON gives an empty
  // string in that case.
  std::printf("%-10s %s%s\n", "link", Json(gPackage.linkAddress ? gPackage.linkAddress : BuilderHomePage).c_str(),
              gPackage.linkIsBuilderHome ? " (the builder's home page)" : "");
  std::printf("%-10s %s\n", "background", ColourText(gPackage.backgroundColour).c_str());
  std::printf("%-10s %s\n", "codepage", CodePageLine().c_str());
  std::printf("defaults  ");
  // The rows set the order of printing, while row.index finds the value, so the two need not
  // agree.
  for (const DefaultSetting& row : kDefaultSettings)
    std::printf(" %s=%d", row.manifestKey, gPackage.defaults[row.index]);
  std::printf("\nitems      %d pictures, %d sounds, %d music, %d tracks\n", PictureList.count(), SoundList.count(),
              MusicList.count(), TrackList.count());
}

// Writes one JSON object piece by piece; the commas and brackets of each call continue the call
// before it.
void PrintJson(const std::string& path, const uint32_t (&trailer)[2]) {
  // The path comes from the command line and not from the package, so it is escaped without the
  // code page conversion that Json makes.
  std::printf("{\"file\": %s, \"installer\": %s,\n", JsonText(path).c_str(),
              IsExeModePath(path.c_str()) ? "true" : "false");
  std::printf(" \"trailer\": [%u, %u],\n \"records\": [", trailer[0], trailer[1]);
  for (int i = 0; const PackageRecord* record = RecordAt(i); ++i) {
    // The same test as in the plain listing, but a record without payload reports true here, as
    // there is nothing that could differ.
    bool good = PayloadChecksum(record->payload, record->payload ? record->payloadLength : 0) == record->checksum;
    std::printf("%s\n  {\"index\": %d, \"kind\": %u, \"kind_name\": %s, \"value\": %d, \"end\": %d, "
                "\"payload_length\": %d, \"checksum\": %u, \"checksum_ok\": %s}",
                i ? "," : "", i, record->kind, JsonText(KindName(record->kind)).c_str(), record->value, record->endOffset,
                record->payloadLength, record->checksum, record->payloadLength > 0 && !good ? "false" : "true");
  }
  std::printf("],\n \"name\": %s, \"title\": %s, \"about1\": %s, \"about2\": %s,\n", Json(gPackage.saverName).c_str(),
              Json(gPackage.title).c_str(), Json(gPackage.aboutLine1).c_str(), Json(gPackage.aboutLine2).c_str());
  // Passes the stored length, so a zero byte inside the readme does not end it early.
  std::printf(" \"readme\": %s,\n",
              Json(gPackage.readmeText ? gPackage.readmeText : "", static_cast<size_t>(gPackage.readmeLength)).c_str());
  // 0 stands for no code page record and is printed as null, to keep it apart from a real number.
  const int codePage = PackageCodePage();
  std::printf(" \"link\": %s, \"link_is_builder_home\": %s, \"background\": \"%s\", \"codepage\": %s,\n"
              " \"defaults\": {",
              Json(gPackage.linkAddress ? gPackage.linkAddress : "").c_str(),
              gPackage.linkIsBuilderHome ? "true" : "false", ColourText(gPackage.backgroundColour).c_str(),
              codePage ? std::to_string(codePage).c_str() : "null");
  // The comma is left out for index 0, so the row with that index must be the first in the table
  // for the JSON to hold.
  for (const DefaultSetting& row : kDefaultSettings)
    std::printf("%s\"%s\": %d", row.index ? ", " : "", row.manifestKey, gPackage.defaults[row.index]);
  std::printf("},\n \"counts\": {\"pictures\": %d, \"sounds\": %d, \"music\": %d, \"tracks\": %d}}\n",
              PictureList.count(), SoundList.count(), MusicList.count(), TrackList.count());
}

struct InspectOptions {
  std::string path, extract;
  bool json = false, force = false;
};

// Reads the package, prints or extracts it, then lets it go. Every path after a successful read
// runs through the release at the end, also when the extraction fails.
int Inspect(const InspectOptions& options) {
  const std::string& path = options.path;
  PackageStatus status = ReadPackageFile(path.c_str());
  if (status != PackageStatus::Ok) {
    std::fprintf(stderr, "kaleidra inspect: %s: %s\n", path.c_str(), PackageStatusMessage(status));
    return kExitBadInput;
  }
  // The zeros remain when the file cannot be opened a second time; the listing is printed all the
  // same.
  uint32_t trailer[2] = {};
  ReadTrailer(path, trailer);
  int result = kExitSuccess;
  // With --json the listing is printed even when extracting; the plain listing gives way to the
  // extraction's own report.
  if (options.json)
    PrintJson(path, trailer);
  else if (options.extract.empty())
    PrintPlain(path, trailer);
  // With --json the report goes to the standard error stream, so that standard output holds
  // nothing but the JSON.
  if (!options.extract.empty())
    result = ExtractPackage(path, options.extract, options.force, options.json ? stderr : stdout);
  // Only now, because printing and extracting both read the records and their payloads. The file
  // is closed separately, and its pointer cleared so that no later code uses a closed handle.
  ReleasePackage();
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  return result;
}

}  // namespace

void RegisterInspectCommand(CLI::App& app, int& exitCode) {
  auto* command = app.add_subcommand("inspect", "Prints the package of a saver or installer, or extracts it");
  // Static, because parsing fills it in after this function has returned; the callback can then
  // use it without capturing it.
  static InspectOptions options;
  command->add_option("FILE", options.path, "A saver (.scr) or installer (.exe)")->required();
  command->add_flag("--json", options.json, "Print JSON");
  command->add_option("--extract", options.extract,
                      "Write the media, the readme and a saver.toml that rebuilds the saver into DIR")
      ->type_name("DIR");
  // Has an effect only together with --extract; on its own it is accepted and changes nothing.
  command->add_flag("--force", options.force, "With --extract: write over an existing DIR/saver.toml");
  command->footer(
      "Examples:\n"
      "  kaleidra inspect Meadow.scr                       the records, texts, defaults and counts\n"
      "  kaleidra inspect Meadow.scr --json\n"
      "  kaleidra inspect Meadow.scr --extract meadow      then: kaleidra build meadow -o Meadow.scr");
  command->callback([&exitCode] { exitCode = Inspect(options); });
}

}  // namespace kaleidra::tools
