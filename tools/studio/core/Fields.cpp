/*
 * Builds one JSON object in a single string, section by section. The text fields are listed here,
 * while the numeric defaults, limits and choices are read from the shared tables or from
 * default-constructed option structs, so a change there reaches the form without an edit here.
 * Brackets are opened in one statement and closed in a later one, so a section has to be moved or
 * added together with its closing text.
 */
#include "tools/studio/core/Fields.h"

#include "core/Defaults.h"
#include "core/Package.h"
#include "platform/CodePage.h"
#include "tools/kaleidra/manifest/ManifestText.h"
#include "tools/kaleidra/manifest/TextEscapes.h"
#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/media/MediaOptions.h"
#include "tools/kaleidra/package/PackageWriter.h"

namespace kaleidra::studio {

using tools::JsonText;

std::string FieldsJson() {
  // The texts the player keeps in fields of kTextCapacity bytes, with their zero.
  struct TextField {
    const char* key;
    bool required;
    // When set, the form is told kTextCapacity - 1, because the terminating zero takes one byte of
    // the field; when not, it is told 0 for unlimited.
    bool limited;
    const char* kind;
  };
  static const TextField kTexts[] = {
      {"name", true, true, "text"},   {"title", false, true, "text"}, {"about1", false, true, "text"},
      {"about2", false, true, "text"}, {"readme", false, false, "file"}, {"link", false, false, "text"},
      {"background", false, false, "colour"},
  };
  std::string out = "{\"texts\": [";
  // The first element is recognised by its address, and it alone goes without a leading comma.
  for (const TextField& text : kTexts)
    out += std::string(&text == kTexts ? "" : ", ") + "{\"key\": " + JsonText(text.key) +
           ", \"required\": " + (text.required ? "true" : "false") +
           ", \"maxBytes\": " + std::to_string(text.limited ? kTextCapacity - 1 : 0) + ", \"kind\": " + JsonText(text.kind) + "}";
  out += "],\n \"defaults\": [";
  for (const DefaultSetting& row : kDefaultSettings) {
    // The note is looked up by the setting's own index, not by its position in this loop.
    const tools::DefaultNote& note = tools::NoteFor(row.index);
    out += std::string(&row == kDefaultSettings ? "" : ", ") + "{\"key\": " + JsonText(row.manifestKey) +
           ", \"default\": " + std::to_string(row.builderDefault) + ", \"switch\": " + (note.isSwitch ? "true" : "false") +
           ", \"meaning\": " + JsonText(note.meaning) + "}";
  }
  // Left as constructed, so its member initialisers are the defaults reported below.
  const tools::MediaOptions media;
  out += "],\n \"media\": {\"fit\": {\"default\": " +
         JsonText(std::to_string(media.fitWidth) + "x" + std::to_string(media.fitHeight)) + ", \"none\": \"none\"}";
  out += ", \"quality\": {\"default\": " + std::to_string(media.quality) + ", \"min\": " +
         std::to_string(tools::kLowestQuality) + ", \"max\": " + std::to_string(tools::kHighestQuality) + "}";
  out += ", \"bitrate\": {\"default\": " + std::to_string(media.bitrate) + ", \"choices\": [";
  // The loop variable has to stay a reference: a copy would never have the table's address, and
  // the list would then begin with a comma and be invalid JSON.
  for (const int& rate : tools::kMp3Bitrates) out += std::string(&rate == tools::kMp3Bitrates ? "" : ", ") + std::to_string(rate);
  out += "]}, \"keep_metadata\": {\"default\": " + std::string(media.keepMetadata ? "true" : "false") + "}}";
  out += ",\n \"codepage\": {\"default\": " + std::to_string(tools::PackageInput().codePage) + ", \"choices\": [";
  for (size_t i = 0; i < platform::kWindowsCodePages.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"number\": " + std::to_string(platform::kWindowsCodePages[i].number) +
           ", \"name\": " + JsonText(platform::kWindowsCodePages[i].script) + "}";
  out += "]},\n \"lists\": [";
  for (const tools::MediaKindInfo& info : tools::kMediaKinds)
    out += std::string(&info == tools::kMediaKinds ? "" : ", ") + JsonText(info.key);
  return out + "]}";
}

}  // namespace kaleidra::studio
