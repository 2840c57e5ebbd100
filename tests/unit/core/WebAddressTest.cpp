// The link button opens web pages only: what counts as one.

#include "core/WebAddress.h"

#include <gtest/gtest.h>

namespace kaleidra {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
  using V = WebAddressVerdict;
  struct Case {
    const char* address;
    V verdict;
  } cases[] = {
      {"https://example.org/meadow?photos=all", V::Web},
      {"http://example.org", V::Web},
      {"HTTPS://EXAMPLE.ORG/", V::Web},
      {"hTtP://example.org/a%20b", V::Web},
      {"https://kaleidra.example.org/", V::Web},
      // What the shell would run or open with another program.
      {"marker.exe", V::OtherScheme},
      {"C:\\windows\\system32\\calc.exe", V::OtherScheme},
      {"..\\tools\\setup.bat", V::OtherScheme},
      {"\\\\server\\share\\run.exe", V::OtherScheme},
      {"file:///C:/windows/marker.exe", V::OtherScheme},
      {"mailto:ann@example.org", V::OtherScheme},
      {"javascript:alert(1)", V::OtherScheme},
      {"ftp://example.org/", V::OtherScheme},
      {"httpsx://example.org/", V::OtherScheme},
      {"https:example.org", V::OtherScheme},
      {"https:/example.org", V::OtherScheme},
      {"https://", V::OtherScheme},
      {"https:///C:/marker.exe", V::OtherScheme},
      {" https://example.org/", V::OtherScheme},
      {"www.example.org", V::OtherScheme},
      {"", V::OtherScheme},
      {"h", V::OtherScheme},
      // Would reach the browser's command line as more than one argument.
      {"https://example.org/\" --new-window \"file:///C:/x", V::BadCharacter},
      {"https://example.org/a b", V::BadCharacter},
      {"https://example.org/\ttab", V::BadCharacter},
      {"https://example.org/\x7f", V::BadCharacter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckWebAddress(c.address), c.verdict) << c.address;
    EXPECT_EQ(IsWebAddress(c.address), c.verdict == V::Web) << c.address;
  }
}

}  // namespace
}  // namespace kaleidra
