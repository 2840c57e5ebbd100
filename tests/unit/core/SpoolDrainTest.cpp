// The saver's body copied from the spool while the files are still being prepared: the
// pieces reach the output in the jobs' order whatever order they are done in, jobs
// without a piece are passed over, and a job that never settles stops the copying there.

#include "tools/kaleidra/common/SpoolDrain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kaleidra::tools {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SpoolDrain, CopiesThePiecesInTheJobsOrderAsTheirTurnsCome) {
  const fs::path folder = fs::temp_directory_path() / ("spool-drain-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Job 1 is a file without a piece (a sound clip goes into the directory); job 4, the
  // last, never settles (the build stopped before it).
  const std::vector<std::string> pieces = {"first ", "", "third ", std::string(3 << 20, 'L'), "never"};
  const std::vector<bool> kept = {true, false, true, true, true};
  struct Case {
    const char* what;
    std::vector<size_t> order;  // the jobs as they settle
  } cases[] = {
      {"in order", {0, 1, 2, 3}},
      {"backwards", {3, 2, 1, 0}},
      {"the one without a piece last", {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    SpoolFile spool;
    ASSERT_TRUE(spool.open(folder.string(), why)) << why;
    SafeOutputFile output;
    const fs::path out = folder / "Out.scr";
    ASSERT_TRUE(output.open(out.string(), why)) << why;
    const std::string head = "TEMPLATE";
    ASSERT_TRUE(output.write(reinterpret_cast<const uint8_t*>(head.data()), head.size(), why)) << why;
    SpoolDrain drain(spool, output, head.size());
    // Settled from threads of their own, each after the one before it in `order`.
    for (size_t job : c.order) {
      std::thread worker([&, job] {
        SpoolFile::Place place;
        std::string failure;
        if (kept[job]) {
          ASSERT_TRUE(spool.append(reinterpret_cast<const uint8_t*>(pieces[job].data()), pieces[job].size(), place,
                                   failure))
              << failure;
        }
        drain.settled(job, kept[job], place);
      });
      worker.join();
    }
    ASSERT_TRUE(drain.finish(why)) << why;
    const std::string expected = head + pieces[0] + pieces[2] + pieces[3];
    EXPECT_EQ(drain.written(), expected.size());
    ASSERT_TRUE(output.commit(why)) << why;
    EXPECT_EQ(ReadAll(out), expected);
  }

  // Only the pieces before a job that never settled are copied.
  {
    std::string why;
    SpoolFile spool;
    ASSERT_TRUE(spool.open(folder.string(), why)) << why;
    SafeOutputFile output;
    ASSERT_TRUE(output.open((folder / "Cut.scr").string(), why)) << why;
    SpoolDrain drain(spool, output, 0);
    for (size_t job : {0, 2}) {
      SpoolFile::Place place;
      ASSERT_TRUE(spool.append(reinterpret_cast<const uint8_t*>(pieces[job].data()), pieces[job].size(), place, why));
      drain.settled(job, true, place);
    }
    ASSERT_TRUE(drain.finish(why)) << why;
    EXPECT_EQ(drain.written(), pieces[0].size());
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kaleidra::tools
