#pragma once
// The four item lists: references to directory records of one kind, in directory order
// until a shuffle reorders them, with the position of the item most recently played.

#include <cstdint>

#include "core/Package.h"

namespace kaleidra {

class ItemList {
 public:
  // `shuffleSwitch` points at the setting that turns shuffling on (none: never shuffled).
  ItemList(int startPosition, const int32_t* shuffleSwitch);

  // Position + 1; at or past the count back to 0, shuffling first when the switch is on.
  // Callers advance only a list whose count is above 0.
  const PackageRecord* advance();

  // count / 2 draws of a pair (a = rand() mod n, then b), exchanging a and b when they differ.
  void shuffle();

  // Appends a record; false when the list is full.
  bool append(const PackageRecord* record);

  // Empties the list and puts the position back where it starts.
  void reset();

  int count() const { return count_; }
  int position() const { return position_; }
  const PackageRecord* at(int index) const { return items_[index]; }

 private:
  const PackageRecord* items_[kMaxRecords] = {};
  int count_ = 0;
  int position_;
  int startPosition_;
  const int32_t* shuffleSwitch_;
};

extern ItemList PictureList;
extern ItemList SoundList;
extern ItemList MusicList;
extern ItemList TrackList;

}  // namespace kaleidra
