#pragma once
// The standard error stream held in a buffer while a library call runs. libmpg123, which
// libsndfile decodes MPEG audio with, prints its notes on damaged frames there, with no
// file name and no way to turn them off from outside libsndfile; the builder takes them
// in and names the file instead.

#include <functional>
#include <mutex>
#include <string>

namespace kaleidra::tools {

// Runs `work` with file descriptor 2 going into a buffer, and answers what was written.
// One capture at a time; everything else the builder writes to the standard error stream
// while media are prepared holds StderrMutex() meanwhile.
std::string CaptureStderr(const std::function<void()>& work);

std::mutex& StderrMutex();

}  // namespace kaleidra::tools
