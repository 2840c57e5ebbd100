/*
 * Collects problems in the order they are added and turns each into one line of text, with helpers
 * for the wording of counts, sizes and suggested names. Errors and warnings share a single list
 * and differ only by a flag, so the counts are taken from the list when asked for and cannot drift
 * from it.
 */
#include "tools/kaleidra/report/Diagnostics.h"

#include <algorithm>

namespace kaleidra::tools {

std::string FormatProblem(const Problem& problem) {
  std::string line = problem.file;
  // A column is printed only behind a line number, as it means nothing alone.
  if (problem.place.line > 0) {
    line += ":" + std::to_string(problem.place.line);
    if (problem.place.column > 0) line += ":" + std::to_string(problem.place.column);
  }
  line += ": ";
  if (problem.warning) line += "warning: ";
  if (!problem.key.empty()) line += "key '" + problem.key + "': ";
  line += problem.reason;
  if (!problem.fix.empty()) line += "; " + problem.fix;
  return line;
}

void Problems::error(const std::string& file, const std::string& reason, const std::string& fix) {
  add({false, file, {}, {}, reason, fix});
}

void Problems::warning(const std::string& file, const std::string& reason, const std::string& fix) {
  add({true, file, {}, {}, reason, fix});
}

size_t Problems::errors() const {
  return static_cast<size_t>(std::count_if(list_.begin(), list_.end(), [](const Problem& p) { return !p.warning; }));
}

void Problems::print(FILE* out) const {
  for (const Problem& problem : list_) std::fprintf(out, "%s\n", FormatProblem(problem).c_str());
}

std::string CountOf(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

namespace {

// Edits (insert, delete, replace, swap two neighbours) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits that turn the first i letters of `a` into the first j of `b`; row and
  // column 0 are pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours crossed over count as one edit, so "mtue" is 1 away from "mute" instead of
      // 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

// List order matters: the first candidate that `word` begins is taken at once, and among equal
// distances the earlier candidate stays.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  // A word that begins a candidate ("redraw" for "redraw_speed") means that one.
  if (word.size() >= 3)
    for (const std::string& candidate : candidates)
      if (candidate.size() > word.size() && candidate.compare(0, word.size(), word) == 0) return candidate;
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    size_t distance = EditDistance(word, candidate);
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // Near enough: a third of the word's letters or fewer, and at least one letter kept.
  size_t allowed = std::max<size_t>(1, word.size() / 3);
  // A word of 4 letters allows 1 edit, one of 7 allows 2. A single letter also allows 1, but the
  // distance must stay below the word's length, so only an exact match passes.
  return !best.empty() && bestDistance <= allowed && bestDistance < word.size() ? best : std::string();
}

std::string GroupedNumber(unsigned long long value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever a multiple of three digits is left: 1234567 has 6 left at i = 1 and
    // 3 at i = 4, giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// Units step by 1024, so 1536 gives "1.5 KB".
std::string ShortSize(unsigned long long bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu bytes", bytes);
  else if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace kaleidra::tools
