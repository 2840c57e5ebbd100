// Commands for the installer's tests: the processes that run (with their parents and
// command lines, to see a program start itself again), starting a program without
// elevated rights as a user under UAC would, starting a command line as it stands (as the
// list of installed programs runs an uninstall entry), a registry value's stored bytes,
// and the short form of a path.

#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Driver.h"

namespace e2e {

namespace {

// A program's argument as the runtime's parser reads it back.
std::string QuoteWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Another process's command line, read from its process parameters; false when the
// process cannot be opened or read.
bool ReadCommandLine(DWORD pid, std::string* line) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return false;
  bool ok = false;
  PROCESS_BASIC_INFORMATION basic = {};
  ULONG size = 0;
  PEB peb = {};
  RTL_USER_PROCESS_PARAMETERS parameters = {};
  SIZE_T got = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &size) == 0 &&
      ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) &&
      ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got)) {
    std::wstring wide(parameters.CommandLine.Length / sizeof(WCHAR), L'\0');
    if (wide.empty() || ReadProcessMemory(process, parameters.CommandLine.Buffer, &wide[0],
                                          parameters.CommandLine.Length, &got)) {
      int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
      line->assign(length, '\0');
      if (length) WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &(*line)[0], length, nullptr, nullptr);
      ok = true;
    }
  }
  CloseHandle(process);
  return ok;
}

}  // namespace

int CommandProcesses(const Args& args) {
  std::string name = args.Get("name");
  long long onlyPid = args.Number("pid", -1);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return kExitFailed;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (onlyPid >= 0 && entry.th32ProcessID != (DWORD)onlyPid) continue;
    if (!name.empty() && lstrcmpiA(entry.szExeFile, name.c_str()) != 0) continue;
    Json json;
    json.Field("pid", (long long)entry.th32ProcessID)
        .Field("parent", (long long)entry.th32ParentProcessID)
        .Field("exe", entry.szExeFile);
    std::string line;
    if (ReadCommandLine(entry.th32ProcessID, &line))
      json.Field("command_line", line);
    else
      json.Null("command_line");
    json.Line();
    ++found;
  }
  CloseHandle(snapshot);
  return found ? kExitOk : kExitNotFound;
}

namespace {

// Starts `line` as it stands (with `token`, or the driver's own when none), prints its
// process id at once and, when it has ended, its exit code; after the timeout it is
// ended and reported as terminated.
int StartAndReport(std::string line, HANDLE token, DWORD timeoutMs) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  BOOL started = token ? CreateProcessAsUserA(token, nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                              nullptr, &startup, &process)
                       : CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &process);
  if (!started) {
    std::fprintf(stderr, "e2e_driver: cannot start '%s' (error %lu)\n", line.c_str(),
                 (unsigned long)GetLastError());
    return kExitFailed;
  }
  Json().Field("pid", (long long)process.dwProcessId).Line();
  Json json;
  int status = kExitOk;
  if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    json.Field("exit", (long long)code).Field("terminated", false);
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 2000);
    json.Null("exit").Field("terminated", true);
    status = kExitNotFound;
  }
  json.Line();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

}  // namespace

int CommandRunLimited(const Args& args) {
  if (args.positional.empty()) {
    std::fprintf(stderr, "e2e_driver: run-limited needs a program\n");
    return kExitUsage;
  }
  // The limited token linked to this process's own, as a user under UAC runs with.
  HANDLE token = nullptr;
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size)) {
    std::fprintf(stderr, "e2e_driver: no linked token (error %lu)\n", (unsigned long)GetLastError());
    if (token) CloseHandle(token);
    return kExitFailed;
  }
  CloseHandle(token);
  std::string line;
  for (const std::string& word : args.positional) {
    if (!line.empty()) line += ' ';
    line += QuoteWord(word);
  }
  int status = StartAndReport(line, linked.LinkedToken, (DWORD)args.Number("timeout", 10000));
  CloseHandle(linked.LinkedToken);
  return status;
}

int CommandRunLine(const Args& args) {
  if (args.positional.size() != 1) {
    std::fprintf(stderr, "e2e_driver: run-line needs one command line\n");
    return kExitUsage;
  }
  return StartAndReport(args.positional[0], nullptr, (DWORD)args.Number("timeout", 10000));
}

int CommandRegValue(const Args& args) {
  std::string root = args.Get("root", "HKLM");
  HKEY base = root == "HKCU" ? HKEY_CURRENT_USER : root == "HKLM" ? HKEY_LOCAL_MACHINE : nullptr;
  if (!base || !args.Has("key") || !args.Has("name")) {
    std::fprintf(stderr, "e2e_driver: reg-value needs --root HKLM|HKCU, --key and --name\n");
    return kExitUsage;
  }
  HKEY key;
  if (RegOpenKeyExA(base, args.Get("key").c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return kExitNotFound;
  DWORD type = 0;
  DWORD size = 0;
  LONG result = RegQueryValueExA(key, args.Get("name").c_str(), nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (result == ERROR_SUCCESS && size)
    result = RegQueryValueExA(key, args.Get("name").c_str(), nullptr, &type, (BYTE*)&data[0], &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return kExitNotFound;
  // The bytes as stored: a text value written with its terminating zero ends in one.
  std::string hex;
  for (unsigned char c : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  Json().Field("type", (long long)type).Field("size", (long long)size).Field("hex", hex).Line();
  return kExitOk;
}

int CommandShortPath(const Args& args) {
  if (args.positional.size() != 1) {
    std::fprintf(stderr, "e2e_driver: short-path needs one path\n");
    return kExitUsage;
  }
  char buffer[MAX_PATH] = {};
  DWORD length = GetShortPathNameA(args.positional[0].c_str(), buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    std::fprintf(stderr, "e2e_driver: no short path (error %lu)\n", (unsigned long)GetLastError());
    return kExitNotFound;
  }
  Json().Field("path", args.positional[0]).Field("short", buffer).Line();
  return kExitOk;
}

}  // namespace e2e
