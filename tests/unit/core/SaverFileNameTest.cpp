// The one rule for a saver's name as a file name, and the installed file's path and the
// uninstall entry's ownership that follow from it.

#include "core/SaverFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace kaleidra {
namespace {

TEST(SaverFileName, TheRuleOfTheTable) {
  struct Case {
    std::string name;
    SaverNameVerdict verdict;
  } cases[] = {
      {"Meadow", SAVER_NAME_USABLE},
      {"Green Meadow", SAVER_NAME_USABLE},
      {" Meadow", SAVER_NAME_USABLE},          // a leading blank stays in the file's name
      {"Meadow.v2", SAVER_NAME_USABLE},
      {"...and more", SAVER_NAME_USABLE},
      {"Caf\xe9", SAVER_NAME_USABLE},           // the ANSI code page's letters
      {"Caf\xc3\xa9", SAVER_NAME_USABLE},       // UTF-8, as the builder reads it
      {"CONSOLE", SAVER_NAME_USABLE},          // only the whole base name is a device
      {"COM10", SAVER_NAME_USABLE},
      {"COM0", SAVER_NAME_USABLE},
      {"LPT", SAVER_NAME_USABLE},
      {"NULL", SAVER_NAME_USABLE},
      {"My CON", SAVER_NAME_USABLE},
      {"", SAVER_NAME_EMPTY},
      {"..\\Escaped", SAVER_NAME_SEPARATOR},
      {"..\\..\\Users\\Public\\Desktop\\Meadow", SAVER_NAME_SEPARATOR},
      {"a/b", SAVER_NAME_SEPARATOR},
      {"\\", SAVER_NAME_SEPARATOR},
      {"C:Meadow", SAVER_NAME_FORBIDDEN},       // a drive, or an NTFS stream
      {"What?", SAVER_NAME_FORBIDDEN},
      {"a*b", SAVER_NAME_FORBIDDEN},
      {"\"q\"", SAVER_NAME_FORBIDDEN},
      {"<>", SAVER_NAME_FORBIDDEN},
      {"a|b", SAVER_NAME_FORBIDDEN},
      {"Tab\there", SAVER_NAME_CONTROL},
      {"Line\nbreak", SAVER_NAME_CONTROL},
      {"\x01", SAVER_NAME_CONTROL},
      {"\x1f", SAVER_NAME_CONTROL},
      {"Del\x7f", SAVER_NAME_CONTROL},
      {".", SAVER_NAME_DOTS},
      {"..", SAVER_NAME_DOTS},
      {"...", SAVER_NAME_TRAILING},
      {"Meadow.", SAVER_NAME_TRAILING},
      {"Meadow ", SAVER_NAME_TRAILING},
      {" ", SAVER_NAME_TRAILING},
      {"CON", SAVER_NAME_DEVICE},
      {"con", SAVER_NAME_DEVICE},
      {"Prn", SAVER_NAME_DEVICE},
      {"AUX", SAVER_NAME_DEVICE},
      {"nul", SAVER_NAME_DEVICE},
      {"COM1", SAVER_NAME_DEVICE},
      {"com9", SAVER_NAME_DEVICE},
      {"LPT1", SAVER_NAME_DEVICE},
      {"LPT9", SAVER_NAME_DEVICE},
      {"CON.txt", SAVER_NAME_DEVICE},           // with an extension: still the device
      {"nul.tar.gz", SAVER_NAME_DEVICE},
      {"AUX .x", SAVER_NAME_DEVICE},            // blanks before the dot do not count
      {"COM1.scr", SAVER_NAME_DEVICE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSaverName(c.name.c_str()), c.verdict) << '"' << c.name << '"';
    EXPECT_EQ(SaverNameVerdictText(c.verdict)[0] == '\0', c.verdict == SAVER_NAME_USABLE);
  }
}

TEST(SaverFileName, PathOnlyForAUsableNameThatFits) {
  char out[260];
  EXPECT_TRUE(FormatSaverFilePath(out, sizeof out, "C:\\WINDOWS", "Green Meadow"));
  EXPECT_STREQ(out, "C:\\WINDOWS\\Green Meadow.scr");
  for (const char* refused : {"", "..\\Escaped", "..\\..\\Users\\Public\\Desktop\\Meadow", "CON", "Tab\t", "x."}) {
    EXPECT_FALSE(FormatSaverFilePath(out, sizeof out, "C:\\WINDOWS", refused)) << refused;
    EXPECT_STREQ(out, "");
  }
  // 259 characters fit with the terminating zero; one more does not.
  const std::string directory(250, 'd');
  EXPECT_TRUE(FormatSaverFilePath(out, sizeof out, directory.c_str(), "1234"));
  EXPECT_EQ(std::string(out).size(), 259u);
  EXPECT_FALSE(FormatSaverFilePath(out, sizeof out, directory.c_str(), "12345"));
  EXPECT_STREQ(out, "");
}

TEST(SaverFileName, AnEntryIsOursOnlyWhenItNamesThisSaversFileInTheWindowsDirectory) {
  struct Case {
    const char* recorded;
    const char* name;
    bool ours;
  } cases[] = {
      {"C:\\windows\\Meadow.scr", "Meadow", true},
      {"C:\\WINDOWS\\MEADOW.SCR", "Meadow", true},  // Windows counts no letter case
      {"C:\\windows\\Harbour.scr", "Meadow", false},
      {"C:\\windows\\Meadow.exe", "Meadow", false},
      {"C:\\windows\\system32\\Meadow.scr", "Meadow", false},
      {"C:\\Program Files\\Other\\unins000.exe", "Meadow", false},
      {"C:\\windows\\Meadow.scr ", "Meadow", false},
      {"", "Meadow", false},
      // A name the rule refuses is nobody's entry, even where the file would match.
      {"C:\\windows\\..\\Escaped.scr", "..\\Escaped", false},
      {"C:\\windows\\CON.scr", "CON", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsOwnSaverFile(c.recorded, "C:\\windows", c.name) != 0, c.ours) << c.recorded << " " << c.name;
}

}  // namespace
}  // namespace kaleidra
