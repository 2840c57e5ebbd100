// The builder's package writer on the golden package's saver: the same bytes, one by one.

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/core/GoldenPackage.h"
#include "tools/kaleidra/package/PackageWriter.h"

namespace kaleidra::test {
namespace {

using tools::Bytes;

// The input is filled field by field, written behind an eight-byte player, and the result compared
// with the golden bytes.
TEST(GoldenPackageWrite, TheWriterProducesTheGoldenBytes) {
  tools::PackageInput input;
  input.name = "Gold";
  input.title = "Golden";
  input.about1 = "A1";
  input.about2 = "A2";
  input.readme = "Hi!";
  input.hasLink = true;
  input.link = "https://g.example/";
  // Written low byte first, this becomes 11 22 33 00 in the record's value.
  input.background = 0x00332211;
  input.codePage = 1250;
  input.defaults[DEFAULT_REDRAW_SPEED] = 7;
  input.defaults[DEFAULT_SOUND_PAUSE] = 9;
  // A setting of 0 still has a record of its own in the golden directory, so zeros count as much
  // as other values.
  input.defaults[DEFAULT_RESIZE] = 0;
  input.defaults[DEFAULT_SHUFFLE] = 1;
  input.defaults[DEFAULT_MUTE] = 1;
  input.defaults[DEFAULT_MUTE_MUSIC] = 0;
  input.defaults[DEFAULT_SOUND_SHUFFLE] = 1;
  input.defaults[DEFAULT_USE_EFFECTS] = 0;
  // Pictures and tracks go between the player and the directory, and their records hold offsets;
  // sounds and music become payloads in the directory.
  input.pictures = {{'J', 'P', 'G'}};
  input.tracks = {{'M', 'P'}};
  input.sounds = {{'W', 'A', 'V', 'E'}};
  input.music = {{'M', 'I', 'D'}};

  Bytes out;
  std::string why;
  ASSERT_TRUE(tools::WritePackage({'M', 'Z', 't', 'e', 'm', 'p', 'l', 't'}, input, out, why)) << why;
  const Bytes golden = GoldenPackage();
  // Equal sizes are required first, so that the loop below can't index past the end of out.
  ASSERT_EQ(out.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(out[i], golden[i]) << "the first difference is at byte " << i;
}

}  // namespace
}  // namespace kaleidra::test
