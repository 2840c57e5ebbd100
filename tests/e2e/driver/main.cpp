// Entry of the end-to-end driver: argument parsing, JSON output, the command table.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Driver.h"

namespace e2e {

// Parses the command line into options and positional words, finds the command in a table and
// returns its result as the exit code. The Json methods share one growing string: each field
// starts with Name, which adds a comma only when something is already there, and returns the
// object so that calls chain. Names go in unescaped and must be plain words, while text values
// pass through Quote. Args has to be filled completely before a command runs, since commands read
// their options from it themselves.
void Json::Name(const char* name) {
  if (!body_.empty()) body_ += ",";
  body_ += "\"";
  body_ += name;
  body_ += "\":";
}

Json& Json::Field(const char* name, const std::string& text) {
  Name(name);
  body_ += Quote(text);
  return *this;
}

Json& Json::Field(const char* name, long long number) {
  Name(name);
  body_ += std::to_string(number);
  return *this;
}

Json& Json::Field(const char* name, bool flag) {
  Name(name);
  body_ += flag ? "true" : "false";
  return *this;
}

Json& Json::Null(const char* name) {
  Name(name);
  body_ += "null";
  return *this;
}

Json& Json::Rect(const char* name, const RECT& rect) {
  Name(name);
  body_ += "[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom) + "]";
  return *this;
}

// The text goes in as it is, so it must already be valid JSON, such as the array from
// DescribeControls.
Json& Json::Raw(const char* name, const std::string& json) {
  Name(name);
  body_ += json;
  return *this;
}

void Json::Line() const {
  std::string text = Text();
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks, so without the flush a reader would not see the line
  // until later.
  std::fflush(stdout);
}

std::string Quote(const std::string& ansi) {
  // Through UTF-16 so that characters of the ANSI code page above 127 arrive as what
  // they are, not as bytes of some other encoding.
  std::wstring wide;
  if (!ansi.empty()) {
    // The first call only measures. As the size is passed explicitly, no terminator is counted and
    // zero bytes inside the text survive.
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), nullptr, 0);
    wide.resize(length);
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], length);
  }
  std::string out = "\"";
  for (wchar_t c : wide) {
    if (c == L'"' || c == L'\\') {
      out += '\\';
      out += (char)c;
    } else if (c >= 0x20 && c < 0x7F) {
      out += (char)c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", (unsigned)c);
      out += escape;
    }
  }
  out += "\"";
  return out;
}

bool Args::Has(const char* name) const {
  for (const auto& option : options)
    if (option.first == name) return true;
  return false;
}

// When an option is repeated, the first one counts. A default appended later therefore never
// overrides what the user gave.
std::string Args::Get(const char* name, const std::string& fallback) const {
  for (const auto& option : options)
    if (option.first == name) return option.second;
  return fallback;
}

// The fallback covers only an absent option. A malformed number ends the whole process with
// kExitUsage, so callers need no check of their own.
long long Args::Number(const char* name, long long fallback) const {
  long long value;
  if (!Has(name)) return fallback;
  if (!ParseNumber(Get(name), &value)) {
    std::fprintf(stderr, "e2e_driver: --%s needs a number, not '%s'\n", name, Get(name).c_str());
    std::exit(kExitUsage);
  }
  return value;
}

// Base 0 takes the base from the prefix: "0x1F" is 31 and "010" is 8. The whole text must be used
// up, so "12ms" fails, yet *value is written even then. Numbers out of range are clamped and still
// count as parsed.
bool ParseNumber(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 0);
  return end && *end == '\0';
}

namespace {

// Options that are switches; every other --name takes the next word as its value.
const char* const kSwitches[] = {"visible", "gone"};

bool IsSwitch(const std::string& name) {
  for (const char* s : kSwitches)
    if (name == s) return true;
  return false;
}

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;
};

// Serves both the lookup in main and the help text, so a new row makes a command callable and
// documented at once.
const Command kCommands[] = {
    {"windows", CommandWindows, "windows [--visible] [--class C] [--title T]"},
    {"wait-window", CommandWaitWindow,
     "wait-window [--class C] [--title T] [--timeout MS] [--gone]"},
    {"msgbox", CommandMessageBox, "msgbox [--title T] [--timeout MS] [--press BUTTON]"},
    {"dialog", CommandDialog, "dialog [--title T] [--class C] [--hwnd H] [--timeout MS]"},
    {"set", CommandSet, "set --hwnd DIALOG --id CONTROL --value V"},
    {"press", CommandPress, "press --hwnd DIALOG (--id CONTROL | --text BUTTONTEXT)"},
    {"post", CommandPost, "post --hwnd H --msg M [--wparam W] [--lparam L]"},
    {"mouse", CommandMouse, "mouse DX DY [--step PIXELS] [--delay MS] [--settle MS]"},
    {"click", CommandClick, "click [left|right]"},
    {"keys", CommandKeys, "keys KEY... (ESC, SPACE, ENTER, TAB, F1..F12, A..Z, 0..9, 0xVK)"},
    {"preview", CommandPreview,
     "preview [--width W] [--height H] [--wait MS] [--close] [--timeout MS] -- PROGRAM [ARGS]"},
    {"screenshot", CommandScreenshot, "screenshot OUT.bmp [--hwnd H]"},
    {"saver-running", CommandSaverRunning, "saver-running"},
    {"crash", CommandCrash, "crash --pid P"},
    {"run", CommandRun, "run [--timeout MS] -- PROGRAM [ARGS]"},
    {"processes", CommandProcesses, "processes [--name EXE] [--pid PID]"},
    {"run-limited", CommandRunLimited, "run-limited [--timeout MS] -- PROGRAM [ARGS]"},
    {"run-line", CommandRunLine, "run-line [--timeout MS] -- COMMANDLINE"},
    {"reg-value", CommandRegValue, "reg-value --root HKLM|HKCU --key KEY --name NAME"},
    {"short-path", CommandShortPath, "short-path PATH"},
    {"layout", CommandLayout, "layout --hwnd DIALOG [--font NAME --points N]"},
    {"system-icon", CommandSystemIcon, "system-icon --hwnd STATIC"},
    {"devices", CommandDevices, "devices"},
};

// Returns the exit code so that main can print the help and leave in one statement.
int Usage() {
  std::fprintf(stderr, "usage: e2e_driver COMMAND ...\n");
  for (const Command& command : kCommands) std::fprintf(stderr, "  %s\n", command.usage);
  return kExitUsage;
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  using namespace e2e;
  if (argc < 2) return Usage();
  Args args;
  bool rest = false;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    // A single dash does not start an option, so "mouse -5 3" keeps -5 as a positional word. After
    // a bare "--", words with two dashes are positional too: "run --timeout 500 -- app --x" gives
    // the option timeout=500 and the words app and --x.
    if (rest || word.size() < 3 || word.compare(0, 2, "--") != 0) {
      if (word == "--") {
        rest = true;
        continue;
      }
      args.positional.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    if (IsSwitch(name)) {
      args.options.emplace_back(name, "1");
    } else if (i + 1 < argc) {
      // The next word is taken whatever it looks like, even if it starts with "--", and the
      // increment keeps the loop from reading it again.
      args.options.emplace_back(name, argv[++i]);
    } else {
      std::fprintf(stderr, "e2e_driver: --%s needs a value\n", name.c_str());
      return kExitUsage;
    }
  }
  for (const Command& command : kCommands)
    if (std::strcmp(argv[1], command.name) == 0) return command.run(args);
  std::fprintf(stderr, "e2e_driver: unknown command '%s'\n", argv[1]);
  return Usage();
}
