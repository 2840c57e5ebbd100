#pragma once
// What the builder tells an author about their input: one problem per line, naming the
// file (and the manifest key, line and column where there is one), what is wrong and,
// where the author can mend it, how. Errors stop a build; warnings do not.

#include <cstdio>
#include <string>
#include <vector>

namespace kaleidra::tools {

// The process exit codes of every command.
constexpr int kExitSuccess = 0;
constexpr int kExitBadInput = 1;  // a manifest, media file or saver that cannot be used
constexpr int kExitUsage = 2;     // a command line that does not say what to do

// A line and column in a file, counted from 1; 0 when there is none.
struct SourcePlace {
  int line = 0;
  int column = 0;
};

struct Problem {
  bool warning = false;
  std::string file;
  SourcePlace place;
  std::string key;     // the manifest key ("defaults.mute"), or empty
  std::string reason;  // what is wrong
  std::string fix;     // what the author can do about it, or empty
};

// "FILE:LINE:COLUMN: warning: key 'K': reason; fix", the parts that are there.
std::string FormatProblem(const Problem& problem);

class Problems {
 public:
  void add(Problem problem) { list_.push_back(std::move(problem)); }
  void error(const std::string& file, const std::string& reason, const std::string& fix = {});
  void warning(const std::string& file, const std::string& reason, const std::string& fix = {});

  const std::vector<Problem>& list() const { return list_; }
  size_t errors() const;
  size_t warnings() const { return list_.size() - errors(); }

  // Each problem on a line of its own.
  void print(FILE* out) const;

 private:
  std::vector<Problem> list_;
};

// "1 error", "3 warnings".
std::string CountOf(size_t count, const char* singular, const char* plural);

// The candidate nearest to `word` by edit distance, when it is near enough to be what
// was meant; empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// "1 234 567 bytes" style grouping, and a short size: "812 bytes", "1.4 KB", "3.2 MB".
std::string GroupedNumber(unsigned long long value);
std::string ShortSize(unsigned long long bytes);

}  // namespace kaleidra::tools
