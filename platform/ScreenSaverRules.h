#pragma once
// The decisions of the screen-saver library, apart from the windows they act on: which
// mode a command line asks for, when a mouse movement counts as input, which messages
// close a full-screen saver, and the password gate that a close request passes through on
// Windows 95 and 98. The Windows half (platform/win32/scrnsave/) translates messages into
// these calls and carries out the answers.

#include <cstdint>

namespace kaleidra::platform {

// ---------------------------------------------------------------------------------------
// Command line

enum class SaverMode {
  Configure,       // the settings dialog
  FullScreen,      // "s"
  Preview,         // "p" or "l" with the parent window
  ChangePassword,  // "a" with the parent window (Windows 95 and 98 only)
  Invalid,         // any other first character: the process ends with -1
};

struct SaverCommand {
  SaverMode mode = SaverMode::Configure;
  // Configure: true when "c:" gave an owner window (which may still not exist);
  // Preview and ChangePassword: the window handle always counts as given.
  bool hasWindow = false;
  uintptr_t window = 0;  // the decimal handle from the command line, 0 when none
  // Configure only: false for an empty argument (no owner at all), true for "c"
  // (the owner is the "c:" window if it exists, otherwise the foreground window).
  bool ownedDialog = false;
};

// Parses the whole command line as the process received it (GetCommandLineA): the
// program's own name first, quoted or not, then the arguments.
SaverCommand ParseSaverCommandLine(const char* commandLine);

// ---------------------------------------------------------------------------------------
// Input rules of the full-screen saver

struct CursorPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A movement counts as input when the cursor lies more than this many pixels, in
// |dx| + |dy|, from the position recorded last.
constexpr int32_t kMouseSlack = 4;

bool MovedBeyondSlack(CursorPoint from, CursorPoint to);

// The messages the default handling of a full-screen saver looks at, as plain kinds.
enum class SaverInput {
  KeyDown,
  SysKeyDown,
  LeftButtonDown,
  RightButtonDown,
  MiddleButtonDown,
  PowerBroadcast,
  ActivateApp,  // `flag`: true when the application is activated
  Power,        // `code`: the WM_POWER code; 3 is the critical resume
  MouseMove,    // `cursor`: the cursor position in screen coordinates
  Other,
};

struct SaverInputEvent {
  SaverInput kind = SaverInput::Other;
  bool flag = false;
  int32_t code = 0;
  CursorPoint cursor;
};

constexpr int32_t kPowerCriticalResume = 3;

// What happens to a message before the program's window procedure sees it.
enum class SaverRoute {
  ToProgram,      // on to the program's window procedure
  Swallow,        // answered 0 here
  ToSystem,       // straight to the system's default window procedure
};

enum class SaverMessage {
  Timer,
  Paint,
  Keyboard,      // WM_KEYFIRST..WM_KEYLAST
  Mouse,         // WM_MOUSEFIRST..WM_MOUSELAST
  SetText,
  SwitchCommand, // WM_SYSCOMMAND with SC_NEXTWINDOW, SC_PREVWINDOW or SC_SCREENSAVE
  Other,
};

// Checks the saver password; true when the user may leave (VerifyScreenSavePwd).
class PasswordVerifier {
 public:
  virtual ~PasswordVerifier() = default;
  virtual bool verify() = 0;
};

// The side effects of a password check that belong to the window: the time, removing up
// to two pending timer messages before the check, and the cursor position recorded after
// a refusal.
class PasswordCheckHost {
 public:
  virtual ~PasswordCheckHost() = default;
  virtual uint32_t nowMilliseconds() = 0;
  virtual void removePendingTimers(int atMost) = 0;
  virtual CursorPoint cursorPosition() = 0;
};

// A close request within this time of the end of a check gets that check's answer.
constexpr uint32_t kRecheckMilliseconds = 200;

// The state of one saver window of the library: full screen or preview, the recorded
// cursor position, the password gate and whether the close has been granted.
class SaverSession {
 public:
  // `verifier` is the loaded password check, or none (no password, or not Windows 95/98).
  SaverSession(bool fullScreen, PasswordVerifier* verifier);

  bool fullScreen() const { return fullScreen_; }
  bool passwordLoaded() const { return verifier_ != nullptr; }

  // WM_CREATE of the full-screen window: the start position.
  void start(CursorPoint cursor) { recorded_ = cursor; }
  CursorPoint recordedPosition() const { return recorded_; }

  // The library's pre-handling: where a message goes before the program's procedure.
  SaverRoute route(SaverMessage message) const;

  // The default handling: true when `event` closes the saver (post WM_CLOSE). Renews the
  // recorded position at each movement beyond the slack. Never in the preview, and not
  // while a password check runs.
  bool closesOn(const SaverInputEvent& event);

  // A WM_CLOSE: true when the window may close (then the close is granted for good).
  bool requestClose(PasswordCheckHost& host);

  bool closeGranted() const { return closeGranted_; }
  bool checking() const { return checking_; }

 private:
  bool fullScreen_;
  PasswordVerifier* verifier_;
  CursorPoint recorded_;
  bool closeGranted_ = false;
  bool checking_ = false;
  bool haveCheck_ = false;
  bool lastAnswer_ = false;
  uint32_t lastCheckEnd_ = 0;
};

}  // namespace kaleidra::platform
