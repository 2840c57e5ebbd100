/*
 * Copies a saver's bytes into a file, reads that file as a package and runs a scheduler over it. A
 * successful open must come before start has any effect, while tick and applySettings need a
 * scheduler already running. The package sits in the global gPackage, apart from the scheduler's
 * objects, so it outlasts their restarts until close.
 */
#include "saver/web/PreviewSession.h"

#include <cstdio>

#include "core/Scheduler.h"
#include "pictures/Transitions.h"
#include "platform/Random.h"
#include "saver/web/PreviewPlayers.h"
#include "saver/web/PreviewTimers.h"
#include "sound/Mp3Player.h"

namespace kaleidra {

namespace {

// Where the module's memory file system keeps the saver being previewed.
constexpr const char* kSaverPath = "/tmp/preview.scr";

}  // namespace

PreviewSession::PreviewSession(CanvasSurface& surface, AudioVoice& tracks, AudioVoice& clips, MidiOutputPort& midi)
    : window_(surface), trackDevice_(tracks), clips_(clips), midiDevice_(midi) {
  SetTrackWaveDevice(&trackDevice_);
}

PreviewSession::~PreviewSession() {
  // The scheduler ends while the track device is still registered; the pointer is withdrawn before
  // the device, a member, is destroyed.
  close();
  SetTrackWaveDevice(nullptr);
}

void PreviewSession::played(int voice, uint32_t id) {
  if (voice == 0) trackDevice_.played(id);
  else clips_.played(id);
}

PackageStatus PreviewSession::open(const uint8_t* bytes, uint32_t length) {
  close();
  std::FILE* file = std::fopen(kSaverPath, "wb");
  if (file == nullptr) return PackageStatus::CannotOpen;
  const bool written = std::fwrite(bytes, 1, length, file) == length;
  // Buffered bytes may reach the file only in fclose, so a full fwrite count alone does not prove
  // the copy is whole.
  if (std::fclose(file) != 0 || !written) return PackageStatus::CannotOpen;
  const PackageStatus status = ReadPackageFile(kSaverPath);
  packageOpen_ = status == PackageStatus::Ok;
  gLastEffect = -1;
  return status;
}

void PreviewSession::start(bool seeded, unsigned seed) {
  if (!packageOpen_) return;
  startScheduler();
  // Seeded after create and before the first paint, so the paint's draws start from `seed`
  // whatever create did to the generator.
  if (seeded) platform::SeedRandom(seed);
  scheduler_->paint();
}

void PreviewSession::tick(unsigned id) {
  if (scheduler_) scheduler_->tick(id);
}

void PreviewSession::applySettings() {
  if (!scheduler_) return;
  startScheduler();
}

// Any scheduler under way ends first, with its players.
void PreviewSession::startScheduler() {
  endScheduler();
  timers_ = std::make_unique<PreviewTimers>();
  players_ = std::make_unique<PreviewPlayers>(window_, settings_, clips_, sound_, midi_ ? &midiDevice_ : nullptr);
  scheduler_ = std::make_unique<SaverScheduler>(*timers_, *players_);
  scheduler_->create();
}

void PreviewSession::endScheduler() {
  // destroy runs while the players and timers it was built over still exist; they are freed only
  // after the scheduler.
  if (scheduler_) scheduler_->destroy();
  scheduler_.reset();
  players_.reset();
  timers_.reset();
}

void PreviewSession::close() {
  endScheduler();
  if (!packageOpen_) return;
  ReleasePackage();
  if (gPackage.file != nullptr) std::fclose(gPackage.file);
  gPackage.file = nullptr;
  packageOpen_ = false;
  std::remove(kSaverPath);
}

}  // namespace kaleidra
