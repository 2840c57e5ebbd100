/*
 * Keeps the bar on the terminal's last line by erasing it, printing the finished file's line in
 * its place and drawing it again below. `barShown_` remembers whether there is a bar to erase.
 */
#include "tools/kaleidra/report/Progress.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/kaleidra/common/StderrCapture.h"

namespace kaleidra::tools {

bool IsTerminal(FILE* stream) {
  const char* term = std::getenv("TERM");
  return ::isatty(::fileno(stream)) && !(term && std::strcmp(term, "dumb") == 0);
}

void Progress::clearBar() {
  if (!barShown_) return;
  // Back to the first column, then erase to the end of the line.
  std::fputs("\r\033[K", out_);
  barShown_ = false;
}

void Progress::fileDone(const PreparedFile& file, size_t done, size_t total) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(StderrMutex());  // not into a capture of a library's lines
  clearBar();
  if (lines_) {
    int width = static_cast<int>(std::to_string(total).size());
    std::fprintf(out_, "[%*zu/%zu] %s\n", width, done, total, DescribePrepared(file).c_str());
  }
  // No bar follows the last file, so the output ends with plain lines.
  if (total >= kBarFrom && done < total) {
    constexpr size_t kWidth = 40;
    // Rounded down: 7 of 25 files fill 11 cells.
    size_t filled = done * kWidth / total;
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    std::fprintf(out_, "[%s] %zu/%zu files", bar.c_str(), done, total);
    barShown_ = true;
  }
  std::fflush(out_);
}

void Progress::finish() {
  if (!enabled_) return;
  clearBar();
  std::fflush(out_);
}

}  // namespace kaleidra::tools
