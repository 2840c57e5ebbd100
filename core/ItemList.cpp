#include "core/ItemList.h"

#include "core/Settings.h"
#include "platform/Random.h"

namespace kaleidra {

// Larger than any count, so the first advance wraps to the first item (shuffling first).
constexpr int kUnplayedPosition = 5000;

ItemList PictureList(kUnplayedPosition, &gSettings.Shuffle);
ItemList SoundList(kUnplayedPosition, &gSettings.SoundShuffle);
// Music always plays in package order from its first piece, without a wrap at the start.
ItemList MusicList(-1, nullptr);
ItemList TrackList(kUnplayedPosition, &gSettings.SoundShuffle);

ItemList::ItemList(int startPosition, const int32_t* shuffleSwitch)
    : position_(startPosition), startPosition_(startPosition), shuffleSwitch_(shuffleSwitch) {}

const PackageRecord* ItemList::advance() {
  ++position_;
  if (position_ >= count_) {
    position_ = 0;
    if (shuffleSwitch_ && *shuffleSwitch_) shuffle();
  }
  return items_[position_];
}

void ItemList::shuffle() {
  int n = count_;
  for (int draw = 0; draw < n / 2; ++draw) {
    int a = platform::NextRandom() % n;
    int b = platform::NextRandom() % n;
    if (a != b) {
      const PackageRecord* kept = items_[a];
      items_[a] = items_[b];
      items_[b] = kept;
    }
  }
}

bool ItemList::append(const PackageRecord* record) {
  if (count_ == kMaxRecords) return false;
  items_[count_++] = record;
  return true;
}

void ItemList::reset() {
  count_ = 0;
  position_ = startPosition_;
}

}  // namespace kaleidra
