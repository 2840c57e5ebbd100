// kaleidra-hack: a Kaleidra saver as an xscreensaver hack. xscreensaver names the window
// to draw into (-window-id ID, or XSCREENSAVER_WINDOW in the environment) or asks for the
// root window (-root); it owns the input, so input does not end the hack.
//
//   kaleidra-hack [-root | -window-id ID] [--seconds N] SAVER.scr

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "saver/sdl/PlaySession.h"

namespace {

bool ParseWindowId(const char* text, unsigned long& id) {
  if (!text || !*text) return false;
  char* end = nullptr;
  id = std::strtoul(text, &end, 0);  // xscreensaver writes it in hex with 0x, or decimal
  return end && *end == 0 && id != 0;
}

int Usage() {
  std::fprintf(stderr, "usage: kaleidra-hack [-root | -window-id ID] [--seconds N] SAVER.scr\n");
  return 2;
}

unsigned long TheRootWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  unsigned long root = DefaultRootWindow(display);
  XCloseDisplay(display);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  kaleidra::PlayOptions options;
  options.inputCloses = false;
  options.window.kind = kaleidra::WindowChoice::Kind::Sized;
  std::string saver;
  bool root = false, given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-root" || arg == "--root") {
      root = true;
    } else if ((arg == "-window-id" || arg == "--window-id") && i + 1 < argc) {
      if (!ParseWindowId(argv[++i], options.window.foreignId)) return Usage();
      given = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && saver.empty()) {
      saver = arg;
    } else {
      return Usage();
    }
  }
  if (saver.empty()) return Usage();
  if (!given && ParseWindowId(std::getenv("XSCREENSAVER_WINDOW"), options.window.foreignId)) given = true;
  if (!given && root) {
    options.window.foreignId = TheRootWindow();
    given = options.window.foreignId != 0;
  }
  if (given) options.window.kind = kaleidra::WindowChoice::Kind::Foreign;
  return kaleidra::PlaySaver(saver, options);
}
