// The installer's decisions: the paths it writes, the text that becomes the current
// screen saver, and when and how a refused copy is tried once more with elevated rights.

#include "install/InstallerRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ScreenSaverRules.h"

namespace kaleidra {
namespace {

TEST(InstallerRules, UnattendedOnlyInLowerCaseAnywhere) {
  EXPECT_TRUE(IsUnattended("Meadow.exe /c /unattended"));
  EXPECT_TRUE(IsUnattended("\"C:\\x\\Meadow.exe\" /s/unattended"));
  EXPECT_FALSE(IsUnattended("Meadow.exe /c /UNATTENDED"));
  EXPECT_FALSE(IsUnattended("Meadow.exe /c /Unattended"));
  EXPECT_FALSE(IsUnattended("Meadow.exe /c"));
}

TEST(InstallerRules, PathsFitOrAreRefused) {
  char out[kInstallPathCapacity];
  EXPECT_TRUE(InstalledSaverPath("C:\\WINDOWS", "Green Meadow", out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\Green Meadow.scr");
  EXPECT_TRUE(UninstallerPath("C:\\WINDOWS", out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\ssunstl.exe");

  // 259 characters fit with the terminating zero; one more would be cut short.
  const std::string directory(250, 'd');
  EXPECT_TRUE(InstalledSaverPath(directory.c_str(), "1234", out));
  EXPECT_EQ(std::strlen(out), 259u);
  EXPECT_FALSE(InstalledSaverPath(directory.c_str(), "12345", out));
  EXPECT_STREQ(out, "");
  const std::string longer(247, 'd');
  EXPECT_TRUE(UninstallerPath(longer.c_str(), out));
  EXPECT_FALSE(UninstallerPath((longer + "d").c_str(), out));
  EXPECT_STREQ(out, "");

  // Without a name there is no file to copy to; a name of a tampered package that leads
  // out of the Windows directory, or names a device, gives no path either.
  for (const char* refused : {"", "..\\Escaped", "..\\..\\Users\\Public\\Desktop\\Meadow", "a/b", "CON",
                              "nul.txt", "COM1", "Tab\tName", "Meadow.", "Meadow ", ".."}) {
    std::strcpy(out, "stale");
    EXPECT_FALSE(InstalledSaverPath("C:\\WINDOWS", refused, out)) << refused;
    EXPECT_STREQ(out, "");
  }
}

TEST(InstallerRules, UninstallEntryTexts) {
  EXPECT_EQ(UninstallEntryKey("Green Meadow"),
            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Green Meadow");
  EXPECT_EQ(UninstallCommand("C:\\WINDOWS\\ssunstl.exe", "Green Meadow"),
            "C:\\WINDOWS\\ssunstl.exe \"Green Meadow\"");
}

TEST(InstallerRules, ShortPathOnlyWhenTheCallGaveOne) {
  const char* longPath = "C:\\WINDOWS\\Green Meadow.scr";
  const char* shortPath = "C:\\WINDOWS\\GREENM~1.SCR";
  struct Case {
    uint32_t shortLength;
    const char* expected;
  } cases[] = {
      {22, shortPath},
      {259, shortPath},
      {0, longPath},    // the call failed: the buffer holds nothing usable
      {260, longPath},  // the buffer was too small: the length it would have needed
      {4000, longPath},
  };
  for (const Case& c : cases) EXPECT_STREQ(ScreenSaverIniPath(longPath, shortPath, c.shortLength), c.expected)
      << c.shortLength;
}

TEST(InstallerRules, RetryOnlyARefusalOfAProcessNotElevatedAndNotTheRetry) {
  const std::string retried = std::string("Meadow.exe /s ") + kElevatedRetryMarker;
  struct Case {
    uint32_t error;
    Elevation elevation;
    const char* commandLine;
    bool retry;
  } cases[] = {
      {kAccessDeniedError, Elevation::NotElevated, "Meadow.exe /s", true},
      {kAccessDeniedError, Elevation::NotElevated, "Meadow.exe", true},
      {kAccessDeniedError, Elevation::NotElevated, retried.c_str(), false},
      {kAccessDeniedError, Elevation::Elevated, "Meadow.exe /s", false},
      {kAccessDeniedError, Elevation::Unknown, "Meadow.exe /s", false},
      {2, Elevation::NotElevated, "Meadow.exe /s", false},   // file not found
      {112, Elevation::NotElevated, "Meadow.exe /s", false}, // disk full
      {0, Elevation::NotElevated, "Meadow.exe /s", false},   // no copy was tried
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShouldRetryElevated(c.error, c.elevation, c.commandLine), c.retry)
        << c.error << " " << static_cast<int>(c.elevation) << " " << c.commandLine;
}

TEST(InstallerRules, RetryArgumentsKeepTheModeAndAddTheMarker) {
  const std::string marker = kElevatedRetryMarker;
  struct Case {
    const char* commandLine;
    std::string arguments;
  } cases[] = {
      {"Meadow.exe /s", "/s " + marker},
      {"\"C:\\My Savers\\Meadow.exe\" /c /unattended", "/c /unattended " + marker},
      {"\"C:\\My Savers\\Meadow.exe\"/s", "/s " + marker},
      {"Meadow.exe   /c:1234   ", "/c:1234 " + marker},
      // Started without arguments (the configuration dialog without owner): the marker
      // alone would read as a mode of its own.
      {"Meadow.exe", "/c " + marker},
      {"\"C:\\My Savers\\Meadow.exe\"  ", "/c " + marker},
  };
  for (const Case& c : cases) {
    const std::string retry = "Meadow.exe " + ElevatedRetryArguments(c.commandLine);
    EXPECT_EQ(ElevatedRetryArguments(c.commandLine), c.arguments) << c.commandLine;
    EXPECT_TRUE(HasElevatedRetryMarker(retry.c_str())) << retry;
    EXPECT_FALSE(HasElevatedRetryMarker(c.commandLine));
    // The screen-saver library starts the second process in the same mode.
    EXPECT_EQ(platform::ParseSaverCommandLine(retry.c_str()).mode,
              platform::ParseSaverCommandLine(c.commandLine).mode) << retry;
  }
}

}  // namespace
}  // namespace kaleidra
