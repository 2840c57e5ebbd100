// The tests' stand-in for a browser and a text viewer. Registered in a test prefix as
// the shell's open command, as `open_recorder.exe LOG "%1"`, it appends one JSON line to
// LOG for each opening (started without arguments, to NAME.exe.log beside itself, so
// that a copy of it shows that something ran it): what it was given and, when that is a file, the file's bytes at
// that moment (the opener may delete it soon after). Texts and bytes go as hexadecimal
// digits, so that nothing needs escaping.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxContent = 1 << 20;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool ReadFileBytes(const char* path, std::string* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes->size() < kMaxContent)
    bytes->append(buffer, got);
  std::fclose(file);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Started without a log (as a program that something ran by itself, a marker copied
  // to another name): the log is beside the program, named after it, NAME.exe.log.
  char ownLog[MAX_PATH + 8];
  const char* log = __argc >= 2 ? __argv[1] : nullptr;
  if (!log) {
    DWORD length = GetModuleFileNameA(nullptr, ownLog, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    std::strcat(ownLog, ".log");
    log = ownLog;
  }
  std::string argument = __argc > 2 ? __argv[2] : "";
  std::string line = "{\"argument\":\"" + Hex(argument) + "\",\"arguments\":" +
                     std::to_string(__argc - 2);
  std::string content;
  if (!argument.empty() && ReadFileBytes(argument.c_str(), &content))
    line += ",\"content\":\"" + Hex(content) + "\"";
  line += "}\n";
  // Appends under a lock of its own, in case two openings overlap.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KaleidraOpenRecorder");
  if (mutex) WaitForSingleObject(mutex, 5000);
  FILE* out = std::fopen(log, "ab");
  bool written = out && std::fwrite(line.data(), 1, line.size(), out) == line.size();
  if (out) written = std::fclose(out) == 0 && written;
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return written ? 0 : 3;
}
