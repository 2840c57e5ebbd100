/*
 * The player stays registered with the mixer all its life, except while a clip is swapped or
 * purged, and adds nothing unless the sounding flag is set.
 */
#include "sound/sdl/ClipPlayer.h"

namespace kaleidra {

ClipPlayer::ClipPlayer(AudioMixer& mixer) : mixer_(mixer) { mixer_.add(this); }

ClipPlayer::~ClipPlayer() { mixer_.remove(this); }

bool ClipPlayer::play(const uint8_t* wav, uint32_t length) {
  if (sounding_.load() || !mixer_.isOpen()) return false;
  auto next = std::make_unique<ClipStream>();
  if (!next->open(wav, length)) return false;
  mixer_.remove(this);  // waits for a mix in progress
  clip_ = std::move(next);
  sounding_.store(true);
  mixer_.add(this);
  return true;
}

void ClipPlayer::purge() {
  mixer_.remove(this);  // waits for a mix in progress
  sounding_.store(false);
  clip_.reset();
  mixer_.add(this);
}

void ClipPlayer::mixInto(int32_t* sum, uint32_t frames) {
  if (!sounding_.load()) return;
  // A short count means the clip has run out; its memory is kept until the next play, purge or
  // destruction, never freed here.
  if (clip_->mixInto(sum, frames) < frames) sounding_.store(false);
}

}  // namespace kaleidra
