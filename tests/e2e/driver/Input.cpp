// Synthetic input through SendInput: relative mouse moves in small steps (moves of more
// than 6 pixels an axis are accelerated, so larger ones would not land where asked),
// button clicks at the pointer, and key presses.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Driver.h"

namespace e2e {

namespace {

constexpr int kMaxExactStep = 6;

void SendMouse(DWORD flags, LONG dx, LONG dy) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

void SendKey(WORD vk, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = (WORD)MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

struct NamedKey {
  const char* name;
  WORD vk;
};

const NamedKey kKeys[] = {
    {"ESC", VK_ESCAPE}, {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE}, {"ENTER", VK_RETURN},
    {"RETURN", VK_RETURN}, {"TAB", VK_TAB}, {"BACK", VK_BACK}, {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL}, {"CTRL", VK_CONTROL}, {"ALT", VK_MENU}, {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT}, {"UP", VK_UP}, {"DOWN", VK_DOWN}, {"HOME", VK_HOME}, {"END", VK_END},
    {"DELETE", VK_DELETE},
};

// A key name, a single letter or digit, F1..F12, or a virtual-key code; 0 when unknown.
WORD KeyCode(const std::string& name) {
  for (const NamedKey& key : kKeys)
    if (_stricmp(key.name, name.c_str()) == 0) return key.vk;
  if (name.size() == 1 && std::isalnum((unsigned char)name[0]))
    return (WORD)std::toupper((unsigned char)name[0]);
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 12) return (WORD)(VK_F1 + n - 1);
  }
  long long code;
  if (ParseNumber(name, &code) && code > 0 && code < 256) return (WORD)code;
  return 0;
}

}  // namespace

int CommandMouse(const Args& args) {
  long long dx, dy;
  if (args.positional.size() != 2 || !ParseNumber(args.positional[0], &dx) ||
      !ParseNumber(args.positional[1], &dy)) {
    std::fprintf(stderr, "e2e_driver: mouse needs DX DY\n");
    return kExitUsage;
  }
  long long step = args.Number("step", 4);
  if (step < 1 || step > kMaxExactStep) step = 4;
  DWORD delay = (DWORD)args.Number("delay", 10);
  // Until the pointer has moved once, Wine applies the first relative move to (0, 0)
  // rather than to the position GetCursorPos reports; setting that position first makes
  // every move start where the report says. Setting it warps the X pointer, whose echo
  // comes back a little later and would undo a move made at once: hence the settling.
  POINT from;
  GetCursorPos(&from);
  if (long long settle = args.Number("settle", 250)) {
    SetCursorPos(from.x, from.y);
    Sleep((DWORD)settle);
  }
  while (dx != 0 || dy != 0) {
    LONG sx = (LONG)(dx > step ? step : dx < -step ? -step : dx);
    LONG sy = (LONG)(dy > step ? step : dy < -step ? -step : dy);
    SendMouse(MOUSEEVENTF_MOVE, sx, sy);
    dx -= sx;
    dy -= sy;
    if (delay) Sleep(delay);
  }
  POINT at;
  GetCursorPos(&at);
  Json()
      .Field("from_x", (long long)from.x)
      .Field("from_y", (long long)from.y)
      .Field("x", (long long)at.x)
      .Field("y", (long long)at.y)
      .Line();
  return kExitOk;
}

int CommandClick(const Args& args) {
  bool right = !args.positional.empty() && args.positional[0] == "right";
  SendMouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN, 0, 0);
  Sleep(20);
  SendMouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP, 0, 0);
  return kExitOk;
}

int CommandKeys(const Args& args) {
  if (args.positional.empty()) {
    std::fprintf(stderr, "e2e_driver: keys needs at least one key\n");
    return kExitUsage;
  }
  std::vector<WORD> codes;
  for (const std::string& name : args.positional) {
    WORD vk = KeyCode(name);
    if (!vk) {
      std::fprintf(stderr, "e2e_driver: unknown key '%s'\n", name.c_str());
      return kExitUsage;
    }
    codes.push_back(vk);
  }
  DWORD delay = (DWORD)args.Number("delay", 20);
  for (WORD vk : codes) {
    SendKey(vk, false);
    Sleep(delay);
    SendKey(vk, true);
    Sleep(delay);
  }
  return kExitOk;
}

}  // namespace e2e
