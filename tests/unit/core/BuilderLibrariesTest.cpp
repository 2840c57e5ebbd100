// Each builder command loads only the shared libraries it needs: the commands that show,
// check, build or decode files the player takes as they are load no SDL, FluidSynth or X
// library and none of the conversion libraries; a file that must be converted brings the
// conversions in. Read from the dynamic loader's own trace (LD_DEBUG=libs).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kaleidra::test {
namespace {

namespace fs = std::filesystem;

// The libraries that mark the Linux player (libvips brings X in too) and the conversions.
const char* const kPlayerLibraries[] = {"libSDL2", "libfluidsynth", "libX11"};
// The player's marks without libX11, for runs that load libvips: there X proves nothing about the
// player.
const char* const kSdlLibraries[] = {"libSDL2", "libfluidsynth"};
const char* const kConversionLibraries[] = {"libvips", "libsndfile", "libmp3lame"};

// Gives each test its own folder with a placeholder player and two saver sources: "stored", whose
// files need no conversion, and "converted", whose files do. run() starts the builder on them and
// gathers the libraries it loaded.
class BuilderLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart. Anything left
    // under the same name is removed first, so old traces cannot be counted.
    folder_ = fs::temp_directory_path() / ("kaleidra-libraries-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "stored");
    fs::create_directories(folder_ / "converted");
    put("player.exe", std::string(4096, 'P'));
    const std::string stored = path("stored"), converted = path("converted");
    // The tools run in one && chain, so the first failure gives a nonzero status and the test ends
    // before its body. The order matters: lame reads the clip.wav that sox has just written.
    ASSERT_EQ(std::system(("convert -size 8x6 xc:red " + stored + "/a.jpg && " +
                           "sox -q -n -r 22050 -c 1 -b 16 " + stored + "/clip.wav synth 0.1 sine 440 && " +
                           "lame --quiet " + stored + "/clip.wav " + stored + "/track.mp3 && " +
                           "convert -size 8x6 xc:blue " + converted + "/b.png && " +
                           "sox -q -n -r 22050 -c 1 " + converted + "/clip.flac synth 0.1 sine 440")
                              .c_str()),
              0);
    // The length is given because the data contains zero bytes, at which a plain string literal
    // would end. It is 14 bytes of header and 20 of track: one note, held for 0x60 = 96 ticks, a
    // quarter note at this file's division.
    put("stored/song.mid", std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
                                       "MTrk\x00\x00\x00\x0C\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\xFF\x2F\x00",
                                       34));
    put("stored/saver.toml", "name = \"Stored\"\npictures = [\"a.jpg\"]\nsounds = [\"clip.wav\"]\n"
                             "music = [\"song.mid\"]\ntracks = [\"track.mp3\"]\n");
    put("converted/saver.toml", "name = \"Converted\"\npictures = [\"b.png\"]\nsounds = [\"clip.flac\"]\n");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void put(const std::string& name, const std::string& content) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a command reads it.
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Runs `kaleidra ARGUMENTS`; its exit code, and the names of the libraries the dynamic
  // loader initialised for it ("libc.so.6").
  int run(const std::string& arguments, std::set<std::string>& libraries) {
    // The loader adds a dot and the process id to this name, so a command that starts other
    // programs leaves several trace files.
    const std::string trace = path("trace");
    // The variables stand before the builder's name, so they apply to it and its children and not
    // to the shell that starts it.
    const std::string command = "KALEIDRA_PLAYER=" + path("player.exe") + " LD_DEBUG=libs LD_DEBUG_OUTPUT=" + trace +
                                " " + KALEIDRA_BUILDER + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    libraries.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      // Takes the files of every traced process, so the result is the union of their libraries.
      if (entry.path().filename().string().rfind("trace.", 0) != 0) continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        // The trace also lists paths that were merely searched; an init line appears only for a
        // library really loaded. The marker is 14 characters long, and what follows it is the
        // library's path.
        const size_t at = line.find("calling init: ");
        if (at != std::string::npos) libraries.insert(fs::path(line.substr(at + 14)).filename().string());
      }
      // Removed once read, or the next run in the same folder would count these libraries as its
      // own.
      fs::remove(entry.path());
    }
    // A run that did not exit normally gives -1, which equals no exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path folder_;
};

// The name must be followed by ".so" or "-": "libSDL2" matches libSDL2-2.0.so.0 but not
// libSDL2_image-2.0.so.0, which a plain prefix test would take.
bool Loads(const std::set<std::string>& libraries, const char* name) {
  for (const std::string& library : libraries)
    if (library.rfind(std::string(name) + ".so", 0) == 0 || library.rfind(std::string(name) + "-", 0) == 0) return true;
  return false;
}

std::string List(const std::set<std::string>& libraries) {
  std::string text;
  for (const std::string& library : libraries) text += library + " ";
  return text;
}

TEST_F(BuilderLibrariesTest, CommandsOnFilesStoredAsTheyAreLoadNeitherThePlayerNorTheConversions) {
  const std::string stored = path("stored");
  const std::string saver = path("Stored.scr");
  // The build first: the saver is what `inspect` reads.
  const std::vector<std::string> commands = {
      "build " + stored + " -o " + saver,
      "--version",
      "inspect " + saver,
      "inspect " + saver + " --json",
      "check " + stored,
      "decode " + stored + "/track.mp3 " + path("track.wav"),
      "jpeg2bmp " + stored + "/a.jpg " + path("a.bmp"),
      "midi-dump " + stored + "/song.mid",
  };
  // Each command gets a fresh set, and a failed EXPECT lets the remaining commands run, so one
  // pass reports all the offenders.
  for (const std::string& arguments : commands) {
    std::set<std::string> libraries;
    EXPECT_EQ(run(arguments, libraries), 0) << arguments;
    // Without a trace the set is empty and every check below that a library is absent would pass
    // without proving anything.
    ASSERT_FALSE(libraries.empty()) << arguments << ": no trace of the dynamic loader";
    for (const char* name : kPlayerLibraries) EXPECT_FALSE(Loads(libraries, name)) << arguments << " loads " << name;
    for (const char* name : kConversionLibraries)
      EXPECT_FALSE(Loads(libraries, name)) << arguments << " loads " << name;
    // A ceiling on the total catches new dependencies that are in neither list; the message prints
    // what was loaded.
    EXPECT_LE(libraries.size(), 25u) << arguments << ": " << List(libraries);
  }
}

TEST_F(BuilderLibrariesTest, AFileThatMustBeConvertedBringsTheConversionsInAndNotThePlayer) {
  std::set<std::string> libraries;
  EXPECT_EQ(run("check " + path("converted"), libraries), 0);
  // All three are expected although the sources are only a picture and a sound: needing one
  // conversion loads them together.
  for (const char* name : kConversionLibraries) EXPECT_TRUE(Loads(libraries, name)) << List(libraries);
  for (const char* name : kSdlLibraries) EXPECT_FALSE(Loads(libraries, name)) << List(libraries);
}

// A builder copied without its plugin and its player program: what needs neither still
// works, and what needs one says which file is missing.
TEST_F(BuilderLibrariesTest, WithoutItsPluginAndPlayerProgramTheBuilderSaysWhatIsMissing) {
  fs::create_directories(folder_ / "alone" / "bin");
  const std::string alone = path("alone/bin/kaleidra");
  // Only the program itself is copied, so nothing that normally lies beside it can be found from
  // the new place.
  fs::copy_file(KALEIDRA_BUILDER, alone);
  // Like run(), but without the loader trace and with both output streams kept in one log, which
  // each call overwrites.
  auto runAlone = [&](const std::string& arguments, std::string& output) {
    const std::string log = path("alone.log");
    const int status =
        std::system(("KALEIDRA_PLAYER=" + path("player.exe") + " " + alone + " " + arguments + " >" + log + " 2>&1").c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  EXPECT_EQ(runAlone("check " + path("stored"), output), 0) << output;
  // The same command now fails, because this folder's files need the plugin; the message must name
  // both the file being converted and the missing library.
  EXPECT_EQ(runAlone("check " + path("converted"), output), 1) << output;
  EXPECT_NE(output.find("b.png: the builder's conversions cannot be loaded"), std::string::npos) << output;
  EXPECT_NE(output.find("kaleidra-convert.so"), std::string::npos) << output;
  // No saver is built in this test, so Stored.scr does not exist; the expected message is about
  // starting the player program, not about the saver.
  EXPECT_EQ(runAlone("play " + path("Stored.scr"), output), 1) << output;
  EXPECT_NE(output.find("kaleidra play: cannot start " + path("alone/bin/kaleidra-play")), std::string::npos) << output;
}

}  // namespace
}  // namespace kaleidra::test
