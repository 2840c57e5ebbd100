// The screen-saver library's decisions: the command-line modes, the mouse slack, the
// messages that close a full-screen saver, the routing before the program's window
// procedure, and the password gate with a stand-in verifier.

#include "platform/ScreenSaverRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kaleidra::platform {
namespace {

// ------------------------------------------------------------------------ command line

struct ModeCase {
  const char* commandLine;
  SaverMode mode;
  // This tells a mode that carries a window from one that does not, whatever the handle's value.
  // "/p" without a number has a window of 0, while "/c" has none at all.
  bool hasWindow;
  uintptr_t window;
  // It separates the two ways into the dialog: true for an explicit "/c", false when nothing but
  // blanks, "-" and "/" follows the program's name.
  bool ownedDialog;
};

// The modes are compared by name so that a failed row prints words instead of enumerator values.
const char* ModeName(SaverMode mode) {
  switch (mode) {
    case SaverMode::Configure: return "Configure";
    case SaverMode::FullScreen: return "FullScreen";
    case SaverMode::Preview: return "Preview";
    case SaverMode::ChangePassword: return "ChangePassword";
    case SaverMode::Invalid: return "Invalid";
  }
  return "?";
}

TEST(SaverCommandLine, ModesOfTheTable) {
  // Only the first letter of the switch counts, so "/screen" is full screen. The configuration
  // handle has to follow a colon directly, which is why "/c 123" has none, while preview takes its
  // digits with or without blanks and stops at the first other character. A quoted program name
  // ends at its closing quote, so a switch may follow without a blank, but a quote before the
  // switch itself makes it invalid.
  const ModeCase cases[] = {
      // Nothing after the program's name: the dialog without owner.
      {"saver.scr", SaverMode::Configure, false, 0, false},
      {"saver.scr   ", SaverMode::Configure, false, 0, false},
      {"\"C:\\Program Files\\My Saver.scr\"", SaverMode::Configure, false, 0, false},
      {"saver.scr - / -", SaverMode::Configure, false, 0, false},
      // The program's name is skipped whole, whatever it holds.
      {"\"C:\\a /s dir\\saver.scr\"", SaverMode::Configure, false, 0, false},
      {"C:\\dir\\p.scr", SaverMode::Configure, false, 0, false},
      {"\"C:\\x\\cfg.scr\"/s", SaverMode::FullScreen, false, 0, false},
      // Full screen, in either case, behind any run of blanks, "-" and "/".
      {"saver.scr /s", SaverMode::FullScreen, false, 0, false},
      {"saver.scr -s", SaverMode::FullScreen, false, 0, false},
      {"saver.scr /S", SaverMode::FullScreen, false, 0, false},
      {"saver.scr s", SaverMode::FullScreen, false, 0, false},
      {"saver.scr \t -/-/ S", SaverMode::FullScreen, false, 0, false},
      {"\"C:\\Program Files\\My Saver.scr\" /s", SaverMode::FullScreen, false, 0, false},
      {"saver.scr /screen", SaverMode::FullScreen, false, 0, false},
      // Configuration with and without an owner handle.
      {"saver.scr /c", SaverMode::Configure, false, 0, true},
      {"saver.scr /C", SaverMode::Configure, false, 0, true},
      {"saver.scr /c:123", SaverMode::Configure, true, 123, true},
      {"saver.scr -C:4567", SaverMode::Configure, true, 4567, true},
      {"saver.scr /c 123", SaverMode::Configure, false, 0, true},
      {"saver.scr /c:", SaverMode::Configure, true, 0, true},
      // Preview and its spelling "l": a handle after any blanks.
      {"saver.scr /p 456", SaverMode::Preview, true, 456, false},
      {"saver.scr /P    456", SaverMode::Preview, true, 456, false},
      {"saver.scr /p456", SaverMode::Preview, true, 456, false},
      {"saver.scr -l 789", SaverMode::Preview, true, 789, false},
      {"\"C:\\a b\\s.scr\" /p 12 extra", SaverMode::Preview, true, 12, false},
      {"saver.scr /p", SaverMode::Preview, true, 0, false},
      {"saver.scr /p x", SaverMode::Preview, true, 0, false},
      // Password change.
      {"saver.scr /a 33", SaverMode::ChangePassword, true, 33, false},
      {"saver.scr /A", SaverMode::ChangePassword, true, 0, false},
      // Anything else.
      {"saver.scr /x", SaverMode::Invalid, false, 0, false},
      {"saver.scr x", SaverMode::Invalid, false, 0, false},
      {"saver.scr /1", SaverMode::Invalid, false, 0, false},
      {"saver.scr /?", SaverMode::Invalid, false, 0, false},
      {"saver.scr \"/s\"", SaverMode::Invalid, false, 0, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const SaverCommand command = ParseSaverCommandLine(c.commandLine);
    EXPECT_STREQ(ModeName(command.mode), ModeName(c.mode));
    EXPECT_EQ(command.hasWindow, c.hasWindow);
    EXPECT_EQ(command.window, c.window);
    EXPECT_EQ(command.ownedDialog, c.ownedDialog);
  }
}

TEST(SaverCommandLine, NoCommandLineIsTheDialogWithoutOwner) {
  // A null command line is accepted and gives the same result as a line holding only the program's
  // name.
  const SaverCommand command = ParseSaverCommandLine(nullptr);
  EXPECT_EQ(command.mode, SaverMode::Configure);
  EXPECT_FALSE(command.ownedDialog);
}

// ------------------------------------------------------------------------- mouse slack

TEST(SaverInputRules, MouseSlackIsFourPixelsInAll) {
  // The horizontal and vertical distances are added and the sum must exceed 4. From (100,100), a
  // move to (102,98) is 2 + 2 = 4 and stays within, a move to (103,102) is 3 + 2 = 5 and goes
  // beyond.
  struct Move {
    CursorPoint from, to;
    bool beyond;
  };
  // In the extreme rows the difference is 4294967295. In 32 bits it would wrap to -1, and the two
  // axes together would look like a move of 2 pixels.
  const Move moves[] = {
      {{100, 100}, {100, 100}, false}, {{100, 100}, {104, 100}, false},
      {{100, 100}, {96, 100}, false},  {{100, 100}, {100, 104}, false},
      {{100, 100}, {102, 98}, false},  {{100, 100}, {97, 101}, false},
      {{100, 100}, {105, 100}, true},  {{100, 100}, {100, 95}, true},
      {{100, 100}, {103, 102}, true},  {{100, 100}, {97, 98}, true},
      {{0, 0}, {-3, -2}, true},        {{0, 0}, {-2, -2}, false},
      // Coordinates far apart must not overflow into "no movement".
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, true},
      {{INT32_MAX, 0}, {INT32_MIN, 0}, true},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(testing::Message() << "(" << m.from.x << "," << m.from.y << ") -> (" << m.to.x
                                    << "," << m.to.y << ")");
    EXPECT_EQ(MovedBeyondSlack(m.from, m.to), m.beyond);
  }
}

SaverInputEvent MouseAt(int32_t x, int32_t y) {
  SaverInputEvent event;
  event.kind = SaverInput::MouseMove;
  event.cursor = CursorPoint{x, y};
  return event;
}

TEST(SaverInputRules, FourPixelsKeepTheSaverFiveCloseItAndRenewThePosition) {
  // The first argument selects full screen, and the null verifier means there is no password to
  // ask for.
  SaverSession session(true, nullptr);
  session.start(CursorPoint{200, 300});

  // Small moves never renew the recorded position: they add up against the start.
  EXPECT_FALSE(session.closesOn(MouseAt(202, 302)));
  EXPECT_FALSE(session.closesOn(MouseAt(204, 300)));
  EXPECT_EQ(session.recordedPosition().x, 200);
  EXPECT_EQ(session.recordedPosition().y, 300);
  // From the start at (200,300) this is 3 + 2 = 5. Measured from the previous event at (204,300)
  // it would be only 3, so the result depends on the reference having stayed put.
  EXPECT_TRUE(session.closesOn(MouseAt(203, 302)));

  // The move that counted is the new reference.
  EXPECT_EQ(session.recordedPosition().x, 203);
  EXPECT_EQ(session.recordedPosition().y, 302);
  // The distance is now taken from (203,302): 2 + 2 = 4 stays within, and one more pixel down
  // makes 5 and closes. The same position once more is a distance of 0 from the reference just
  // renewed.
  EXPECT_FALSE(session.closesOn(MouseAt(205, 304)));
  EXPECT_TRUE(session.closesOn(MouseAt(205, 305)));
  EXPECT_FALSE(session.closesOn(MouseAt(205, 305)));
}

// The flag matters for ActivateApp, where true means activated, and the code for Power. The other
// kinds in these tests leave both at their defaults.
SaverInputEvent Input(SaverInput kind, bool flag = false, int32_t code = 0) {
  SaverInputEvent event;
  event.kind = kind;
  event.flag = flag;
  event.code = code;
  return event;
}

TEST(SaverInputRules, WhatClosesTheFullScreenSaverAndNeverThePreview) {
  struct Case {
    const char* name;
    SaverInputEvent event;
    bool closes;
  };
  // Two kinds depend on their contents: ActivateApp closes only when the flag is false, and Power
  // only with the critical resume code. The mouse rows are measured from (10,10), so the far one
  // is 80 pixels away and the near one is 1.
  const Case cases[] = {
      {"key down", Input(SaverInput::KeyDown), true},
      {"system key down", Input(SaverInput::SysKeyDown), true},
      {"left button", Input(SaverInput::LeftButtonDown), true},
      {"right button", Input(SaverInput::RightButtonDown), true},
      {"middle button", Input(SaverInput::MiddleButtonDown), true},
      {"power broadcast", Input(SaverInput::PowerBroadcast), true},
      {"application deactivated", Input(SaverInput::ActivateApp, false), true},
      {"application activated", Input(SaverInput::ActivateApp, true), false},
      {"critical resume", Input(SaverInput::Power, false, kPowerCriticalResume), true},
      {"other power code", Input(SaverInput::Power, false, 1), false},
      {"mouse move far", MouseAt(50, 50), true},
      {"mouse move near", MouseAt(10, 11), false},
      {"anything else", Input(SaverInput::Other), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each row keeps a mouse move that closes from shifting the reference for
    // the rows after it.
    SaverSession full(true, nullptr);
    full.start(CursorPoint{10, 10});
    EXPECT_EQ(full.closesOn(c.event), c.closes);

    SaverSession preview(false, nullptr);
    preview.start(CursorPoint{10, 10});
    EXPECT_FALSE(preview.closesOn(c.event));
  }
}

// ---------------------------------------------------------------------------- routing

TEST(SaverRouting, BeforeAndAfterTheCloseIsGranted) {
  struct Case {
    SaverMessage message;
    SaverRoute fullBefore, fullAfter, preview;
  };
  // Once the close is granted, timer messages are swallowed, and painting, keyboard and mouse go
  // to the system instead of the program. SetText is swallowed in every state, while SwitchCommand
  // still reaches the program in the preview.
  const Case cases[] = {
      {SaverMessage::Timer, SaverRoute::ToProgram, SaverRoute::Swallow, SaverRoute::ToProgram},
      {SaverMessage::Paint, SaverRoute::ToProgram, SaverRoute::ToSystem, SaverRoute::ToProgram},
      {SaverMessage::Keyboard, SaverRoute::ToProgram, SaverRoute::ToSystem, SaverRoute::ToProgram},
      {SaverMessage::Mouse, SaverRoute::ToProgram, SaverRoute::ToSystem, SaverRoute::ToProgram},
      {SaverMessage::SetText, SaverRoute::Swallow, SaverRoute::Swallow, SaverRoute::Swallow},
      {SaverMessage::SwitchCommand, SaverRoute::Swallow, SaverRoute::Swallow,
       SaverRoute::ToProgram},
      {SaverMessage::Other, SaverRoute::ToProgram, SaverRoute::ToProgram, SaverRoute::ToProgram},
  };
  // A close without a verifier is granted without a check, so the values returned here have no
  // influence on the routes.
  struct NoHost : PasswordCheckHost {
    uint32_t nowMilliseconds() override { return 0; }
    void removePendingTimers(int) override {}
    CursorPoint cursorPosition() override { return {}; }
  } host;

  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.message));
    SaverSession full(true, nullptr);
    EXPECT_EQ(full.route(c.message), c.fullBefore);
    // The second column holds only after a granted close, so a refusal ends the test here instead
    // of producing misleading route failures.
    ASSERT_TRUE(full.requestClose(host));
    EXPECT_TRUE(full.closeGranted());
    EXPECT_EQ(full.route(c.message), c.fullAfter);

    SaverSession preview(false, nullptr);
    EXPECT_EQ(preview.route(c.message), c.preview);
  }
}

// ----------------------------------------------------------------------- password gate

class ScriptedVerifier : public PasswordVerifier {
 public:
  // at() throws when more checks are made than answers were given, so a surplus check fails the
  // test instead of reading past the end.
  std::vector<bool> answers;  // one per check, in order
  int checks = 0;
  // It runs before the answer is returned, so whatever it calls on the session happens while the
  // check is still in progress.
  std::function<void()> duringCheck;
  bool verify() override {
    if (duringCheck) duringCheck();
    return answers.at(checks++);
  }
};

class ClockHost : public PasswordCheckHost {
 public:
  uint32_t now = 1000;
  // removePendingTimers() adds this to the clock. By the time the verifier has answered, the clock
  // already stands at the end of the check.
  uint32_t checkDuration = 0;  // added by each check (the user typing)
  int timersRemoved = 0;
  int removals = 0;
  CursorPoint cursor{0, 0};
  uint32_t nowMilliseconds() override { return now; }
  // The requested limits are summed, not the timers actually removed. Together with the number of
  // calls this shows whether and how the session cleared timers.
  void removePendingTimers(int atMost) override {
    timersRemoved += atMost;
    ++removals;
    now += checkDuration;  // the check starts right after this
  }
  CursorPoint cursorPosition() override { return cursor; }
};

TEST(SaverPassword, WithoutVerifierEveryCloseIsGranted) {
  ClockHost host;
  SaverSession session(true, nullptr);
  EXPECT_FALSE(session.passwordLoaded());
  EXPECT_TRUE(session.requestClose(host));
  EXPECT_TRUE(session.closeGranted());
  // With nothing to verify, the session does not even clear pending timers.
  EXPECT_EQ(host.removals, 0);
}

TEST(SaverPassword, ThePreviewNeverAsks) {
  ClockHost host;
  ScriptedVerifier verifier;
  // The verifier has no answers, so a single check would throw. The preview also reports no
  // password loaded although a verifier was passed in.
  SaverSession session(false, &verifier);
  EXPECT_FALSE(session.passwordLoaded());
  EXPECT_TRUE(session.requestClose(host));
  EXPECT_EQ(verifier.checks, 0);
}

TEST(SaverPassword, RefusalKeepsTheSaverAndRecordsTheCursor) {
  ClockHost host;
  ScriptedVerifier verifier;
  verifier.answers = {false, true};
  SaverSession session(true, &verifier);
  session.start(CursorPoint{10, 10});
  // This is far from the start at (10,10), so the later mouse checks can tell whether the
  // reference was moved to the cursor after the refusal.
  host.cursor = CursorPoint{640, 480};
  host.checkDuration = 3000;

  EXPECT_FALSE(session.requestClose(host));
  EXPECT_EQ(verifier.checks, 1);
  EXPECT_EQ(host.timersRemoved, 2);
  EXPECT_FALSE(session.closeGranted());
  EXPECT_EQ(session.route(SaverMessage::Timer), SaverRoute::ToProgram);
  // The cursor where the user left it after the check is the new reference.
  EXPECT_EQ(session.recordedPosition().x, 640);
  // Measured from (640,480) this is 2 + 2 = 4 and is ignored. The move to (645,480) is 5 and
  // closes.
  EXPECT_FALSE(session.closesOn(MouseAt(642, 482)));
  EXPECT_TRUE(session.closesOn(MouseAt(645, 480)));

  // Half a second is past the 200 milliseconds in which a refusal is repeated, so the second
  // request reaches the verifier and gets its second answer.
  host.now += 500;
  EXPECT_TRUE(session.requestClose(host));
  EXPECT_EQ(verifier.checks, 2);
  EXPECT_TRUE(session.closeGranted());
  EXPECT_EQ(session.route(SaverMessage::Timer), SaverRoute::Swallow);
}

TEST(SaverPassword, ARequestWithin200MillisecondsGetsTheLastAnswer) {
  struct Case {
    bool firstAnswer;
    uint32_t later;
    bool checksAgain;
  };
  const Case cases[] = {
      {false, 0, false},   {false, 199, false}, {false, 200, true},
      {false, 5000, true}, {true, 0, false},    {true, 199, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstAnswer << " then +" << c.later << " ms");
    ClockHost host;
    // The clock goes from 1000 to 3500 during the check. A request at 3699 gets the old answer and
    // one at 3700 starts a new check. Counted from the start of the check, the time would already
    // have run out in every row.
    host.checkDuration = 2500;  // the 200 ms count from the end of the check
    ScriptedVerifier verifier;
    // The second answer is the opposite of the first, so a repeated answer can be told from a new
    // one by its value as well as by the number of checks.
    verifier.answers = {c.firstAnswer, !c.firstAnswer};
    SaverSession session(true, &verifier);

    EXPECT_EQ(session.requestClose(host), c.firstAnswer);
    host.now += c.later;
    const bool second = session.requestClose(host);
    if (c.firstAnswer) {
      // Granted for good: no further check.
      EXPECT_TRUE(second);
      EXPECT_EQ(verifier.checks, 1);
    } else {
      EXPECT_EQ(verifier.checks, c.checksAgain ? 2 : 1);
      // A refusal repeated within the time is false again, and a new check returns the second
      // scripted answer, which is true.
      EXPECT_EQ(second, c.checksAgain ? !c.firstAnswer : c.firstAnswer);
    }
  }
}

TEST(SaverPassword, InputRulesRestWhileTheCheckRuns) {
  ClockHost host;
  ScriptedVerifier verifier;
  verifier.answers = {false};
  SaverSession session(true, &verifier);
  session.start(CursorPoint{0, 0});

  // Both start as true, so the expectations below also fail if the hook never runs.
  bool closedDuringCheck = true;
  bool nestedClose = true;
  verifier.duringCheck = [&] {
    EXPECT_TRUE(session.checking());
    closedDuringCheck = session.closesOn(Input(SaverInput::KeyDown)) ||
                        session.closesOn(MouseAt(500, 500));
    // A close requested during the check is refused at once. It must not call the verifier again,
    // because that would run this hook once more inside itself.
    nestedClose = session.requestClose(host);
  };
  EXPECT_FALSE(session.requestClose(host));
  EXPECT_FALSE(closedDuringCheck);
  EXPECT_FALSE(nestedClose);
  EXPECT_EQ(verifier.checks, 1);
  EXPECT_FALSE(session.checking());
  // The same key press that was ignored during the check closes the saver once the check has
  // ended, so a refusal does not leave the input rules switched off.
  EXPECT_TRUE(session.closesOn(Input(SaverInput::KeyDown)));
}

}  // namespace
}  // namespace kaleidra::platform
