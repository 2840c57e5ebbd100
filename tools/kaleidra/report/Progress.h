#pragma once
// The build's progress on a terminal: a line per file as it is done (what was done, sizes
// before and after: DescribePrepared) and, when there are many files, a bar over the
// whole build on the last line.
// Nothing at all when the stream is not a terminal or the user asked for quiet.

#include <cstddef>
#include <cstdio>
#include <string>

#include "tools/kaleidra/media/PreparedFile.h"

namespace kaleidra::tools {

// Whether `stream` is a terminal that takes the bar's control characters.
bool IsTerminal(FILE* stream);

class Progress {
 public:
  // From this many files on, the bar is drawn.
  static constexpr size_t kBarFrom = 20;

  // `lines`: a line per file; the bar comes with many files either way.
  Progress(FILE* out, bool enabled, bool lines) : out_(out), enabled_(enabled), lines_(lines) {}
  ~Progress() { finish(); }

  // The `done`th of `total` files is done (files finish in any order).
  void fileDone(const PreparedFile& file, size_t done, size_t total);

  // Takes the bar away, leaving the lines.
  void finish();

 private:
  void clearBar();

  FILE* out_;
  bool enabled_;
  bool lines_;
  bool barShown_ = false;
};

}  // namespace kaleidra::tools
