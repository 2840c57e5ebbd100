/*
 * Checks the order in which item lists hand out their records, with chance taken out of it. The
 * fixture numbers its records by position and replaces the platform's random source with a script,
 * so a test can predict each exchange and count the draws. The lists hold pointers to the
 * fixture's records, and the process-wide lists also follow gSettings, so both are put back after
 * use. The last test leaves the fixture aside and checks the real generator's sequence and range.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ItemList.h"
#include "core/Settings.h"
#include "platform/Random.h"

namespace kaleidra::test {
namespace {

// Plays back a fixed sequence of "random" numbers and counts the draws.
std::vector<int> script;
size_t drawn = 0;
// drawn is both the count and the position in the script, so a test that sets a new script after
// drawing also sets drawn to 0 to start at its first number. The script must not be empty, or the
// modulo divides by zero.
int Scripted() { return script[drawn++ % script.size()]; }

class ItemListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_.resize(8);
    // Each record's value is its original position, so a list's order can be read off as numbers.
    for (size_t i = 0; i < records_.size(); ++i) records_[i].value = static_cast<int32_t>(i);
    script = {0};
    drawn = 0;
    platform::SetRandomSource(Scripted);
  }
  void TearDown() override {
    platform::SetRandomSource(nullptr);
    gSettings = SaverSettings{};
  }

  std::vector<int> order(const ItemList& list) {
    std::vector<int> values;
    for (int i = 0; i < list.count(); ++i) values.push_back(list.at(i)->value);
    return values;
  }

  // n may be at most 8, the size of records_. The list keeps the addresses, so records_ must not
  // be resized while a list is filled.
  void fill(ItemList& list, int n) {
    list.reset();
    for (int i = 0; i < n; ++i) list.append(&records_[i]);
  }

  std::vector<PackageRecord> records_;
};

TEST_F(ItemListTest, ShuffleDrawsHalfTheCountInPairs) {
  int32_t on = 1;
  ItemList list(5000, &on);
  struct Case {
    int count;
    // Half the count, rounded down: 7 items make 3 pairs and so 6 draws.
    size_t pairs;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 3}};
  for (const Case& c : cases) {
    fill(list, c.count);
    drawn = 0;
    list.shuffle();
    EXPECT_EQ(drawn, 2 * c.pairs) << "count " << c.count;
  }
}

TEST_F(ItemListTest, ShuffleExchangesTheDrawnPairModuloTheCount) {
  ItemList list(5000, nullptr);
  fill(list, 3);
  script = {5, 3};  // a = 5 mod 3 = 2, b = 3 mod 3 = 0
  list.shuffle();
  EXPECT_EQ(order(list), (std::vector<int>{2, 1, 0}));
  script = {4, 7};  // a = b = 1: counted, nothing exchanged
  drawn = 0;
  list.shuffle();
  EXPECT_EQ(drawn, 2u);
  EXPECT_EQ(order(list), (std::vector<int>{2, 1, 0}));
}

TEST_F(ItemListTest, AdvanceWrapsAndShufflesAtTheWrapWhenSwitchedOn) {
  int32_t shuffle = 0;
  ItemList list(5000, &shuffle);
  fill(list, 3);
  // Seven steps over three items pass the end twice; with the switch at 0 the order stays and
  // nothing is drawn.
  std::vector<int> played;
  for (int i = 0; i < 7; ++i) played.push_back(list.advance()->value);
  EXPECT_EQ(played, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(drawn, 0u);

  shuffle = 1;
  fill(list, 3);
  script = {0, 2};  // exchanges 0 and 2 at every wrap
  drawn = 0;
  played.clear();
  for (int i = 0; i < 4; ++i) played.push_back(list.advance()->value);
  // Shuffled before the first item, and again at the wrap after the third.
  EXPECT_EQ(played, (std::vector<int>{2, 1, 0, 0}));
  // Two shuffles of one pair each, two draws per pair. The second exchange undoes the first, which
  // is why record 0 is played twice in a row.
  EXPECT_EQ(drawn, 4u);
}

TEST_F(ItemListTest, OneItemIsAlwaysTheItem) {
  int32_t on = 1;
  ItemList list(5000, &on);
  fill(list, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.advance(), &records_[0]);
  EXPECT_EQ(drawn, 0u);
}

TEST_F(ItemListTest, TheProcessListsFollowTheirSettings) {
  for (ItemList* list : {&PictureList, &SoundList, &MusicList, &TrackList}) fill(*list, 2);
  gSettings.Shuffle = 1;
  gSettings.SoundShuffle = 0;
  // With two items this is one pair, 0 and 1, so a shuffle swaps them and record 1 comes first.
  script = {0, 1};
  drawn = 0;
  EXPECT_EQ(PictureList.advance(), &records_[1]);  // shuffled first
  EXPECT_EQ(drawn, 2u);
  EXPECT_EQ(SoundList.advance(), &records_[0]);
  EXPECT_EQ(TrackList.advance(), &records_[0]);
  EXPECT_EQ(drawn, 2u);

  gSettings.SoundShuffle = 1;
  gSettings.Shuffle = 1;
  // Music starts at its first piece without a wrap and is never shuffled.
  EXPECT_EQ(MusicList.advance(), &records_[0]);
  EXPECT_EQ(MusicList.advance(), &records_[1]);
  EXPECT_EQ(MusicList.advance(), &records_[0]);
  EXPECT_EQ(drawn, 2u);
  // These lists outlive the fixture; emptying them drops their pointers before records_ is
  // destroyed.
  for (ItemList* list : {&PictureList, &SoundList, &MusicList, &TrackList}) list->reset();
}

TEST(RandomTest, HostGeneratorHasTheRuntimesRangeAndSequence) {
  // msvcrt's rand() after srand(1) starts 41, 18467, 6334, 26500.
  platform::SeedRandom(1);
  EXPECT_EQ(platform::NextRandom(), 41);
  EXPECT_EQ(platform::NextRandom(), 18467);
  EXPECT_EQ(platform::NextRandom(), 6334);
  EXPECT_EQ(platform::NextRandom(), 26500);
  platform::SeedRandom(12345);
  // The upper bound is inclusive: kRandMax itself may be drawn.
  for (int i = 0; i < 10000; ++i) {
    int r = platform::NextRandom();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, platform::kRandMax);
  }
}

}  // namespace
}  // namespace kaleidra::test
