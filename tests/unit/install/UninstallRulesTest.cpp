// The uninstaller's decisions: the one elevated retry of a refused removal, its
// arguments, and whether the current screen saver is the one removed.

#include "uninstaller/UninstallRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tables of literal command lines, error codes and paths stand in for a real uninstall. The first
// two tests hold the two ends of one exchange: the arguments built for the elevated second process
// end in UNINSTALL_RETRY_MARKER, and a command line carrying that marker gets no further retry,
// which stops the chain after one attempt. The last test matches the current saver's path against
// both spellings of the removed file.
TEST(UninstallRules, RetryOnlyARefusalOfAProcessNotElevatedAndNotTheRetry) {
  const std::string line = "C:\\windows\\ssunstl.exe \"Meadow\"";
  const std::string retried = line + " " + UNINSTALL_RETRY_MARKER;
  struct Case {
    unsigned long error;
    UninstallElevation elevation;
    const char* commandLine;
    bool retry;
  } cases[] = {
      {kUninstallAccessDenied, UNINSTALL_NOT_ELEVATED, line.c_str(), true},
      {kUninstallAccessDenied, UNINSTALL_NOT_ELEVATED, retried.c_str(), false},
      {kUninstallAccessDenied, UNINSTALL_ELEVATED, line.c_str(), false},
      {kUninstallAccessDenied, UNINSTALL_ELEVATION_UNKNOWN, line.c_str(), false},
      {32, UNINSTALL_NOT_ELEVATED, line.c_str(), false},  // in use (a sharing violation)
      {2, UNINSTALL_NOT_ELEVATED, line.c_str(), false},   // not found
  };
  // An unknown elevation gives no retry, just like an elevated one.
  for (const Case& c : cases)
    EXPECT_EQ(ShouldRetryUninstallElevated(c.error, c.elevation, c.commandLine) != 0, c.retry)
        << c.error << " " << c.elevation << " " << c.commandLine;
}

TEST(UninstallRules, RetryArgumentsKeepTheNameAndTheSwitchesAndAddTheMarker) {
  const std::string marker = UNINSTALL_RETRY_MARKER;
  struct Case {
    const char* commandLine;
    std::string arguments;
  } cases[] = {
      {"C:\\windows\\ssunstl.exe \"Green Meadow\"", "\"Green Meadow\" " + marker},
      {"\"C:\\windows\\ssunstl.exe\" \"Meadow\" /unattended  ", "\"Meadow\" /unattended " + marker},
  };
  char out[256];
  for (const Case& c : cases) {
    ASSERT_TRUE(UninstallRetryArguments(c.commandLine, out, sizeof out)) << c.commandLine;
    EXPECT_EQ(out, c.arguments);
    EXPECT_TRUE(HasUninstallRetryMarker(out));
  }
  // Too long for the buffer: nothing rather than a cut-short name.
  const std::string line = "ssunstl.exe \"" + std::string(120, 'n') + "\"";
  // The quoted name alone takes 122 characters, more than the stated capacity of 100. The buffer
  // still holds the last case's arguments, so the empty string shows that a failed call clears it.
  EXPECT_FALSE(UninstallRetryArguments(line.c_str(), out, 100));
  EXPECT_STREQ(out, "");
}

TEST(UninstallRules, TheCurrentSaverByItsLongOrShortPath) {
  const char* longPath = "C:\\windows\\Green Meadow.scr";
  const char* shortPath = "C:\\windows\\GREENM~1.SCR";
  struct Case {
    const char* current;
    const char* shortPath;
    bool current_;
  } cases[] = {
      {"C:\\windows\\GREENM~1.SCR", shortPath, true},
      {"c:\\WINDOWS\\greenm~1.scr", shortPath, true},
      {"C:\\windows\\Green Meadow.scr", shortPath, true},
      {"C:\\windows\\Green Meadow.scr", "", true},
      {"C:\\windows\\HARBOUR.SCR", shortPath, false},
      {"", shortPath, false},
      {"", "", false},
  };
  // Letter case does not matter. With no current saver and no short path both strings are empty
  // and equal, yet that must not count as a match.
  for (const Case& c : cases)
    EXPECT_EQ(IsCurrentSaver(c.current, longPath, c.shortPath) != 0, c.current_) << c.current << " " << c.shortPath;
}

}  // namespace
