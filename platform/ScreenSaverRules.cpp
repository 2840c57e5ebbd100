/*
 * Decides how a saver starts, which input ends it and whether a close may go through, leaving the
 * window work to its caller. ParseSaverCommandLine turns the raw command line into a mode and a
 * handle, while a SaverSession holds the state that later messages share. closesOn recognises
 * input that ends the saver, requestClose passes it through the password gate, and a granted close
 * changes where route sends messages.
 */
#include "platform/ScreenSaverRules.h"

#include <cctype>
#include <cstdlib>

namespace kaleidra::platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipProgramName(const char* p) {
  // Inside quotes a blank belongs to the name. Without a closing quote the rest of the line is
  // consumed, which leaves no arguments.
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
    return p;
  }
  while (*p != '\0' && !IsBlank(*p)) ++p;
  return p;
}

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// A decimal window handle: the digits that follow, none giving 0. Digits past the range of
// a handle wrap around like any unsigned count; such a number names no window.
uintptr_t ReadHandle(const char* p) {
  uintptr_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<uintptr_t>(*p - '0');
    ++p;
  }
  return value;
}

}  // namespace

SaverCommand ParseSaverCommandLine(const char* commandLine) {
  SaverCommand command;
  if (commandLine == nullptr) return command;

  const char* p = SkipProgramName(commandLine);
  while (IsBlank(*p) || *p == '-' || *p == '/') ++p;

  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 may have.
  const char mode = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (mode == '\0') return command;  // configuration without owner
  ++p;

  switch (mode) {
    case 'c':
      command.ownedDialog = true;
      // The colon must follow directly: "/c:1234" yields handle 1234, "/c 1234" no window.
      if (*p == ':') {
        command.hasWindow = true;
        command.window = ReadHandle(p + 1);
      }
      break;
    case 's':
      command.mode = SaverMode::FullScreen;
      break;
    case 'p':
    case 'l':
      command.mode = SaverMode::Preview;
      command.hasWindow = true;
      command.window = ReadHandle(SkipBlanks(p));
      break;
    case 'a':
      command.mode = SaverMode::ChangePassword;
      command.hasWindow = true;
      command.window = ReadHandle(SkipBlanks(p));
      break;
    default:
      command.mode = SaverMode::Invalid;
      break;
  }
  return command;
}

bool MovedBeyondSlack(CursorPoint from, CursorPoint to) {
  // 64-bit so that no pair of 32-bit coordinates can overflow the sum.
  const int64_t dx = static_cast<int64_t>(to.x) - from.x;
  const int64_t dy = static_cast<int64_t>(to.y) - from.y;
  // From (10, 10), a move to (12, 12) sums to 4 and is ignored; (13, 12) gives 5 and counts.
  return std::llabs(dx) + std::llabs(dy) > kMouseSlack;
}

// A preview drops the verifier, so its close is granted without a password.
SaverSession::SaverSession(bool fullScreen, PasswordVerifier* verifier)
    : fullScreen_(fullScreen), verifier_(fullScreen ? verifier : nullptr) {}

SaverRoute SaverSession::route(SaverMessage message) const {
  if (message == SaverMessage::SetText) return SaverRoute::Swallow;
  if (message == SaverMessage::SwitchCommand && fullScreen_) return SaverRoute::Swallow;
  // Once the close is granted the program gets no more timer, paint or input messages, while
  // others still reach it.
  if (closeGranted_) {
    switch (message) {
      case SaverMessage::Timer:
        return SaverRoute::Swallow;
      case SaverMessage::Paint:
      case SaverMessage::Keyboard:
      case SaverMessage::Mouse:
        return SaverRoute::ToSystem;
      default:
        break;
    }
  }
  return SaverRoute::ToProgram;
}

bool SaverSession::closesOn(const SaverInputEvent& event) {
  if (!fullScreen_ || checking_) return false;
  switch (event.kind) {
    case SaverInput::KeyDown:
    case SaverInput::SysKeyDown:
    case SaverInput::LeftButtonDown:
    case SaverInput::RightButtonDown:
    case SaverInput::MiddleButtonDown:
    case SaverInput::PowerBroadcast:
      return true;
    case SaverInput::ActivateApp:
      return !event.flag;
    case SaverInput::Power:
      return event.code == kPowerCriticalResume;
    case SaverInput::MouseMove:
      // The recorded position stays put during small moves, so slow drift adds up: steps of 2
      // pixels in one direction close the saver at the third.
      if (!MovedBeyondSlack(recorded_, event.cursor)) return false;
      recorded_ = event.cursor;
      return true;
    case SaverInput::Other:
      break;
  }
  return false;
}

bool SaverSession::requestClose(PasswordCheckHost& host) {
  if (closeGranted_) return true;
  if (verifier_ == nullptr) {
    closeGranted_ = true;
    return true;
  }
  // A request that arrives while the verifier's own dialog runs (it dispatches messages)
  // is refused; the check in progress decides.
  if (checking_) return false;

  bool answer;
  // Unsigned subtraction survives the clock's wrap: an end at 0xFFFFFFF0 and a request at 0x10 are
  // 32 ms apart, so the last answer is reused.
  if (haveCheck_ && host.nowMilliseconds() - lastCheckEnd_ < kRecheckMilliseconds) {
    answer = lastAnswer_;
  } else {
    host.removePendingTimers(2);
    checking_ = true;
    answer = verifier_->verify();
    checking_ = false;
    lastCheckEnd_ = host.nowMilliseconds();
    haveCheck_ = true;
    lastAnswer_ = answer;
    // The cursor may have moved during the check; measuring from its present place keeps a small
    // movement from asking for the password again.
    if (!answer) recorded_ = host.cursorPosition();
  }
  if (answer) closeGranted_ = true;
  return answer;
}

}  // namespace kaleidra::platform
