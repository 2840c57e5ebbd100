/*
 * Builds the text of two kinds of TOML manifest and returns it as a string; nothing here touches
 * the disk. The starter is filled from default values and explains its keys in comments, while the
 * extracted manifest carries the values and file lists of an existing saver. Both walk
 * kDefaultSettings for the keys under [defaults] and pass the values through DefaultValue, which
 * learns from the notes table whether a setting is a switch. Texts and file names become TOML
 * values through TomlString, which for the extracted texts also reports, in one shared flag, that
 * something could not be kept.
 */
#include "tools/kaleidra/manifest/ManifestText.h"

#include <algorithm>
#include <cstdio>

#include "core/Defaults.h"
#include "core/Package.h"
#include "tools/kaleidra/manifest/TextEscapes.h"
#include "tools/kaleidra/media/MediaKinds.h"
#include "tools/kaleidra/media/MediaOptions.h"

namespace kaleidra::tools {
namespace {

// Indexed by DefaultIndex.
constexpr DefaultNote kDefaultNotes[kDefaultCount] = {
    {DEFAULT_REDRAW_SPEED, false, "seconds between pictures"},
    {DEFAULT_SOUND_PAUSE, false, "seconds between sound clips"},
    {DEFAULT_RESIZE, true, "fit pictures to the screen"},
    {DEFAULT_SHUFFLE, true, "pictures in random order"},
    {DEFAULT_MUTE, true, "no clips and no tracks"},
    {DEFAULT_MUTE_MUSIC, true, "no MIDI music"},
    {DEFAULT_SOUND_SHUFFLE, true, "clips and tracks in random order"},
    {DEFAULT_USE_EFFECTS, true, "transition effects between pictures"},
};

// `code`, then `comment` in the comment column.
std::string Line(const std::string& code, const std::string& comment) {
  std::string line = code;
  if (!comment.empty()) {
    // Comments start at column 32, or one space after code that already reaches it: the 11
    // characters of about1 = "" get 21 spaces. The + 1 also keeps resize from ever cutting the
    // code short.
    line.resize(std::max<size_t>(line.size() + 1, 32), ' ');
    line += "# " + comment;
  }
  return line + "\n";
}

// A switch that holds something other than 0 or 1 is written as its number, so an extracted value
// of 2 stays 2 and does not turn into true.
std::string DefaultValue(const DefaultNote& note, int32_t value) {
  if (note.isSwitch && (value == 0 || value == 1)) return value ? "true" : "false";
  return std::to_string(value);
}

// Keeps the files in the order given. TOML allows the comma after the last entry, so no entry
// needs special handling.
std::string FileList(const char* key, const std::vector<std::string>& files) {
  std::string out = std::string(key) + " = [\n";
  for (const std::string& file : files) out += "  " + TomlString(file) + ",\n";
  return out + "]\n";
}

}  // namespace

// 0x00332211 gives "#112233". The top byte is masked away, so a caller that must not lose it tests
// it first, as ExtractedManifest does. The buffer holds exactly the #, six digits and the
// terminating null.
std::string ColourText(uint32_t colorref) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colorref & 0xFF, colorref >> 8 & 0xFF, colorref >> 16 & 0xFF);
  return text;
}

// Looks the row up by position and does not compare its own index field, so the table's rows must
// stay in DefaultIndex order.
const DefaultNote& NoteFor(DefaultIndex index) { return kDefaultNotes[index]; }

std::string StarterManifest(const std::string& name) {
  const std::string quotedName = TomlString(name);
  std::string saverFile = name + ".scr";
  // The name appears in a shell command, where a space would split it into two arguments: My Saver
  // becomes "My Saver.scr", quotes included.
  if (saverFile.find(' ') != std::string::npos) saverFile = "\"" + saverFile + "\"";
  std::string out;
  out += "# The manifest of the saver " + quotedName + ", a starter from `kaleidra init`.\n";
  out += "#   kaleidra check saver.toml  checks everything and writes nothing\n";
  out += "#   kaleidra build saver.toml -o " + saverFile + "  writes the saver (NAME.exe: an installer)\n";
  out += "# Paths are relative to this file's folder; the media lists take glob patterns. Pictures\n";
  out += "# may be JPEG, PNG, WebP, TIFF, GIF, HEIC and more, clips and tracks WAV, FLAC, Ogg, MP3...:\n";
  out += "# the builder converts them.\n";
  out += "# A key left out, or commented out with #, takes the value shown.\n\n";
  out += Line("name = " + quotedName, "required: names the settings' registry key and the installed file");
  out += Line("# title = " + quotedName, "the settings dialog's caption and the installer's (default: the name)");
  out += Line("about1 = \"\"", "first about line of the settings dialog (at most 127 characters)");
  out += Line("about2 = \"\"", "second about line of the settings dialog");
  out += Line("# readme = \"readme.txt\"", "a text file the settings dialog opens (default: none)");
  out += Line("# link = \"https://example.org/\"",
              std::string("where the dialog's link button leads (default: ") + BuilderHomePage + ")");
  out += Line("background = \"#000000\"", "the colour around pictures that do not fill the screen");
  // Default-constructed, so the values shown below follow MediaOptions when its defaults change.
  const MediaOptions media;
  out += Line("fit = " + TomlString(std::to_string(media.fitWidth) + "x" + std::to_string(media.fitHeight)),
              "larger pictures are scaled down to fit (\"none\": every size as it is)");
  out += Line("quality = " + std::to_string(media.quality), "JPEG quality (1 to 100) of the pictures the builder writes");
  out += Line("bitrate = " + std::to_string(media.bitrate), "kbit/s of the tracks the builder encodes to MP3");
  out += Line(std::string("keep_metadata = ") + (media.keepMetadata ? "true" : "false"),
              "true: JPEGs stored as they are or turned keep their EXIF (GPS position, camera), XMP, IPTC, comments");
  out += "\n";
  out += Line("pictures = [\"pictures/*\"]", "the pictures, one after another");
  out += "# Take the # away from a list below once its folder holds files:\n";
  out += Line("# sounds = [\"sounds/*\"]", "sound clips, one every sound_pause seconds");
  out += Line("# music = [\"music/*\"]", "standard MIDI files or RMID files, one after another");
  out += Line("# tracks = [\"tracks/*\"]", "music tracks, stored as MP3");
  out += "\n";
  // Has to come after the top-level keys: in TOML, a key below a table header belongs to that
  // table.
  out += Line("[defaults]", "the saver's settings until its user changes them");
  for (const DefaultSetting& row : kDefaultSettings) {
    const DefaultNote& note = NoteFor(row.index);
    out += Line(std::string(row.manifestKey) + " = " + DefaultValue(note, row.builderDefault), note.meaning);
  }
  return out;
}

// The flag is only ever lowered, so the caller sets it to true before the call. The manifest is
// written to its end either way.
std::string ExtractedManifest(const std::string& source, const PackageInput& texts, const std::string& readmeFile,
                              const std::array<std::vector<std::string>, 4>& files, bool& exact) {
  std::string out;
  out += "# The manifest of the saver " + TomlString(texts.name) + ", extracted from " + source +
         " by `kaleidra inspect --extract`.\n";
  out += "# `kaleidra build` makes the same saver again, byte for byte with the same player template.\n\n";
  out += "name = " + TomlString(texts.name, &exact) + "\n";
  out += "title = " + TomlString(texts.title, &exact) + "\n";
  out += "about1 = " + TomlString(texts.about1, &exact) + "\n";
  out += "about2 = " + TomlString(texts.about2, &exact) + "\n";
  if (!readmeFile.empty()) out += "readme = " + TomlString(readmeFile) + "\n";
  if (texts.hasLink) out += "link = " + TomlString(texts.link, &exact) + "\n";
  if (texts.codePage != 0) out += "codepage = " + std::to_string(texts.codePage) + "\n";
  if (texts.background >> 24) exact = false;  // a COLORREF's top byte: no "#RRGGBB" for it
  out += "background = \"" + ColourText(texts.background) + "\"\n";
  out += "fit = \"none\"  # the pictures as the saver holds them, not scaled again\n";
  out += "keep_metadata = true  # nor anything taken out of them\n";
  for (const MediaKindInfo& info : kMediaKinds) {
    // The kind's numeric value picks the list, while the order of kMediaKinds decides the order of
    // the keys in the manifest.
    const std::vector<std::string>& list = files[static_cast<size_t>(info.kind)];
    if (!list.empty()) out += FileList(info.key, list);
  }
  out += "\n[defaults]\n";
  // Each setting is written out, even one equal to the builder's default, so a later change of
  // that default cannot alter the rebuilt saver.
  for (const DefaultSetting& row : kDefaultSettings)
    out += std::string(row.manifestKey) + " = " + DefaultValue(NoteFor(row.index), texts.defaults[row.index]) + "\n";
  return out;
}

}  // namespace kaleidra::tools
