// The manifest reader on its own: what the TOML parser refuses comes back as
// "file:line:column: reason", text that is not UTF-8 is refused where it stops being
// UTF-8, and inputs that once led the parser into undefined behaviour are plain errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/kaleidra/manifest/Manifest.h"

namespace kaleidra::test {
namespace {

namespace fs = std::filesystem;

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give each test a folder of its own, even when tests run in
    // parallel processes.
    folder_ = fs::temp_directory_path() /
              ("kaleidra-manifest-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Reads `text` as saver.toml: the error, empty when the manifest was read.
  std::string read(const std::string& text, tools::Manifest* manifest = nullptr) {
    const std::string path = (folder_ / "saver.toml").string();
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the reader opens it. Binary mode keeps line ends and stray bytes exactly as the case gives
    // them.
    std::ofstream(path, std::ios::binary) << text;
    std::string error;
    std::optional<tools::Manifest> read = tools::ReadManifest(path, error);
    // A manifest comes with no error text, and a refusal comes with one; this holds for each text
    // passed through here.
    EXPECT_EQ(read.has_value(), error.empty()) << error;
    if (read && manifest) *manifest = *read;
    if (!error.empty()) {
      // The message must begin with the path as given. Dropping all of the path but its last ten
      // characters leaves "saver.toml:1:1: ...", which doesn't depend on the temporary folder.
      EXPECT_EQ(error.compare(0, path.size(), path), 0) << error;
      return error.substr(path.size() - std::string("saver.toml").size());
    }
    return error;
  }

  fs::path folder_;
};

TEST_F(ManifestTest, SyntaxErrorsNameTheLineTheColumnAndTheReason) {
  // Lines and columns count from 1. A missing value is reported where it was expected: "title = "
  // fills eight columns, so the place is 2:9. A name defined twice is reported at the second
  // value, here 2:8.
  struct Case {
    std::string text;
    std::string error;  // the message after the folder
  } cases[] = {
      // Undefined behaviour or a failed assertion of the earlier parser (toml++ 3.3.0).
      {"\xd0\x9a", "saver.toml:1:1: not valid TOML: an invalid key appeared: is not a valid key"},
      {"name = \"x\" \xc3\xa9\n", "saver.toml:1:12: not valid TOML: invalid line format: expected newline, but got '0xc3'"},
      {"[[[[\"", "saver.toml:1:1: not valid TOML: an invalid key appeared: is not a valid key"},
      // Everyday mistakes.
      {"name = \"A\"\ntitle = \n", "saver.toml:2:9: not valid TOML: missing value after key-value separator '=': expected value, but got nothing"},
      {"name = \"A\"\nname = \"B\"\n", "saver.toml:2:8: not valid TOML: value (\"name\") already exists: value defined twice"},
      {"name = \"A\" junk\n", "saver.toml:1:12: not valid TOML: invalid line format: expected newline, but got 'j'"},
      {"name = \"A\"\n[defaults]\nmute = 1\n[defaults]\n", "saver.toml:4:1: not valid TOML: table (\"defaults\") already exists: table defined twice"},
      {"name = [\"unclosed\"\n", "saver.toml:2:1: not valid TOML: missing array separator `,` after a value: should be `,`"},
      {"name = \"A\"\nsounds = {a = 1,}\n", "saver.toml:2:17: not valid TOML: trailing comma is not allowed in an inline table: should be `}`"},
      {"name = 0x\n", "saver.toml:1:8: not valid TOML: the next token is not an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.error);
  }
}

TEST_F(ManifestTest, TextThatIsNotUtf8IsRefusedWhereItStops) {
  // Columns count characters, not bytes: in the third case the quote is column 8, the two-byte
  // letter column 9 and the stray 0xC3 column 10, though it is the eleventh byte. A bad sequence
  // is reported at its first byte, even where that byte could begin a valid one, as 0xED could.
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"name = \"Caf\xc3\xa9 \xe2\x82\xac\"  # \xf0\x9f\x8c\xbb\n", ""},  // the sunflower is in no code page
      {"name = \"a\xff\"\n", "saver.toml:1:10: not UTF-8 text (byte 0xFF); save the manifest as UTF-8"},
      {"name = \"\xc3\xa9\xc3\"\n", "saver.toml:1:10: not UTF-8 text (byte 0xC3); save the manifest as UTF-8"},      // cut short
      {"name = \"A\"\n# \xc0\x80\n", "saver.toml:2:3: not UTF-8 text (byte 0xC0); save the manifest as UTF-8"},      // overlong
      {"name = \"\xed\xa0\x80\"\n", "saver.toml:1:9: not UTF-8 text (byte 0xED); save the manifest as UTF-8"},        // surrogate
      {"name = \"\xf4\x90\x80\x80\"\n", "saver.toml:1:9: not UTF-8 text (byte 0xF4); save the manifest as UTF-8"},    // past U+10FFFF
      {"name = \"A\"\n\xe2\x82", "saver.toml:2:1: not UTF-8 text (byte 0xE2); save the manifest as UTF-8"},           // at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.error);
  }
}

TEST_F(ManifestTest, TheParsersLimitsAreCheckedBeforeItRuns) {
  auto nested = [](int levels) { return "name = \"A\"\nx = " + std::string(levels, '[') + std::string(levels, ']') + "\n"; };
  // A key of n parts has n - 1 dots, and dot number k stands in column 2k. The 33rd dot is
  // therefore in column 66, while a key of 33 parts has just 32 dots and gets through.
  auto dotted = [](int parts) {
    std::string key = "a";
    for (int i = 1; i < parts; ++i) key += ".a";
    return key;
  };
  // Joins count copies on a single line, since it is many values on a long line that the check is
  // about.
  auto values = [](int count, const std::string& value) {
    std::string list = value;
    for (int i = 1; i < count; ++i) list += ", " + value;
    return list;
  };
  // Twenty brackets that are never closed. The name line below carries this text twice, in a
  // string and in a comment, so counting them would give 40 levels and pass the limit of 32.
  const std::string brackets = std::string(20, '[') + std::string(10, '.') + std::string(10, ',');
  // The binary limit counts digits, not size: 62 zeros and a 1 are 63 digits and are refused,
  // though the value is 1. Thirty-two ones pass that check and fail later, as 4294967295 doesn't
  // fit a signed 32-bit number. An "unknown key" error shows that the text got through the limits
  // and the parser.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      // Each of these overflowed the parser's stack under the sanitizers.
      {nested(1000), "saver.toml:2:37: arrays and tables nested more than 32 deep"},
      {"x = [\n" + std::string(33, '{') + "\n", "saver.toml:2:32: arrays and tables nested more than 32 deep"},
      {"name = \"A\"\n" + dotted(20000) + " = 1\n",
       "saver.toml:2:66: more than 32 dots outside strings on one line (a dotted key of that many parts)"},
      // Seconds in the parser: 40 000 values on one line.
      {"name = \"A\"\nx = [" + values(40000, "1") + "]\n",
       "saver.toml:2:1: too many values on too long lines for the TOML parser (write long lists over several lines)"},
      // Undefined behaviour in the parser (a signed overflow), found by fuzzing.
      {std::string("nae= 0b0_0000000000000000000000000000000000000000000000000000000000000000000\x01""0000000000000000011812853\n00", 105),
       "saver.toml:1:6: a binary integer of more than 62 digits"},
      {"name = \"A\"\n[defaults]\nmute = 0b" + std::string(63, '1') + "\n",
       "saver.toml:3:8: a binary integer of more than 62 digits"},
      // At the limits the parser runs.
      {"name = \"A\"\n[defaults]\nmute = 0b" + std::string(32, '1') + "\n",
       "saver.toml:3:8: key 'defaults.mute': out of the 32-bit range"},
      {"name = \"A\"\n[defaults]\nmute = 0b" + std::string(62, '0') + "1\n",
       "saver.toml:3:8: a binary integer of more than 62 digits"},
      {nested(32), "saver.toml:2:1: key 'x': unknown key"},
      {"name = \"A\"\n" + dotted(33) + " = 1\n", "saver.toml:2:1: key 'a': unknown key"},
      {"name = \"A\"\nx = [" + values(2048, "\"media/picture-0001.jpg\"") + "]\n", "saver.toml:2:1: key 'x': unknown key"},
      // Brackets, dots and commas in strings and comments are text.
      {"name = \"" + brackets + "\" # " + brackets + "\nabout1 = '" + brackets + "'\n" + "about2 = \"\"\"\n" +
           brackets + "\\\"\"\"\"\"\n",
       ""},
      {std::string(256 * 1024 + 1, '\n'), "saver.toml:1:1: larger than 256 KiB, more than any manifest needs"},
  };
  for (const Case& c : cases) {
    // Some of these texts run to tens of thousands of characters, so the trace shows only the
    // start.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(read(c.text), c.error);
  }
}

TEST_F(ManifestTest, TheFirstUnknownKeyInNameOrderIsNamed) {
  EXPECT_EQ(read("zeta = 1\nname = \"A\"\nalpha = 2\n"), "saver.toml:3:1: key 'alpha': unknown key");
  EXPECT_EQ(read("name = \"A\"\n[defaults]\nzz = 1\nmute = 1\naa = 2\n"), "saver.toml:5:1: key 'defaults.aa': unknown key");
}

TEST_F(ManifestTest, ValuesAsTheFormatWritesThem) {
  tools::Manifest manifest;
  // In single quotes a backslash is plain text, so C:\Photos needs no escape. The defaults are
  // given as an inline table here and must read like a [defaults] section.
  ASSERT_EQ(read("# a comment\nname = 'Meadow'  # after\nabout1 = 'C:\\Photos'\ntitle = \"\"\"Two\nlines\"\"\"\n"
                 "defaults = { mute = true, redraw_speed = 0x10 }\n",
                 &manifest),
            "");
  EXPECT_EQ(manifest.package.name, "Meadow");
  EXPECT_EQ(manifest.package.about1, "C:\\Photos");
  EXPECT_EQ(manifest.package.title, "Two\nlines");
  // A boolean is accepted for a numeric setting, true becoming 1; hexadecimal 0x10 becomes 16.
  EXPECT_EQ(manifest.package.defaults[DEFAULT_MUTE], 1);
  EXPECT_EQ(manifest.package.defaults[DEFAULT_REDRAW_SPEED], 16);
  // 4294967296 is 2 to the power 32; the column is that of the value, not of the key.
  EXPECT_EQ(read("name = \"A\"\n[defaults]\nredraw_speed = 4294967296\n"),
            "saver.toml:3:16: key 'defaults.redraw_speed': out of the 32-bit range");
  EXPECT_EQ(read("name = \"A\\u0000B\"\n"), "saver.toml:1:8: key 'name': contains a zero character; remove the \\u0000");
  // An absent key has no place in the text, so this message carries neither line nor column.
  EXPECT_EQ(read(""), "saver.toml: key 'name': is missing: every saver needs a name; add a line such as name = \"Meadow\" at the top");
}

TEST_F(ManifestTest, AManifestThatCannotBeReadNamesTheFile) {
  std::string error;
  EXPECT_FALSE(tools::ReadManifest((folder_ / "none.toml").string(), error));
  EXPECT_EQ(error, (folder_ / "none.toml").string() + ": no such file; kaleidra init FOLDER writes a starter manifest, FOLDER/saver.toml");
  EXPECT_FALSE(tools::ReadManifest(folder_.string(), error));
  // Compares the folder's path and the 29 characters that follow it; the message may go on after
  // that.
  EXPECT_EQ(error.substr(0, folder_.string().size() + 29), folder_.string() + ": is a folder, not a manifest");
}

}  // namespace
}  // namespace kaleidra::test
