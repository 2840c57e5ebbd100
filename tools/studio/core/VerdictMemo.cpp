#include "tools/studio/core/VerdictMemo.h"

#include <map>
#include <string>

#include "tools/studio/core/ContentHash.h"
#include "tools/studio/core/PreparedInBrowser.h"

namespace kaleidra::studio {
namespace {

using namespace tools;

struct Verdict {
  PreparedFile result;
  bool leftToBrowser = false;  // the conversions left it to the browser, with these words
  std::string refusal;
  bool used = true;            // asked for (or made) by the current plan
};

std::map<std::string, Verdict> gVerdicts;
size_t gRecalled = 0;      // by the plan under way
size_t gLastRecalled = 0;  // by the last plan

std::string KeyOf(const MediaJob& job, const Bytes& bytes, const MediaOptions& options) {
  Bytes converted;
  const std::string conversion =
      FindPrepared(job.path, converted)
          ? std::to_string(converted.size()) + ":" + ContentHash(converted.data(), converted.size())
          : "none";
  return std::to_string(static_cast<int>(job.kind)) + "|" + std::to_string(bytes.size()) + ":" +
         ContentHash(bytes.data(), bytes.size()) + "|" + conversion + "|" + std::to_string(options.fitWidth) + "x" +
         std::to_string(options.fitHeight) + "|" + std::to_string(options.quality) + "|" +
         std::to_string(options.bitrate) + "|" + std::to_string(options.background) + "|" +
         (options.keepMetadata ? "keep" : "strip") + "|" + job.path;
}

bool Recall(const MediaJob& job, const Bytes& bytes, const MediaOptions& options, PreparedFile& result) {
  const auto found = gVerdicts.find(KeyOf(job, bytes, options));
  if (found == gVerdicts.end()) return false;
  Verdict& verdict = found->second;
  verdict.used = true;
  result = verdict.result;
  if (verdict.leftToBrowser) LeaveToBrowser(job.path, verdict.refusal);
  ++gRecalled;
  return true;
}

void Remember(const MediaJob& job, const Bytes& bytes, const MediaOptions& options, const PreparedFile& result) {
  Verdict verdict;
  verdict.result = result;
  const auto left = LeftToBrowser().find(job.path);
  if (left != LeftToBrowser().end()) {
    verdict.leftToBrowser = true;
    verdict.refusal = left->second;
  }
  gVerdicts[KeyOf(job, bytes, options)] = std::move(verdict);
}

}  // namespace

const PreparedMemo& VerdictMemo() {
  static const PreparedMemo memo{Recall, Remember};
  return memo;
}

void ForgetUnusedVerdicts() {
  gLastRecalled = gRecalled;
  gRecalled = 0;
  for (auto at = gVerdicts.begin(); at != gVerdicts.end();) {
    if (!at->second.used) {
      at = gVerdicts.erase(at);
    } else {
      at->second.used = false;
      ++at;
    }
  }
}

size_t KeptVerdicts() { return gVerdicts.size(); }

size_t RecalledVerdicts() { return gLastRecalled; }

}  // namespace kaleidra::studio
