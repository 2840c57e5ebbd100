#include "saver/sdl/PlaySession.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "core/Defaults.h"
#include "core/Package.h"
#include "core/SaverFileName.h"
#include "core/PackageTexts.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"
#include "platform/Random.h"
#include "platform/ScreenSaverRules.h"
#include "saver/sdl/PlayPlayers.h"
#include "saver/sdl/PlayTimers.h"
#include "sound/Mp3Player.h"
#include "sound/sdl/SdlWaveDevice.h"

namespace kaleidra {

namespace {

using platform::CursorPoint;
using platform::SaverInput;
using platform::SaverInputEvent;
using platform::SaverSession;

bool ReadSaver(const std::string& path, SettingsFileRegistry& settings) {
  PackageStatus status = ReadPackageFile(path.c_str());
  if (status != PackageStatus::Ok) {
    std::fprintf(stderr, "kaleidra play: %s: %s\n", path.c_str(), PackageStatusMessage(status));
    return false;
  }
  std::string why;
  const std::string settingsPath = SettingsFilePath(PackageTextUtf8(gPackage.saverName).c_str());
  if (settingsPath.empty()) {
    // A tampered package's name: no settings file is read, whatever the name points at.
    std::fprintf(stderr, "kaleidra play: %s: the saver's name %s: no settings file is read, the package's defaults apply\n",
                 path.c_str(), SaverNameVerdictText(CheckSaverName(gPackage.saverName)));
  } else if (!settings.load(settingsPath, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    ReleasePackage();
    std::fclose(gPackage.file);
    gPackage.file = nullptr;
    return false;
  }
  return true;
}

// SDL's input as the screen-saver library's kinds of input.
SaverInputEvent InputOf(const SDL_Event& event) {
  SaverInputEvent input;
  switch (event.type) {
    case SDL_KEYDOWN: input.kind = SaverInput::KeyDown; break;
    case SDL_MOUSEBUTTONDOWN:
      input.kind = event.button.button == SDL_BUTTON_RIGHT    ? SaverInput::RightButtonDown
                   : event.button.button == SDL_BUTTON_MIDDLE ? SaverInput::MiddleButtonDown
                                                              : SaverInput::LeftButtonDown;
      break;
    case SDL_MOUSEMOTION: {
      // Screen coordinates, as the Windows saver compares them: a window's own motion
      // events start when the pointer enters it.
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      input.kind = SaverInput::MouseMove;
      input.cursor = CursorPoint{x, y};
      break;
    }
    default: break;
  }
  return input;
}

}  // namespace

int PlaySaver(const std::string& packagePath, const PlayOptions& options) {
  SettingsFileRegistry settings;
  if (!ReadSaver(packagePath, settings)) return 1;

  PlayWindow window;
  std::string why;
  // SDL takes UTF-8; the package holds its texts in a Windows code page.
  const std::string title = PackageTextUtf8(gPackage.title[0] ? gPackage.title : gPackage.saverName);
  if (!window.open(options.window, title.c_str(), why)) {
    std::fprintf(stderr, "kaleidra play: %s\n", why.c_str());
    ReleasePackage();
    return 1;
  }
  AudioMixer mixer;
  mixer.open();  // without a device the saver plays without sound, as on Windows
  FluidMidiDevice midi(mixer);
  midi.start(why);  // without a synthesizer pieces are skipped, as without a MIDI device
  ClipPlayer clips(mixer);
  SdlWaveDevice tracks(mixer);
  SetTrackWaveDevice(&tracks);
  PlayTimers timers;
  PlayPlayers players(window, mixer, clips, midi, settings);
  SaverScheduler scheduler(timers, players);

  scheduler.create();
  if (options.seeded) platform::SeedRandom(options.seed);
  scheduler.paint();

  // The start position of the cursor, as the full-screen saver records it at creation.
  SaverSession session(true, nullptr);
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  session.start(CursorPoint{x, y});

  const Uint64 end = options.seconds > 0 ? SDL_GetTicks64() + static_cast<Uint64>(options.seconds * 1000) : 0;
  for (bool running = true; running;) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 50)) {
      if (event.type == timers.eventType()) {
        scheduler.tick(static_cast<unsigned>(event.user.code));
      } else if (event.type == SDL_QUIT) {
        running = false;
      } else if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window.resized();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) window.presentAll();
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
      } else if (options.inputCloses && session.closesOn(InputOf(event))) {
        running = false;
      }
    }
    if (end != 0 && SDL_GetTicks64() >= end) running = false;
  }
  scheduler.destroy();
  if (TrackThreadLeft()) {
    // A decoding thread stuck inside the wave device outlasted the stop and runs on: the
    // process ends with it, as a Windows process ends with its threads, instead of
    // destroying the device and the mixer under it.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  SetTrackWaveDevice(nullptr);
  return 0;
}

int PrintSaverSettings(const std::string& packagePath) {
  SettingsFileRegistry settings;
  if (!ReadSaver(packagePath, settings)) return 1;
  LoadSettings(settings);
  const std::string settingsPath = SettingsFilePath(PackageTextUtf8(gPackage.saverName).c_str());
  std::printf("# %s\n", settingsPath.empty() ? "no settings file: the package's defaults" : settingsPath.c_str());
  for (const DefaultSetting& row : kDefaultSettings)
    std::printf("%s = %d\n", row.manifestKey, gSettings.*row.setting);
  ReleasePackage();
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  return 0;
}

}  // namespace kaleidra
