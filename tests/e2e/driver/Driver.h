#pragma once
// The end-to-end tests' Win32 driver: a console program that looks at and acts on the
// windows of the programs under test and prints what it sees as JSON lines, one object
// a line, for the Python harness to read. Exit status: 0 done, 1 not found or timed out,
// 2 bad command line, 3 a system call failed.

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// A JSON object written field by field; Line() prints it and a newline to stdout.
class Json {
 public:
  Json& Field(const char* name, const std::string& text);
  Json& Field(const char* name, const char* text) { return Field(name, std::string(text)); }
  Json& Field(const char* name, long long number);
  Json& Field(const char* name, unsigned long number) { return Field(name, (long long)number); }
  Json& Field(const char* name, int number) { return Field(name, (long long)number); }
  Json& Field(const char* name, bool flag);
  Json& Null(const char* name);
  Json& Rect(const char* name, const RECT& rect);
  Json& Raw(const char* name, const std::string& json);  // an already formatted value
  std::string Text() const { return "{" + body_ + "}"; }
  void Line() const;

 private:
  void Name(const char* name);
  std::string body_;
};

// A text of the system's ANSI code page as a quoted JSON string.
std::string Quote(const std::string& ansi);

// Command-line options after the subcommand: "--name value" pairs, "--flag" switches and
// positional words; everything after "--" is positional as it stands.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool Has(const char* name) const;
  std::string Get(const char* name, const std::string& fallback = "") const;
  long long Number(const char* name, long long fallback) const;
};

// Parses a number in decimal or 0x hexadecimal; false on anything else.
bool ParseNumber(const std::string& text, long long* value);

std::string WindowText(HWND window);
std::string ClassName(HWND window);

// A window's description: handle, class, title, rectangle (screen coordinates), style,
// extended style, visibility, control id, owner window (0 for none) and process id.
Json DescribeWindow(HWND window);

// Top-level windows in Z order; all descendants of `parent`.
std::vector<HWND> TopLevelWindows();
std::vector<HWND> ChildWindows(HWND parent);

// Polls every 20 ms until `find` gives a window or `timeoutMs` passes.
template <typename Find>
HWND WaitFor(DWORD timeoutMs, Find find) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND window = find();
    if (window) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(20);
  }
}

// The subcommands; each takes the arguments after its name.
int CommandWindows(const Args& args);
int CommandWaitWindow(const Args& args);
int CommandMessageBox(const Args& args);
int CommandDialog(const Args& args);
int CommandSet(const Args& args);
int CommandPress(const Args& args);
int CommandPost(const Args& args);
int CommandMouse(const Args& args);
int CommandClick(const Args& args);
int CommandKeys(const Args& args);
int CommandPreview(const Args& args);
int CommandScreenshot(const Args& args);
int CommandSaverRunning(const Args& args);
int CommandCrash(const Args& args);
int CommandRun(const Args& args);
int CommandProcesses(const Args& args);
int CommandRunLimited(const Args& args);
int CommandRunLine(const Args& args);
int CommandRegValue(const Args& args);
int CommandShortPath(const Args& args);
// A dialog's client area and controls with their text sizes, combo entries, images.
int CommandLayout(const Args& args);
// Which system icon (question, exclamation, information, error) a static control shows.
int CommandSystemIcon(const Args& args);
// The counts of wave output and MIDI output devices, as winmm gives them.
int CommandDevices(const Args& args);

}  // namespace e2e
