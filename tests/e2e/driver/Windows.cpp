// Looking at windows, message boxes and dialogs of other processes, and acting on their
// controls. Texts of child controls are read with WM_GETTEXT, which reaches across
// processes (GetWindowText of another process's edit control would not).

#include "Driver.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

namespace e2e {

namespace {

// Looks up other processes' windows, prints what it finds as JSON lines on stdout and changes or
// clicks their controls through window messages. The waiting commands hand WaitFor a lambda that
// enumerates the windows afresh at each call and yields a handle or null. Messages that need an
// answer are sent with a time limit, while clicks and notifications are posted, so a hung or modal
// target does not hold up the driver. A handle printed by one command is what --hwnd of a later
// one takes. Results go to stdout, complaints to stderr, and the return value is the exit code.
constexpr DWORD kDefaultTimeoutMs = 10000;
constexpr UINT kMessageTimeoutMs = 2000;
constexpr int kMessageBoxTextId = 0xFFFF;  // the static control holding a message box's text

// Asks for the length first, then for the text. If either send fails or times out, it falls back
// to WindowText.
std::string ControlText(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &length))
    return WindowText(control);
  // WM_GETTEXT counts the terminator in its buffer size but not in its result: for "start" the
  // length is 5, the buffer 6 and the copied count 5. Resizing to the copied count drops the
  // terminator, and also the slack if the text got shorter between the two sends.
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXT, length + 1, (LPARAM)&text[0],
                           SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied))
    return WindowText(control);
  text.resize(copied);
  return text;
}

// A failed or timed-out send yields 0, which callers cannot tell from a real answer of 0. Pass
// only plain numbers in lparam: the system does not carry pointers across processes for control
// messages such as TBM_ and UDM_.
LRESULT SendQuick(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                      &result);
  return (LRESULT)result;
}

// An option that is absent does not restrict the match, so with no options every window matches.
// Class and title must be equal to the letter, case included, unlike button labels.
bool Matches(HWND window, const Args& args) {
  if (args.Has("class") && ClassName(window) != args.Get("class")) return false;
  if (args.Has("title") && WindowText(window) != args.Get("title")) return false;
  if (args.Has("visible") && !IsWindowVisible(window)) return false;
  return true;
}

// A button's text without the '&' that marks its access key.
std::string ButtonLabel(HWND button) {
  // "&Tick me" becomes "Tick me". Both characters of a doubled "&&" go as well, so a wanted label
  // must contain no '&' to match.
  std::string label;
  for (char c : ControlText(button))
    if (c != '&') label += c;
  return label;
}

bool SameLabel(const std::string& a, const std::string& b) {
  return a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// Window class names ignore case, hence _stricmp. Check boxes, radio buttons and group boxes are
// of this class too.
bool IsButton(HWND window) { return _stricmp(ClassName(window).c_str(), "Button") == 0; }

// "#32770" is the class of ordinary dialogs as well, so the class alone proves nothing; the static
// control with the message text's id makes the difference.
bool IsMessageBox(HWND window) {
  if (ClassName(window) != "#32770" || !IsWindowVisible(window)) return false;
  HWND text = GetDlgItem(window, kMessageBoxTextId);
  return text && _stricmp(ClassName(text).c_str(), "Static") == 0;
}

// Null stands for a missing, zero or stale handle, already reported here, and callers turn it into
// kExitNotFound. A value that is not a number never gets that far, since Args::Number ends the
// process.
HWND HandleOption(const Args& args) {
  long long value = args.Number("hwnd", 0);
  HWND window = (HWND)(INT_PTR)value;
  if (!value || !IsWindow(window)) {
    std::fprintf(stderr, "e2e_driver: --hwnd %s is no window\n", args.Get("hwnd").c_str());
    return nullptr;
  }
  return window;
}

// The control of `dialog` named by --id, or the button named by --text.
HWND FindControl(HWND dialog, const Args& args) {
  // --id wins when both options are given, and it accepts a control of any class. It looks only at
  // direct children, whereas the search by text also covers nested ones and takes the first match.
  if (args.Has("id")) return GetDlgItem(dialog, (int)args.Number("id", 0));
  if (args.Has("text")) {
    std::string wanted = args.Get("text");
    for (HWND child : ChildWindows(dialog))
      if (IsButton(child) && SameLabel(ButtonLabel(child), wanted)) return child;
  }
  return nullptr;
}

// Clicks a button the way the dialog manager reports one: WM_COMMAND with BN_CLICKED,
// posted so that a handler which opens a modal window does not block the driver.
void Click(HWND dialog, HWND button) {
  // Only the notification is posted and the button itself is left alone, so a check box keeps its
  // state; CommandSet is the way to change that.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), (LPARAM)button);
}

std::string DescribeControls(HWND dialog) {
  std::string list = "[";
  for (HWND child : ChildWindows(dialog)) {
    std::string cls = ClassName(child);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    RECT rect;
    GetWindowRect(child, &rect);
    // Passing two points converts both corners of the rectangle from screen to client coordinates.
    // With the dialog's client area starting at (100, 80), a corner at (110, 110) becomes (10,
    // 30).
    MapWindowPoints(HWND_DESKTOP, dialog, (POINT*)&rect, 2);
    Json control;
    control.Field("hwnd", (long long)(INT_PTR)child)
        .Field("id", GetDlgCtrlID(child))
        .Field("class", cls)
        .Field("text", ControlText(child))
        .Field("style", (long long)(DWORD)style)
        .Rect("rect", rect)
        .Field("visible", IsWindowVisible(child) != FALSE)
        .Field("enabled", IsWindowEnabled(child) != FALSE);
    if (_stricmp(cls.c_str(), "Button") == 0) {
      // The button type is a number in the low style bits, not a set of flags, so it is masked out
      // and compared whole. Push buttons and group boxes get no "checked" field.
      DWORD type = style & BS_TYPEMASK;
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
          type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE)
        control.Field("checked", (int)SendQuick(child, BM_GETCHECK, 0, 0));
    } else if (_stricmp(cls.c_str(), "ComboBox") == 0) {
      control.Field("selected", (int)SendQuick(child, CB_GETCURSEL, 0, 0));
      control.Field("count", (int)SendQuick(child, CB_GETCOUNT, 0, 0));
    } else if (_stricmp(cls.c_str(), TRACKBAR_CLASSA) == 0) {
      control.Field("pos", (int)SendQuick(child, TBM_GETPOS, 0, 0));
    } else if (_stricmp(cls.c_str(), UPDOWN_CLASSA) == 0) {
      // The position is in the low word and an error flag in the high one. The cast to short
      // restores the sign: 0xFFFB is read as -5.
      control.Field("pos", (int)(short)LOWORD(SendQuick(child, UDM_GETPOS, 0, 0)));
    }
    if (list.size() > 1) list += ",";
    list += control.Text();
  }
  return list + "]";
}

}  // namespace

// For a window of another process this reads the stored caption without sending a message, so a
// hung owner does not block it. Text is cut at 1023 characters, and a failed call gives an empty
// string.
std::string WindowText(HWND window) {
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ClassName(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Returns the object unprinted so that callers can append fields before calling Line.
Json DescribeWindow(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  Json json;
  // Styles pass through DWORD before widening because WS_POPUP is the top bit: 0x80000000 prints
  // as 2147483648, not as a negative number.
  json.Field("hwnd", (long long)(INT_PTR)window)
      .Field("class", ClassName(window))
      .Field("title", WindowText(window))
      .Rect("rect", rect)
      .Field("style", (long long)(DWORD)GetWindowLongA(window, GWL_STYLE))
      .Field("exstyle", (long long)(DWORD)GetWindowLongA(window, GWL_EXSTYLE))
      .Field("visible", IsWindowVisible(window) != FALSE)
      .Field("id", (long long)GetWindowLongPtrA(window, GWLP_ID))
      .Field("owner", (long long)(INT_PTR)GetWindow(window, GW_OWNER))
      .Field("pid", (long long)pid);
  return json;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// The list is a snapshot: a window in it may be gone by the time a caller uses its handle.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectWindow, (LPARAM)&windows);
  return windows;
}

// EnumChildWindows also descends into children of children, so the result is not limited to direct
// ones.
std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, CollectWindow, (LPARAM)&children);
  return children;
}

// Finding nothing is still a success here, just with no output.
int CommandWindows(const Args& args) {
  for (HWND window : TopLevelWindows())
    if (Matches(window, args)) DescribeWindow(window).Line();
  return kExitOk;
}

int CommandWaitWindow(const Args& args) {
  DWORD timeout = (DWORD)args.Number("timeout", kDefaultTimeoutMs);
  auto find = [&]() -> HWND {
    for (HWND window : TopLevelWindows())
      if (Matches(window, args)) return window;
    return nullptr;
  };
  // The test is turned round: the value 1 is a mere non-null marker that ends the wait and is
  // never used as a handle. If no window matches at the start, the wait is already satisfied.
  if (args.Has("gone")) {
    // Waits until no matching window is left; reports the last one seen on timeout.
    HWND left = WaitFor(timeout, [&]() -> HWND { return find() ? nullptr : (HWND)1; });
    if (left) return kExitOk;
    if (HWND window = find()) DescribeWindow(window).Line();
    return kExitNotFound;
  }
  HWND window = WaitFor(timeout, find);
  if (!window) return kExitNotFound;
  DescribeWindow(window).Line();
  return kExitOk;
}

int CommandMessageBox(const Args& args) {
  DWORD timeout = (DWORD)args.Number("timeout", kDefaultTimeoutMs);
  HWND box = WaitFor(timeout, [&]() -> HWND {
    for (HWND window : TopLevelWindows())
      if (IsMessageBox(window) && Matches(window, args)) return window;
    return nullptr;
  });
  if (!box) {
    std::fprintf(stderr, "e2e_driver: no message box within %lu ms\n", (unsigned long)timeout);
    return kExitNotFound;
  }
  std::string buttons = "[";
  HWND pressed = nullptr;
  std::string wanted = args.Get("press");
  long long wantedId = 0;
  // A --press value that parses as a number is compared with control ids, so "2" means IDCANCEL,
  // and anything else is compared with labels.
  bool byId = ParseNumber(wanted, &wantedId);
  for (HWND child : ChildWindows(box)) {
    if (!IsButton(child) || !IsWindowVisible(child)) continue;
    std::string label = ButtonLabel(child);
    int id = GetDlgCtrlID(child);
    if (buttons.size() > 1) buttons += ",";
    buttons += Json().Field("id", id).Field("text", label).Text();
    // The first match is kept, but the loop runs on so that the output lists the remaining visible
    // buttons too.
    if (!wanted.empty() && !pressed && (byId ? id == wantedId : SameLabel(label, wanted)))
      pressed = child;
  }
  buttons += "]";
  Json json = DescribeWindow(box);
  json.Field("caption", WindowText(box))
      .Field("text", ControlText(GetDlgItem(box, kMessageBoxTextId)))
      .Raw("buttons", buttons);
  if (pressed)
    json.Field("pressed", GetDlgCtrlID(pressed));
  else
    json.Null("pressed");
  // Printed before the click, because the click closes the box and its texts go with it. It also
  // comes before the check for a missing button, so the caller still sees which ones exist.
  json.Line();
  if (!wanted.empty() && !pressed) {
    std::fprintf(stderr, "e2e_driver: the message box has no button '%s'\n", wanted.c_str());
    return kExitNotFound;
  }
  if (pressed) Click(box, pressed);
  return kExitOk;
}

int CommandDialog(const Args& args) {
  HWND dialog = nullptr;
  if (args.Has("hwnd")) {
    dialog = HandleOption(args);
    if (!dialog) return kExitNotFound;
  } else {
    DWORD timeout = (DWORD)args.Number("timeout", kDefaultTimeoutMs);
    // A copy, since the default class must be added without touching the caller's options. An
    // explicit --class replaces the default and admits windows of other classes.
    Args filter = args;
    if (!filter.Has("class")) filter.options.emplace_back("class", "#32770");
    dialog = WaitFor(timeout, [&]() -> HWND {
      for (HWND window : TopLevelWindows())
        if (IsWindowVisible(window) && Matches(window, filter)) return window;
      return nullptr;
    });
    if (!dialog) {
      std::fprintf(stderr, "e2e_driver: no dialog within %lu ms\n", (unsigned long)timeout);
      return kExitNotFound;
    }
  }
  DescribeWindow(dialog).Raw("controls", DescribeControls(dialog)).Line();
  return kExitOk;
}

int CommandSet(const Args& args) {
  HWND dialog = HandleOption(args);
  if (!dialog) return kExitNotFound;
  HWND control = FindControl(dialog, args);
  if (!control || !args.Has("value")) {
    std::fprintf(stderr, "e2e_driver: set needs an existing --id and a --value\n");
    // A missing control takes precedence over a missing value in the exit code.
    return control ? kExitUsage : kExitNotFound;
  }
  std::string value = args.Get("value");
  long long number = 0;
  bool numeric = ParseNumber(value, &number);
  std::string cls = ClassName(control);
  int id = GetDlgCtrlID(control);
  // Numbers set a state: check mark, selected index or position. A value that is no number falls
  // through to the last branch and sets the control's text, even for a button or combo box.
  if (_stricmp(cls.c_str(), "Button") == 0 && numeric) {
    SendQuick(control, BM_SETCHECK, (WPARAM)number, 0);
  } else if (_stricmp(cls.c_str(), "ComboBox") == 0 && numeric) {
    SendQuick(control, CB_SETCURSEL, (WPARAM)number, 0);
    // CB_SETCURSEL does not raise CBN_SELCHANGE by itself, so the dialog would not learn of the
    // new selection without this post.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)control);
  } else if (_stricmp(cls.c_str(), TRACKBAR_CLASSA) == 0 && numeric) {
    SendQuick(control, TBM_SETPOS, TRUE, (LPARAM)number);
  } else if (_stricmp(cls.c_str(), UPDOWN_CLASSA) == 0 && numeric) {
    // The position is a signed 16-bit number in the low word, so it has to lie between -32768 and
    // 32767.
    SendQuick(control, UDM_SETPOS, 0, MAKELONG((short)number, 0));
  } else {
    // Edits and everything else with a text: the text, and the change notification
    // that typing would send.
    DWORD_PTR ignored;
    SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)value.c_str(), SMTO_ABORTIFHUNG,
                        kMessageTimeoutMs, &ignored);
    if (_stricmp(cls.c_str(), "Edit") == 0)
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), (LPARAM)control);
  }
  Json().Field("hwnd", (long long)(INT_PTR)control).Field("id", id).Field("class", cls)
      .Field("text", ControlText(control)).Line();
  return kExitOk;
}

// Success means that the click was queued, not that the dialog has handled it.
int CommandPress(const Args& args) {
  HWND dialog = HandleOption(args);
  if (!dialog) return kExitNotFound;
  HWND button = FindControl(dialog, args);
  if (!button) {
    std::fprintf(stderr, "e2e_driver: no such button in the dialog\n");
    return kExitNotFound;
  }
  Click(dialog, button);
  Json().Field("pressed", GetDlgCtrlID(button)).Field("text", ButtonLabel(button)).Line();
  return kExitOk;
}

int CommandPost(const Args& args) {
  HWND window = HandleOption(args);
  if (!window) return kExitNotFound;
  // Options left out count as 0. Hexadecimal works too: --msg 0x10 posts message 16, WM_CLOSE.
  UINT message = (UINT)args.Number("msg", 0);
  if (!PostMessageA(window, message, (WPARAM)args.Number("wparam", 0),
                    (LPARAM)args.Number("lparam", 0)))
    return kExitFailed;
  return kExitOk;
}

}  // namespace e2e
