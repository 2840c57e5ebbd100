// The uninstaller's reading of its command line: the program's name skipped, the saver
// name between the quotes, and the unattended switch.

#include "core/CommandLine.h"
#include "uninstaller/SaverName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct NameCase {
  const char* commandLine;
  SaverNameStatus status;
  const char* name;
};

TEST(UninstallerCommandLine, SaverNameOfTheTable) {
  const std::string longest(127, 'n');
  const std::string tooLong(128, 'n');
  const std::string longestLine = "ssunstl.exe \"" + longest + "\"";
  const std::string tooLongLine = "ssunstl.exe \"" + tooLong + "\"";
  const std::string tooLongOpen = "ssunstl.exe \"" + tooLong;
  const NameCase cases[] = {
      // As the uninstall entry writes it, and with more behind it.
      {"C:\\windows\\ssunstl.exe \"Meadow\"", SAVER_NAME_OK, "Meadow"},
      {"C:\\windows\\ssunstl.exe \"Meadow\" /unattended", SAVER_NAME_OK, "Meadow"},
      {"\"C:\\windows\\ssunstl.exe\" \"Meadow\"", SAVER_NAME_OK, "Meadow"},
      // Blanks between the quotes belong to the name.
      {"ssunstl.exe \"Green Meadow  at dawn \"", SAVER_NAME_OK, "Green Meadow  at dawn "},
      // Characters before the first quote are ignored; the name ends at the next quote.
      {"ssunstl.exe /x foo\"Meadow\"bar\"baz\"", SAVER_NAME_OK, "Meadow"},
      // No closing quote: the name runs to the end.
      {"ssunstl.exe \"Meadow /unattended", SAVER_NAME_OK, "Meadow /unattended"},
      // The quotes of a quoted program name are not the name's.
      {"\"C:\\my dir\\ssunstl.exe\"", SAVER_NAME_MISSING, ""},
      {"\"C:\\my dir\\ssunstl.exe\" Meadow", SAVER_NAME_MISSING, ""},
      // No arguments, no quote, nothing between the quotes.
      {"ssunstl.exe", SAVER_NAME_MISSING, ""},
      {"ssunstl.exe   ", SAVER_NAME_MISSING, ""},
      {"", SAVER_NAME_MISSING, ""},
      {"ssunstl.exe Meadow", SAVER_NAME_MISSING, ""},
      {"ssunstl.exe \"\"", SAVER_NAME_MISSING, ""},
      {"ssunstl.exe \"", SAVER_NAME_MISSING, ""},
      // 127 characters are a name; more are no installed saver's.
      {longestLine.c_str(), SAVER_NAME_OK, longest.c_str()},
      {tooLongLine.c_str(), SAVER_NAME_TOO_LONG, ""},
      {tooLongOpen.c_str(), SAVER_NAME_TOO_LONG, ""},
  };
  for (const NameCase& c : cases) {
    char name[kSaverNameCapacity];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(ReadSaverName(SkipProgramName(c.commandLine), name), c.status) << c.commandLine;
    EXPECT_STREQ(name, c.name) << c.commandLine;
  }
}

TEST(UninstallerCommandLine, UnattendedOnlyInLowerCase) {
  EXPECT_TRUE(IsUnattended("ssunstl.exe \"Meadow\" /unattended"));
  EXPECT_TRUE(IsUnattended("ssunstl.exe /unattended \"Meadow\""));
  EXPECT_FALSE(IsUnattended("ssunstl.exe \"Meadow\" /UNATTENDED"));
  EXPECT_FALSE(IsUnattended("ssunstl.exe \"Meadow\" unattended"));
}

}  // namespace
