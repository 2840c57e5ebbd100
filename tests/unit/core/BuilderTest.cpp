// The builder as its users run it: manifests in, a saver or a clear error out.

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "core/Defaults.h"
#include "core/ItemList.h"
#include "core/Package.h"
#include "tools/kaleidra/package/PackageWriter.h"

namespace kaleidra::test {
namespace {

namespace fs = std::filesystem;

// What a command left behind, whether it ran through a pipe or on a terminal. Both runners start
// from an exit code of -1 and an empty output, and a test compares the code first and then
// searches the text for pieces of a message.
struct CommandResult {
  // The code the command exited with, or -1 when it did not exit by itself (a signal ended it) or
  // when no process could be made for it on a terminal.
  int exitCode;
  // Standard output and standard error in one string, in the order they arrived, so a test can
  // look for an error without asking which stream carried it.
  std::string output;
};

// Runs the command through the shell that popen starts, so variable assignments in front of a
// program and `&&` chains work as typed. The added `2>&1` belongs to the last simple command of
// the string alone. The pipe is read to its end before pclose waits, because a child that fills an
// unread pipe would block and not finish.
CommandResult RunCommand(const std::string& command) {
  CommandResult run{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int status = ::pclose(pipe);
  // The status from pclose is in the form wait returns, not the exit code itself: 0x0100 means
  // exit code 1. WEXITSTATUS holds only for a process that exited, so a signal's end is told apart
  // as -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The command with a pseudo-terminal as its standard input, output and error.
CommandResult RunOnTerminal(const std::string& command) {
  CommandResult run{-1, {}};
  int master = -1;
  // One call opens the terminal, forks, and gives the child the terminal as its descriptors 0, 1
  // and 2 in a session of its own. The parent gets the other end in `master`, which takes both
  // output streams already merged, so no `2>&1` is needed here.
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::setenv("TERM", "xterm", 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // No child was made, so there is nothing to read or wait for; the caller sees -1 and an empty
  // output.
  if (child < 0) return run;
  char buffer[4096];
  // Ends on 0 and on an error alike: on Linux, reading this end after the child's side has closed
  // gives EIO rather than an end of file. The terminal also turns each "\n" into "\r\n" by
  // default, so checks on this output look for pieces that hold no line end.
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(got));
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The whole file as bytes, zeros included, which lets a test compare packages and media with `==`.
// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A mono 16-bit clip of `seconds` of silence at 8000 Hz.
std::string WavOf(int seconds) {
  // Four bytes, lowest first, as RIFF stores its numbers: 8000 is 0x1F40 and becomes 40 1F 00 00.
  // The braces build a string of exactly four characters, so zero bytes are kept.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // 8000 samples a second of two bytes each make 16000 bytes a second; three seconds are 48000
  // bytes.
  uint32_t data = 16000u * static_cast<uint32_t>(seconds);
  // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the format chunk and
  // 8 of the data chunk's header make 36, then the samples. For three seconds that is 48036, in a
  // file of 48044 bytes.
  std::string wav = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16);
  // The byte strings carry zeros, so each is given its length; without it the string would end at
  // the first zero and every later field would move.
  wav += std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) + std::string("\x02\x00\x10\x00", 4);
  return wav + "data" + le32(data) + std::string(data, '\0');
}

// Small media the builder accepts: the checks decode them with the player's own code.
std::string Wav() {
  std::string wav = "RIFF";
  wav += std::string("\x24\x00\x00\x00", 4) + "WAVEfmt " + std::string("\x10\x00\x00\x00", 4);
  wav += std::string("\x01\x00\x01\x00\x22\x56\x00\x00\x44\xAC\x00\x00\x02\x00\x10\x00", 16);
  wav += "data" + std::string("\x04\x00\x00\x00\x01\x00\x02\x00", 8);
  return wav;
}
// One track: a note on, a note off a quarter later, the end of the track.
const std::string kMidi(
    "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
    "MTrk\x00\x00\x00\x0C\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\xFF\x2F\x00",
    34);

// Gives each test a folder with a player template, one or two small files of each media kind and a
// readme, then runs the real builder program on it. The tests judge it from outside, by exit code,
// output and files, and in part by reading the saver back in this process with ReadPackageFile.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run at the same time in separate
    // processes, and tests of one process, out of each other's folders.
    folder_ = fs::temp_directory_path() /
              ("kaleidra-builder-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder of this name may be left from a run that was
    // broken off. It has to be gone before the new one is filled.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "media");
    // Remembered apart from folder_, which enterCaseFolder later points elsewhere.
    base_ = folder_;
    put("player.exe", std::string(4096, 'P'));
    std::string media = (folder_ / "media").string();
    ASSERT_EQ(std::system(("convert -size 8x6 xc:red " + media + "/a.jpg && convert -size 5x5 xc:blue " + media +
                           "/b.jpg && sox -q -n -r 22050 -c 1 " + media + "/tone.wav synth 0.1 sine 440 && lame --quiet " +
                           media + "/tone.wav " + media + "/track.mp3 && rm " + media + "/tone.wav")
                              .c_str()),
              0);
    put("media/clip.wav", Wav());
    put("media/song.mid", kMidi);
    put("readme.txt", "Hello.\n");
  }
  // Removes base_ and not folder_: after enterCaseFolder, folder_ is only one case's folder inside
  // it, and the others would stay behind.
  void TearDown() override { fs::remove_all(base_); }

  // Moves the test into a folder of its own for a case of a table: a copy of the
  // fixture's files (the player, the media, the readme and whatever the test put there
  // before), so that nothing one case leaves behind meets the next.
  void enterCaseFolder(size_t index) {
    const fs::path folder = base_ / ("case-" + std::to_string(index));
    fs::create_directories(folder);
    // The new folder already exists under base_ when this loop runs, so names that begin with
    // "case-" are passed over. Otherwise the folder would be copied into itself, along with those
    // of the cases before it. Files must therefore be put in place before the first case to reach
    // every case.
    for (const fs::directory_entry& entry : fs::directory_iterator(base_))
      if (entry.path().filename().string().rfind("case-", 0) != 0)
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    // From here on put, path, build and kaleidra work in the case's folder.
    folder_ = folder;
  }

  // Writes the bytes as they are, replacing a file of that name; the name may lead into a
  // subfolder, which must exist. The stream is a temporary, so it is flushed and closed when the
  // statement ends, before a command started next reads the file.
  void put(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }

  // Writes the manifest over saver.toml and builds it with the fixture's template named on the
  // command line. It checks nothing itself: the caller looks at the exit code. The suffix of `out`
  // matters, since the builder takes from it whether to make a saver or an installer.
  CommandResult build(const std::string& manifest, const std::string& out = "Out.scr") {
    put("saver.toml", manifest);
    return RunCommand(std::string(KALEIDRA_BUILDER) + " build " + (folder_ / "saver.toml").string() + " -o " +
                      (folder_ / out).string() + " --player " + (folder_ / "player.exe").string());
  }

  // An absolute name in the current folder, put unquoted into shell commands, so `name` must be
  // free of blanks and shell characters. An empty name gives the folder itself with a slash at its
  // end, which the `play` cases use.
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // `kaleidra ARGUMENTS`, the player template named in KALEIDRA_PLAYER.
  CommandResult kaleidra(const std::string& arguments) {
    return RunCommand("KALEIDRA_PLAYER=" + path("player.exe") + " " + KALEIDRA_BUILDER + " " + arguments);
  }

  // The folder a test works in now: base_ itself until enterCaseFolder moves it to a case's own.
  fs::path folder_;
  fs::path base_;  // the fixture's folder, which holds every case's folder
};

// Follows one manifest with every kind of item through the whole path: built by the program, read
// back here with the player's reader, then described by `inspect`. The three must agree on texts,
// colour, defaults and counts.
TEST_F(BuilderTest, BuildsASaverThePlayerReads) {
  CommandResult run = build(R"(
name = "Meadow"
title = "Green Meadow"
about1 = "By us"
readme = "readme.txt"
link = "https://example.org/"
background = "#FF8000"
pictures = ["media/*.jpg"]
sounds = ["media/clip.wav"]
music = ["media/song.mid"]
tracks = ["media/track.mp3"]
[defaults]
redraw_speed = 20
sound_pause = 3
resize = false
shuffle = true
mute = 1
)");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Fills gPackage and the four item lists, which all tests of the process share, and leaves the
  // package's file open in gPackage.file. It must be an ASSERT, since each check below reads what
  // it filled.
  ASSERT_EQ(ReadPackageFile((folder_ / "Out.scr").string().c_str()), PackageStatus::Ok);
  EXPECT_STREQ(gPackage.saverName, "Meadow");
  EXPECT_STREQ(gPackage.title, "Green Meadow");
  EXPECT_STREQ(gPackage.aboutLine1, "By us");
  EXPECT_EQ(std::string(gPackage.readmeText), "Hello.\r\n");  // with Windows' line ends
  EXPECT_STREQ(gPackage.linkAddress, "https://example.org/");
  // The package keeps a colour as Windows does, with red in the lowest byte: "#FF8000" is red FF,
  // green 80, blue 00, so the number is 0x000080FF.
  EXPECT_EQ(gPackage.backgroundColour, 0x000080FFu);
  EXPECT_EQ(gPackage.defaults[DEFAULT_REDRAW_SPEED], 20);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SOUND_PAUSE], 3);
  // Booleans in the manifest become 0 and 1 among the defaults; `mute` is given as the number 1 to
  // cover the other way of writing it.
  EXPECT_EQ(gPackage.defaults[DEFAULT_RESIZE], 0);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SHUFFLE], 1);
  EXPECT_EQ(gPackage.defaults[DEFAULT_MUTE], 1);
  // Omitted keys take the builder's defaults.
  EXPECT_EQ(gPackage.defaults[DEFAULT_USE_EFFECTS], 1);
  EXPECT_EQ(gPackage.defaults[DEFAULT_MUTE_MUSIC], 0);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SOUND_SHUFFLE], 0);
  EXPECT_EQ(PictureList.count(), 2);
  EXPECT_EQ(SoundList.count(), 1);
  EXPECT_EQ(MusicList.count(), 1);
  EXPECT_EQ(TrackList.count(), 1);
  // The glob's matches come in name order; the image starts right after the template.
  EXPECT_EQ(PictureList.at(0)->value, 4096);
  // A record's bytes run from `value` up to `endOffset`, so the difference is the picture's
  // length. That it equals a.jpg's size shows both that a.jpg came before b.jpg and that it was
  // not encoded again.
  EXPECT_EQ(PictureList.at(0)->endOffset - PictureList.at(0)->value,
            static_cast<int32_t>(std::filesystem::file_size(folder_ / "media/a.jpg")));
  // The file is closed and its pointer cleared before the rest of the package is released, so that
  // no closed file stays in gPackage. The lists and texts must be let go here because the next
  // reader in this process uses the same ones.
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  ReleasePackage();

  CommandResult inspect = RunCommand(std::string(KALEIDRA_BUILDER) + " inspect " + (folder_ / "Out.scr").string());
  EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
  EXPECT_NE(inspect.output.find("2 pictures, 1 sounds, 1 music, 1 tracks"), std::string::npos) << inspect.output;
  // The colour has made the round trip: turned to blue-green-red for the package and back to the
  // manifest's notation.
  EXPECT_NE(inspect.output.find("#FF8000"), std::string::npos);
}

// Only the output's suffix differs from an ordinary build; no key in the manifest asks for an
// installer. With nothing but a name given, the test also pins what stands in for the title and
// the link.
TEST_F(BuilderTest, AnExeOutputIsAnInstallerOfTheSamePackage) {
  CommandResult run = build("name = \"Meadow\"\n", "Meadow.exe");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("installer"), std::string::npos);
  CommandResult inspect = RunCommand(std::string(KALEIDRA_BUILDER) + " inspect --json " + (folder_ / "Meadow.exe").string());
  EXPECT_EQ(inspect.exitCode, 0);
  EXPECT_NE(inspect.output.find("\"installer\": true"), std::string::npos) << inspect.output;
  // Without a title the name stands in; without a link the builder's home page.
  EXPECT_NE(inspect.output.find("\"title\": \"Meadow\""), std::string::npos);
  EXPECT_NE(inspect.output.find("\"link_is_builder_home\": true"), std::string::npos);
}

// A table of manifests that must each be refused, with a piece of the message that names the key
// or the file. Besides the message it holds the builder to leaving neither a saver nor a partial
// file behind. Exact exit codes are the matter of
// EveryCommandAnswersWithTheFileTheReasonAndItsExitCode.
TEST_F(BuilderTest, BadInputNamesTheFileAndWritesNothing) {
  // A file that says JPEG by its name and GIF by its first bytes, so the refusal has to come from
  // the content.
  put("media/notjpeg.jpg", "GIF89a....");
  put("media/bad.wav", "RIFF\x04\x00\x00\x00WAVE");
  put("media/bad.mid", "MTrk....");
  // A hundred bytes of 'x' hold no 0xFF, the byte every MPEG audio frame begins with, so no frame
  // can be found however far a reader searches.
  put("media/bad.mp3", std::string(100, 'x'));
  // One picture named 2040 times, seven more than the 2033 items a saver holds. Repeats count as
  // items of their own, so a single small file is enough to pass the limit.
  std::string many = "name = \"M\"\npictures = [";
  for (int i = 0; i < 2040; ++i) many += "\"media/a.jpg\",";
  many += "]\n";
  struct Case {
    std::string manifest;
    std::string expected;  // a piece of the message
  } cases[] = {
      {"title = \"No name\"\n", "key 'name': is missing"},
      {"name = \"\"\n", "key 'name': is empty"},
      {"name = \"" + std::string(128, 'n') + "\"\n", "key 'name': longer than 127 characters"},
      {"name = \"A\"\nabout2 = \"" + std::string(130, 'a') + "\"\n", "key 'about2': longer than 127"},
      {"name = \"A\\\\B\"\n", "key 'name': may not contain"},
      // Names Windows cannot use for the installed file, each refused with its reason.
      {"name = \"Tab\\there\"\n", "key 'name': may not contain a control character"},
      {"name = \"../Escaped\"\n", "key 'name': may not contain a path separator"},
      {"name = \"..\"\n", "key 'name': may not be \".\" or \"..\""},
      {"name = \"Meadow.\"\n", "key 'name': may not end in a dot or a blank"},
      {"name = \"Meadow \"\n", "key 'name': may not end in a dot or a blank"},
      {"name = \"CON\"\n", "key 'name': may not be a Windows device name"},
      {"name = \"lpt1.txt\"\n", "key 'name': may not be a Windows device name"},
      // A link that the shell would run or open with another program than a browser.
      {"name = \"A\"\nlink = \"marker.exe\"\n", "key 'link': only http and https addresses are opened"},
      {"name = \"A\"\nlink = 'C:\\tools\\run.bat'\n", "key 'link': only http and https addresses are opened"},
      {"name = \"A\"\nlink = \"file:///C:/windows/marker.exe\"\n", "key 'link': only http and https addresses are opened"},
      {"name = \"A\"\nlink = \"mailto:ann@example.org\"\n", "key 'link': only http and https addresses are opened"},
      {"name = \"A\"\nlink = 'https://example.org/\" --flag'\n", "key 'link': contains a blank, a double quote"},
      {"name = \"A\"\nbackground = \"red\"\n", "key 'background'"},
      {"name = \"A\"\ncolour = 1\n", "key 'colour': unknown key"},
      {"name = \"A\"\n[defaults]\nredraw = 3\n", "key 'defaults.redraw': unknown key"},
      {"name = \"A\"\n[defaults]\nmute = \"yes\"\n", "key 'defaults.mute': expected an integer or a boolean"},
      {"name = \"A\"\nreadme = \"missing.txt\"\n", "missing.txt"},
      {"name = \"A\"\npictures = [\"media/none.jpg\"]\n", "none.jpg: no such file"},
      {"name = \"A\"\npictures = [\"media/*.png\"]\n", "'media/*.png' matches no file"},
      {"name = \"A\"\npictures = [\"media/notjpeg.jpg\"]\n", "notjpeg.jpg: "},
      {"name = \"A\"\nsounds = [\"media/bad.wav\"]\n", "bad.wav: "},
      {"name = \"A\"\nmusic = [\"media/bad.mid\"]\n", "bad.mid: "},
      {"name = \"A\"\ntracks = [\"media/bad.mp3\"]\n", "bad.mp3: "},
      {"name = \"A\"\npictures = \"media/a.jpg\"\n", "key 'pictures': expected a list"},
      {"name = \"A\"\nfit = \"big\"\n", "key 'fit': expected \"WIDTHxHEIGHT\""},
      {"name = \"A\"\nfit = \"1920x0\"\n", "key 'fit': expected"},
      {"name = \"A\"\nfit = \"1920 x 1080\"\n", "key 'fit': expected"},
      {"name = \"A\"\nquality = 0\n", "key 'quality': expected an integer from 1 to 100"},
      {"name = \"A\"\nquality = 90.5\n", "key 'quality': expected an integer"},
      {"name = \"A\"\nbitrate = 100\n", "key 'bitrate': expected an MP3 bit rate"},
      {"name = [unclosed\n", "saver.toml:1"},
      {many, "2040 items; a saver holds at most"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Cut to 80 characters because the manifest of 2040 pictures is some 28000 long and would bury
    // the failure it is meant to explain.
    SCOPED_TRACE(c.manifest.substr(0, 80));
    // Each case starts without an Out.scr; otherwise a saver wrongly written by one case would
    // also fail the ones after it.
    enterCaseFolder(i);
    CommandResult run = build(c.manifest);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder_ / "Out.scr"));
    // The builder writes under a temporary name with "partial" in it and the iterator lists hidden
    // files too, so a leftover of a refused build is found here.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
  }
  // One past the last index of the loop, so this folder is new as well.
  enterCaseFolder(std::size(cases));
  // The manifest is good; only the output's suffix is wrong, which shows that the refusal comes
  // from the name.
  CommandResult wrongName = build("name = \"A\"\n", "Out.bmp");
  EXPECT_NE(wrongName.exitCode, 0);
  EXPECT_NE(wrongName.output.find("must end in .scr"), std::string::npos);
}

// Takes one file for each way the builder treats media, stored, converted, scaled, mixed down or
// encoded, and checks the line it prints for each. The saver is then read back to see that the
// sounds really have the form the lines claim.
TEST_F(BuilderTest, ConvertsAuthorsMediaAndReportsEachFile) {
  std::string media = (folder_ / "media").string() + "/";
  // Each file differs from the others in the one property under test: a picture with transparency,
  // two compressed sound formats, 24-bit samples, float samples, six channels, and a lossless song
  // for the tracks. `-D` turns off sox's dither.
  ASSERT_EQ(std::system(("convert -size 40x30 xc:none -fill red -draw 'circle 20 15 20 5' " + media + "round.png && " +
                         "sox -q -D -n -r 44100 -c 2 " + media + "clip.flac synth 0.2 sine 440 && " +
                         "sox -q -D -n -r 48000 -c 2 " + media + "clip.ogg synth 0.2 sine 440 && " +
                         "sox -q -D -n -r 44100 -c 1 -b 24 " + media + "clip24.wav synth 0.2 sine 440 && " +
                         "sox -q -D -n -r 44100 -c 1 -e float -b 32 " + media + "clipf.wav synth 0.2 sine 440 && " +
                         "sox -q -D -n -r 48000 -c 6 -b 16 " + media + "clip51.wav synth 0.2 sine 440 && " +
                         "sox -q -D -n -r 44100 -c 2 " + media + "song.flac synth 1 sine 440")
                            .c_str()),
            0);
  CommandResult run = build(R"(
name = "Converted"
background = "#336699"
fit = "32x32"
quality = 80
bitrate = 128
pictures = ["media/a.jpg", "media/round.png"]
sounds = ["media/clip.wav", "media/clip.flac", "media/clip.ogg", "media/clip24.wav", "media/clipf.wav", "media/clip51.wav"]
tracks = ["media/track.mp3", "media/song.flac"]
)");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Most pieces stop before the sizes, which depend on the encoder installed. The clip from Wav()
  // is stored unchanged, so its 48 bytes can be stated.
  for (const char* line : {"a.jpg: stored, 8\u00D76, ", "round.png: converted from PNG, scaled from 40\u00D730 to 32\u00D724, ",
                           "clip.wav: stored, 48 \u2192 48 bytes", "clip.flac: converted from FLAC to 16-bit PCM WAV, ",
                           "clip.ogg: converted from Ogg Vorbis to 16-bit PCM WAV, ",
                           "clip24.wav: converted from 24-bit WAV to 16-bit PCM WAV, ",
                           "clipf.wav: converted from 32-bit float WAV to 16-bit PCM WAV, ",
                           "clip51.wav: converted from 16-bit WAV to 16-bit PCM WAV, 6 channels mixed down to stereo, ",
                           "track.mp3: stored", "song.flac: encoded to MP3 from FLAC (128 kbit/s, 44100 Hz"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;

  // The player's package reader takes every converted clip as a PCM WAV it plays.
  ASSERT_EQ(ReadPackageFile((folder_ / "Out.scr").string().c_str()), PackageStatus::Ok);
  EXPECT_EQ(PictureList.count(), 2);
  EXPECT_EQ(TrackList.count(), 2);
  // Six clips went in and six must come out; an ASSERT, because the loop below would pass without
  // a look at anything if the list were empty.
  ASSERT_EQ(SoundList.count(), 6);
  for (int i = 0; i < SoundList.count(); ++i) {
    const PackageRecord* clip = SoundList.at(i);
    // A plain PCM header is 44 bytes long. This bound comes first because the next checks index
    // the payload up to byte 34.
    ASSERT_GE(clip->payloadLength, 44);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clip->payload), 4), "RIFF");
    EXPECT_EQ(clip->payload[20], 1) << i;   // WAVE_FORMAT_PCM
    EXPECT_EQ(clip->payload[34], 16) << i;  // bits per sample
    // The six-channel clip is the one this is for; the others have one or two channels from the
    // start.
    EXPECT_LE(clip->payload[22], 2) << i;   // channels
  }
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  ReleasePackage();
}

// Spoils a good saver in its last byte and expects `inspect` to refuse it in the words the player
// itself uses.
TEST_F(BuilderTest, InspectGivesThePlayersMessageForADamagedPackage) {
  ASSERT_EQ(build("name = \"Meadow\"\n").exitCode, 0);
  fs::path saver = folder_ / "Out.scr";
  // Opening for reading and writing together keeps the content; opening for output alone would
  // empty the file.
  std::fstream file(saver, std::ios::in | std::ios::out | std::ios::binary);
  // Moves to the last byte, not past it, so that `put` replaces a byte and the length stays the
  // same. The end of the file is where the package's trailer stands.
  file.seekp(-1, std::ios::end);
  file.put('\x7F');
  // The change must reach the file before the other process reads it, and the stream is still in
  // scope.
  file.close();
  CommandResult run = RunCommand(std::string(KALEIDRA_BUILDER) + " inspect " + saver.string());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find("Corrupted scr file (pointer)!"), std::string::npos) << run.output;
}

// Runs whole command lines, good and bad, through each kind of failure and holds the program to a
// message with the file and the reason, a fixed exit code and no leftovers. Cases that damage a
// picture are made from the fixture's own baseline JPEG, so only the damage differs.
TEST_F(BuilderTest, EveryCommandAnswersWithTheFileTheReasonAndItsExitCode) {
  // Damaged media: a picture cut before its scan, a 12-bit JPEG (the baseline picture
  // with the precision of its frame header raised), music and a track that are neither.
  std::string jpeg = ReadText(folder_ / "media/a.jpg");
  // FF C0 marks the frame header of a baseline JPEG. The ASSERT below stops the test if convert
  // wrote another kind, since the edits that follow count from this position.
  size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  std::string twelve = jpeg;
  // FF C1 marks an extended sequential frame, the kind in which JPEG allows 12-bit samples; a
  // baseline frame has 8 only.
  twelve[frame + 1] = '\xC1';
  // The marker takes two bytes and the segment's length two more, so the precision stands at
  // offset 4, where 8 becomes 12.
  twelve[frame + 4] = 12;
  put("media/twelve.jpg", twelve);
  // FF DA starts the scan. Everything before it, the tables and the frame header, is whole, so the
  // failure is the missing scan and not an unreadable header.
  put("media/cut.jpg", jpeg.substr(0, jpeg.find("\xFF\xDA")));
  put("media/bad.mid", "MTrk....");
  put("media/bad.mp3", std::string(100, 'x'));
  std::string many = "name = \"M\"\npictures = [";
  for (int i = 0; i < 2040; ++i) many += "\"media/a.jpg\",";
  many += "]\n";

  struct Case {
    std::string arguments;  // after `kaleidra`
    std::string manifest;   // written first when not empty
    std::vector<std::string> expected;  // pieces of the output
    // The table keeps two failures apart: 1 when a file, a folder or a manifest's content is at
    // fault, 2 when the command line is. A bad name in a manifest is thus a 1, and the same name
    // after `init --name` a 2.
    int exitCode;
  };
  // The table names the files of the folder the case runs in.
  const auto table = [&] {
    // The names are worked out when the lambda is called, not when it is defined, so they follow
    // folder_ to the folder of each case.
    const std::string manifest = path("saver.toml");
    const std::string out = " -o " + path("Out.scr");
    // Positions in the messages are line and column, counted from 1. An unknown key is marked
    // where the key begins, as in 2:1, a bad value where the value begins: in `mute = "yes"` the
    // quote is the eighth character, so 3:8. For a list it is the faulty item, so `pictures =
    // ["media/none.jpg"]` gives 13 and not the bracket's 12.
    return std::vector<Case>{
        {"build " + path("absent.toml") + out, "", {"absent.toml: no such file", "kaleidra init"}, 1},
        {"check " + manifest, "name = \"A\"\npictures = [\"media/none.jpg\"]\n",
         {"saver.toml:2:13: key 'pictures': " + path("media/none.jpg") + ": no such file"}, 1},
        {"build " + manifest + out, "name = \"A\"\npictures = [\"media/cut.jpg\"]\n",
         {path("media/cut.jpg") + ": Invalid JPEG file structure: missing SOS marker"}, 1},
        {"check " + manifest, "name = \"A\"\npictures = [\"media/twelve.jpg\"]\n",
         {path("media/twelve.jpg") + ": Unsupported JPEG data precision 12 (a 12-bit JPEG",
          "save it again as an ordinary 8-bit JPEG"}, 1},
        {"build " + manifest + out, "name = \"A\"\nmusic = [\"media/bad.mid\"]\n",
         {path("media/bad.mid") + ": not a playable MIDI file"}, 1},
        {"check " + manifest, "name = \"A\"\ntracks = [\"media/bad.mp3\"]\n",
         {path("media/bad.mp3") + ": no MPEG audio frame header"}, 1},
        {"build " + manifest + out, "name = \"A\"\nbackgrund = \"#000000\"\n",
         {"saver.toml:2:1: key 'backgrund': unknown key; did you mean 'background'?"}, 1},
        {"check " + manifest, "name = \"A\"\nshuffle = true\n",
         {"saver.toml:2:1: key 'shuffle': unknown key; it belongs in the [defaults] table"}, 1},
        {"build " + manifest + out, "name = \"A\"\n[defaults]\nmute = \"yes\"\n",
         {"saver.toml:3:8: key 'defaults.mute': expected an integer or a boolean, got a string; write true or false"}, 1},
        {"check " + manifest, "name = \"A\"\nbackground = \"red\"\n",
         {"saver.toml:2:14: key 'background': expected a colour as \"#RRGGBB\", got \"red\"; write it as #"}, 1},
        {"build " + manifest + out, "name = \"A\"\nabout2 = \"" + std::string(130, 'a') + "\"\n",
         {"saver.toml:2:10: key 'about2': longer than 127 characters (130 bytes); shorten it"}, 1},
        {"check " + manifest, many, {"saver.toml: 2040 items; a saver holds at most 2033"}, 1},
        {"build " + manifest + out, "name = [unclosed\n", {"saver.toml:1:", "not valid TOML"}, 1},
        {"inspect " + path("none.scr"), "", {"kaleidra inspect: " + path("none.scr") + ": Cannot open file!"}, 1},
        {"init " + path("readme.txt"), "", {path("readme.txt/pictures") + ": cannot be made"}, 1},
        {"init --name CON " + path("Device"), "", {"kaleidra init: --name: the name may not be a Windows device name"}, 2},
        {"init --name ../Up " + path("Up"), "", {"kaleidra init: --name: the name may not contain a path separator"}, 2},
        // Command lines that do not say what to do.
        {"biuld " + manifest + out, "", {"kaleidra: 'biuld' is not a command; did you mean 'build'?"}, 2},
        {"build " + manifest, "name = \"A\"\n", {"kaleidra build: --output is required", "kaleidra build --help"}, 2},
        {"build " + manifest + " --ouptut " + path("Out.scr"), "name = \"A\"\n", {"did you mean '--output'?"}, 2},
        {"build " + manifest + " -o " + path("Out.bmp"), "name = \"A\"\n",
         {"Out.bmp: the output must end in .scr (a saver) or .exe (an installer)"}, 2},
        {"build " + manifest + out + " --jobs 0", "name = \"A\"\n",
         {"kaleidra build: --jobs 0: not between 1 and 256; leave it out for one worker per core"}, 2},
        {"check " + manifest + " --jobs all", "name = \"A\"\n",
         {"kaleidra check: --jobs all: not a whole number of workers (1 to 256)"}, 2},
        {"inspect", "", {"FILE is required"}, 2},
        {"", "", {"Usage: kaleidra"}, 2},
    };
  };
  // Called here only for the number of cases; the paths in this first table are those of the
  // fixture's folder and go unused.
  const size_t count = table().size();
  for (size_t i = 0; i < count; ++i) {
    // Must come before the table is made again, because the arguments and expected messages are
    // spelled with the current folder's path.
    enterCaseFolder(i);
    // A copy, since the vector is a temporary: a reference to one of its elements would be left
    // dangling after this statement.
    const Case c = table()[i];
    SCOPED_TRACE(c.arguments.substr(0, 120));
    // A case without a manifest runs in a folder that has no saver.toml, as the fixture does not
    // put one there.
    if (!c.manifest.empty()) put("saver.toml", c.manifest);
    CommandResult run = kaleidra(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const std::string& piece : c.expected) EXPECT_NE(run.output.find(piece), std::string::npos) << run.output;
    // The C++ runtime prints "terminate called" when an exception is not caught. A message from
    // the program has to be the program's own, even where the expected piece also appears in the
    // exception's text.
    EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder_ / "Out.scr"));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
  }
}

// Where a build stops, `check` goes on: one manifest holds five errors and one warning of
// different kinds, and all must come out of a single run, in order, with a summary that counts
// them.
TEST_F(BuilderTest, CheckReportsEveryProblemAtOnceAndWritesNothing) {
  put("media/notjpeg.jpg", "GIF89a....");
  put("media/bad.mid", "MTrk....");
  // Three seconds against a `sound_pause` of 2, which makes the warning "3.0 s long, longer than
  // the sound pause of 2 s". The clip itself is valid.
  put("media/long.wav", WavOf(3));
  put("saver.toml", R"(name = "A"
backgrund = "#000000"
about1 = 5
pictures = ["media/notjpeg.jpg", "media/a.jpg"]
sounds = ["media/long.wav"]
music = ["media/bad.mid"]
[defaults]
mute = "yes"
sound_pause = 2
)");
  CommandResult run = kaleidra("check " + path("saver.toml"));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  // The order is part of the check: first the manifest's own errors by line, then the files in the
  // order of pictures, sounds and music, the summary last. The five errors are the key, the type
  // of `about1`, `mute`, the picture and the MIDI file.
  const std::string expected[] = {
      "saver.toml:2:1: key 'backgrund': unknown key",
      "saver.toml:3:10: key 'about1': expected a string, got an integer",
      "saver.toml:8:8: key 'defaults.mute': expected an integer or a boolean",
      path("media/notjpeg.jpg") + ": a damaged GIF file",
      path("media/long.wav") + ": warning: 3.0 s long, longer than the sound pause of 2 s",
      path("media/bad.mid") + ": not a playable MIDI file",
      "saver.toml: 5 errors, 1 warning; 2 pictures, 1 sound, 1 music, 0 tracks checked; a build would stop",
  };
  // Each search begins where the previous piece was found, so a piece that stands earlier in the
  // output is reported as missing. After a miss the position stays, and one missing line does not
  // make all the later ones fail too.
  size_t at = 0;
  for (const std::string& line : expected) {
    size_t found = run.output.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin order, in:\n" << run.output;
    if (found != std::string::npos) at = found;
  }
  // Six problems and one summary, each on one line: seven line ends. This catches a problem told
  // twice or a stray note that the searches above would pass over.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 7) << run.output;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
    EXPECT_NE(entry.path().extension(), ".scr") << entry.path();

  // Warnings alone pass, and say what the saver would weigh.
  put("saver.toml", "name = \"A\"\nsounds = [\"media/long.wav\"]\n[defaults]\nsound_pause = 2\n");
  // The same clip and pause without the errors: a warning alone leaves the exit code at 0.
  run = kaleidra("check " + path("saver.toml"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("no errors, 1 warning; 0 pictures, 1 sound, 0 music, 0 tracks checked; the saver would be"),
            std::string::npos)
      << run.output;
}

// Each case of the table is valid input that the player will handle badly. `check` has to say so
// in exactly one warning and still exit with 0; at the end one of the tracks goes through a real
// build.
TEST_F(BuilderTest, WarningsSayWhatThePlayerWillDoAndDoNotStopABuild) {
  // Tracks the player reads poorly: two layers one after the other, a second part at
  // another sampling rate, free format.
  const std::string m = path("media");
  ASSERT_EQ(std::system(("cd " + m + " && sox -q -n -r 44100 -c 2 s.wav synth 1 sine 440 && "
                         "sox -q -n -r 22050 -c 2 l.wav synth 1 sine 440 && lame --quiet -b 128 s.wav a.mp3 && "
                         "twolame --quiet -b 192 s.wav b.mp2 && lame --quiet -b 64 l.wav c.mp3 && "
                         "lame --quiet --freeformat -b 128 s.wav free.mp3 && cat a.mp3 b.mp2 > layers.mp3 && "
                         "cat a.mp3 c.mp3 > rates.mp3 && rm s.wav l.wav a.mp3 b.mp2 c.mp3 && "
                         "convert -size 4000x3000 xc:gray huge.jpg")
                            .c_str()),
            0);
  // Made empty first, because resize_file works only on a file that exists.
  std::ofstream(folder_ / "big.exe").close();
  fs::resize_file(folder_ / "big.exe", 101ull * 1024 * 1024);  // sparse: a saver over 100 MB
  struct Case {
    std::string manifest, player;
    std::string expected;
  } cases[] = {
      {"fit = \"none\"\npictures = [\"media/huge.jpg\"]", "player.exe",
       path("media/huge.jpg") + ": warning: 4000\u00D73000 pixels (12.0 megapixels), far larger than a screen: every "
                                "slide converts it whole into a 34.3 MB bitmap first"},
      {"tracks = [\"media/layers.mp3\"]", "player.exe",
       path("media/layers.mp3") + ": warning: changes MPEG audio layer 1 time"},
      {"tracks = [\"media/rates.mp3\"]", "player.exe", "%) are not frames the player reads"},
      {"tracks = [\"media/free.mp3\"]", "player.exe",
       path("media/free.mp3") + ": warning: begins with free-format frames"},
      {"", "big.exe", "saver.toml: warning: the saver would be 101.0 MB, over 100 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    put("saver.toml", "name = \"A\"\n" + c.manifest + "\n");
    // Names the template with --player instead of going through kaleidra(), which would name the
    // fixture's player.exe for every case; the last case needs the large one.
    CommandResult run = RunCommand(std::string(KALEIDRA_BUILDER) + " check " + path("saver.toml") + " --player " +
                                   path(c.player));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    // Exactly one warning: a case that also set off another case's warning would fail here.
    EXPECT_NE(run.output.find("no errors, 1 warning;"), std::string::npos) << run.output;
  }
  CommandResult run = build("name = \"A\"\ntracks = [\"media/layers.mp3\"]\n");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("warning: changes MPEG audio layer"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 warning above"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(folder_ / "Out.scr"));
}

// Follows a starter manifest through its life: written by `init`, checked while its folders are
// empty, kept when `init` runs again, replaced with --force, and at last built once a picture is
// there.
TEST_F(BuilderTest, InitWritesAStarterThatNamesWhatIsMissingAndKeepsAnExistingOne) {
  CommandResult run = kaleidra("init " + path("Meadow"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* folder : {"pictures", "sounds", "music", "tracks"})
    EXPECT_TRUE(fs::is_directory(folder_ / "Meadow" / folder));
  const std::string starter = ReadText(folder_ / "Meadow/saver.toml");
  EXPECT_NE(starter.find("name = \"Meadow\""), std::string::npos) << starter;
  // Every default with the builder's value, and what it does.
  for (const DefaultSetting& row : kDefaultSettings) {
    // Each default needs a line of its own: the key right after a line break, a value, at least
    // one blank, and a comment that begins with a small letter. The leading break keeps a key from
    // matching at the end of a longer one.
    std::regex line(std::string("\\n") + row.manifestKey + " = (true|false|[0-9]+) +# [a-z]");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(starter, found, line)) << row.manifestKey << "\n" << starter;
    std::string value = found[1];
    // Brings the manifest's notation back to the number in the table: true is 1, false is 0, and
    // the rest are digits for stoi.
    EXPECT_EQ(value == "true" ? 1 : value == "false" ? 0 : std::stoi(value), row.builderDefault) << row.manifestKey;
  }

  // The untouched starter: no pictures yet.
  run = kaleidra("check " + path("Meadow"));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::string picturesLine =
      std::to_string(std::count(starter.begin(), starter.begin() + starter.find("\npictures = ") + 1, '\n') + 1);
  const std::string missing = "saver.toml:" + picturesLine +
                              ":13: key 'pictures': 'pictures/*' matches no file; put pictures into " +
                              path("Meadow/pictures") + "/ (it is empty)";
  EXPECT_NE(run.output.find(missing), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 error;"), std::string::npos) << run.output;

  // An existing manifest stays as it is, unless --force.
  put("Meadow/saver.toml", starter + "# mine\n");
  // The added "# mine" makes the file differ from a fresh starter, so an overwrite with the same
  // text could not pass unnoticed.
  run = kaleidra("init " + path("Meadow"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("saver.toml: already exists"), std::string::npos) << run.output;
  EXPECT_EQ(ReadText(folder_ / "Meadow/saver.toml"), starter + "# mine\n");
  ASSERT_EQ(kaleidra("init --force " + path("Meadow")).exitCode, 0);
  // With --force the mark is gone and the file is again exactly what the first run wrote.
  EXPECT_EQ(ReadText(folder_ / "Meadow/saver.toml"), starter);

  // A folder whose name is no saver's name (a device's) gives the starter's own.
  ASSERT_EQ(kaleidra("init " + path("con")).exitCode, 0);
  EXPECT_NE(ReadText(folder_ / "con/saver.toml").find("name = \"My saver\""), std::string::npos);

  // With a picture in its folder the starter builds, with the builder's defaults.
  fs::copy_file(folder_ / "media/a.jpg", folder_ / "Meadow/pictures/a.jpg");
  // `build` is given the folder and not the manifest, and finds saver.toml in it, as `check` did
  // above.
  run = kaleidra("build " + path("Meadow") + " -o " + path("Meadow.scr"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(ReadPackageFile(path("Meadow.scr").c_str()), PackageStatus::Ok);
  EXPECT_STREQ(gPackage.saverName, "Meadow");
  EXPECT_STREQ(gPackage.title, "Meadow");
  EXPECT_EQ(PictureList.count(), 1);
  // Compares each default by its place in the package, so the values seen in the starter's text
  // are now shown to have reached the saver.
  for (const DefaultSetting& row : kDefaultSettings) EXPECT_EQ(gPackage.defaults[row.index], row.builderDefault);
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  ReleasePackage();
}

// Covers the parts of the command line that need no files: the version in both spellings, and a
// help text for each command with an example in it.
TEST_F(BuilderTest, VersionAndEveryCommandsHelp) {
  for (const char* flag : {"--version", "-V"}) {
    CommandResult run = kaleidra(flag);
    EXPECT_EQ(run.exitCode, 0);
    // regex_match has to cover the whole output, so one line with three numbers is allowed and
    // nothing before or after it.
    EXPECT_TRUE(std::regex_match(run.output, std::regex("kaleidra [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << run.output;
  }
  for (const char* command : {"init", "check", "build", "inspect", "jpeg2bmp", "decode", "midi-dump", "play", "studio"}) {
    CommandResult run = kaleidra(std::string(command) + " --help");
    EXPECT_EQ(run.exitCode, 0) << command;
    EXPECT_NE(run.output.find("Example"), std::string::npos) << command << "\n" << run.output;
    // The command's name between "kaleidra " and a blank shows that the help writes it as a user
    // would type it.
    EXPECT_NE(run.output.find(std::string("kaleidra ") + command + " "), std::string::npos) << run.output;
  }
}

// `kaleidra studio` hands the installed page to xdg-open (here a stand-in on PATH that
// writes down what it was given), and says so when the page or a browser is missing.
TEST_F(BuilderTest, StudioOpensTheInstalledPageInTheDefaultBrowser) {
  fs::create_directories(folder_ / "bin");
  put("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened\"\nexit \"${FAIL:-0}\"\n");
  // A file written by put has no execute permission, and without it the script would not be run
  // from PATH.
  fs::permissions(folder_ / "bin/xdg-open", fs::perms::owner_all);
  put("studio.html", "<!doctype html>");
  const std::string onPath = "PATH=" + path("bin") + ":/usr/bin:/bin ";
  const std::string page = "KALEIDRA_STUDIO=" + path("studio.html") + " ";

  CommandResult opened = RunCommand(onPath + page + KALEIDRA_BUILDER + " studio");
  EXPECT_EQ(opened.exitCode, 0) << opened.output;
  // Exactly one line: the page's path was the only argument.
  EXPECT_EQ(ReadText(folder_ / "bin/opened"), path("studio.html") + "\n");
  EXPECT_NE(opened.output.find("opened " + path("studio.html")), std::string::npos) << opened.output;

  // With --print the path is all of the output, so a script can use it.
  CommandResult printed = RunCommand(page + KALEIDRA_BUILDER + " studio --print");
  EXPECT_EQ(printed.exitCode, 0);
  EXPECT_EQ(printed.output, path("studio.html") + "\n");

  struct Case {
    std::string environment, expected;
  };
  // One case for each step that can go wrong, in order: the page is not there, the opener runs and
  // exits with 3, and PATH leads only to a folder that does not exist. The last two still give the
  // page's path, so the user can open it by hand.
  const Case failures[] = {
      {"KALEIDRA_STUDIO=" + path("missing.html") + " " + onPath,
       path("missing.html") + ": no such file (make installs it into dist/share/kaleidra/studio/)"},
      {page + "FAIL=3 " + onPath, "xdg-open found no browser for it; open " + path("studio.html") + " in a browser"},
      {page + "PATH=" + path("none") + " ", "xdg-open cannot be run; open " + path("studio.html") + " in a browser"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.environment);
    CommandResult run = RunCommand(c.environment + KALEIDRA_BUILDER + " studio");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  }
}

// Takes a saver apart with `inspect --extract` and builds the result again. The two savers must be
// equal byte for byte, so every text, file, default and the order of the records has to survive
// the way through the extracted manifest.
TEST_F(BuilderTest, AnExtractedSaverRebuildsByteForByte) {
  // Every kind of record, texts that need escaping, a readme with a zero byte in it, a
  // track with tags on both ends.
  put("readme.txt", std::string("Line one\nLine \"two\"\t\\\0after", 26));
  // lame writes an ID3v2 tag before the sound and an ID3v1 tag after it. The title makes sure that
  // there is something to tag.
  ASSERT_EQ(std::system(("sox -q -n -r 22050 -c 1 " + path("t.wav") + " synth 0.2 sine 660 && lame --quiet --tt Song " +
                         "--add-id3v2 " + path("t.wav") + " " + path("media/tagged.mp3"))
                            .c_str()),
            0);
  // The title has a quote, a backslash and letters beyond ASCII, all of which the extracted
  // manifest must escape or encode anew. The clip is named twice to see that a repeated item stays
  // two records.
  CommandResult run = build(R"(
name = "Meadow"
title = "Green \"Meadow\" \\ été"
about1 = "By us"
about2 = "Summer"
readme = "readme.txt"
link = ""
background = "#FF8000"
pictures = ["media/*.jpg"]
sounds = ["media/clip.wav", "media/clip.wav"]
music = ["media/song.mid"]
tracks = ["media/track.mp3", "media/tagged.mp3"]
[defaults]
redraw_speed = 20
sound_pause = 3
resize = false
shuffle = true
mute = 7
)");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  run = kaleidra("inspect " + path("Out.scr") + " --extract " + path("again"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The extraction lists what it wrote; the repeated clip counts as two sounds.
  EXPECT_NE(run.output.find("2 pictures, 2 sounds, 1 music, 2 tracks, readme.txt, saver.toml"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("rebuilds " + path("Out.scr") + " byte for byte"), std::string::npos) << run.output;
  // Extracted files are numbered from 0001 within their kind, in the order of the saver. The glob
  // put b.jpg second.
  EXPECT_EQ(ReadText(folder_ / "again/pictures/0002.jpg"), ReadText(folder_ / "media/b.jpg"));
  EXPECT_EQ(ReadText(folder_ / "again/sounds/0002.wav"), Wav());
  EXPECT_EQ(ReadText(folder_ / "again/music/0001.mid"), kMidi);
  // The saver holds the readme with Windows' line ends; the extracted file has the plain ones
  // again and the zero byte in its place.
  EXPECT_EQ(ReadText(folder_ / "again/readme.txt"), ReadText(folder_ / "readme.txt"));
  const std::string tagged = ReadText(folder_ / "media/tagged.mp3");
  const std::string track = ReadText(folder_ / "again/tracks/0002.mp3");
  EXPECT_EQ(tagged.compare(0, 3, "ID3"), 0);
  EXPECT_NE(track.compare(0, 3, "ID3"), 0);
  // The stored track is one unbroken piece of the tagged file that does not begin with its "ID3":
  // the tag in front was left out and the sound was not encoded again.
  EXPECT_NE(tagged.find(track), std::string::npos);

  run = kaleidra("build " + path("again") + " -o " + path("Again.scr"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The check the test is named for, made on the files themselves and not only on the program's
  // word above.
  EXPECT_EQ(ReadText(folder_ / "Again.scr"), ReadText(folder_ / "Out.scr"));

  // A second extraction into the same folder needs --force.
  run = kaleidra("inspect " + path("Out.scr") + " --extract " + path("again"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("saver.toml: already exists"), std::string::npos) << run.output;
  EXPECT_EQ(kaleidra("inspect " + path("Out.scr") + " --extract " + path("again") + " --force").exitCode, 0);
}

// Builds the same photo with `keep_metadata` left out, false and true. Removing metadata must
// leave nothing for exiftool to find, keeping it must leave the file as it was, and the decoded
// pixels must be equal either way.
TEST_F(BuilderTest, StoredPicturesLoseTheirMetadataUnlessTheManifestKeepsIt) {
  // A camera's photo: position, camera, date, XMP, IPTC and a comment (exiftool writes them).
  const std::string camera = path("media/camera.jpg");
  // One tag for each kind the builder names in its report: position, camera, date, XMP, IPTC and a
  // comment. A kind left out here would be missing from the expected line.
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:orange-navy -quality 90 " + camera +
                         " && exiftool -q -overwrite_original -GPSLatitude=59.47 -GPSLatitudeRef=N "
                         "-GPSLongitude=10.41 -GPSLongitudeRef=E -Make=Canon -Model='EOS R5' -SerialNumber=0123456 "
                         "'-DateTimeOriginal=2026:06:21 12:00:00' -XMP:Creator=Ann -IPTC:Keywords=meadow "
                         "'-Comment=Ann at home' " +
                         camera)
                            .c_str()),
            0);
  // The EXIF, XMP and IPTC tags exiftool finds in a file, one line each.
  auto tags = [](const std::string& file) {
    // Only the groups under test are asked for, since exiftool also reports plain facts such as a
    // picture's size. A file without such tags gives an empty output, which the check on the
    // stored picture relies on.
    return RunCommand("exiftool -s -s -s -G1 -a -gps:all -exif:all -xmp:all -iptc:all -comment " + file).output;
  };
  // Makes sure the tags were really written; without them the later check for an empty list would
  // prove nothing.
  ASSERT_NE(tags(camera).find("59 deg"), std::string::npos) << tags(camera);
  // The pixels to compare with, taken from the photo before any build.
  ASSERT_EQ(kaleidra("jpeg2bmp " + camera + " " + path("camera.bmp")).exitCode, 0);

  struct Case {
    const char* manifestLine;
    const char* action;
    bool keeps;
  } cases[] = {
      {"", "camera.jpg: stored, metadata removed: GPS position, camera details, dates, XMP data, IPTC data, comments, ",
       false},
      {"keep_metadata = false", "camera.jpg: stored, metadata removed: GPS position", false},
      {"keep_metadata = true", "camera.jpg: stored, 64\u00D748, ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifestLine);
    // An extraction refuses a folder that already holds a saver.toml, so the one of the case
    // before has to go.
    fs::remove_all(folder_ / "again");
    CommandResult run = build(std::string("name = \"Photos\"\npictures = [\"media/camera.jpg\"]\n") + c.manifestLine + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(c.action), std::string::npos) << run.output;
    run = kaleidra("inspect " + path("Out.scr") + " --extract " + path("again"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("byte for byte"), std::string::npos) << run.output;
    const std::string stored = path("again/pictures/0001.jpg");
    if (c.keeps) {
      EXPECT_EQ(ReadText(stored), ReadText(camera));
    } else {
      EXPECT_EQ(tags(stored), "") << "exiftool still finds these";
      EXPECT_LT(fs::file_size(stored), fs::file_size(camera));
    }
    // The player's converter shows the same pixels either way.
    ASSERT_EQ(kaleidra("jpeg2bmp " + stored + " " + path("stored.bmp")).exitCode, 0);
    // Equal bitmaps show that only the metadata was touched; a picture decoded and compressed
    // again would differ in some pixels.
    EXPECT_EQ(ReadText(folder_ / "stored.bmp"), ReadText(folder_ / "camera.bmp"));
  }

  CommandResult run = build("name = \"Photos\"\nkeep_metadata = \"yes\"\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("key 'keep_metadata': expected true or false, got a string"), std::string::npos) << run.output;
}

// The same build is run on a terminal, into a pipe and with --quiet. Progress counters and the bar
// belong to the terminal alone, while a pipe gets a plain list that a log can keep.
TEST_F(BuilderTest, ProgressOnlyOnATerminal) {
  put("saver.toml", "name = \"A\"\npictures = [\"media/*.jpg\"]\nsounds = [\"media/clip.wav\"]\n");
  // The command as text, because RunOnTerminal has to start it; inside this test the name hides
  // the fixture's method `build`.
  const std::string build = std::string(KALEIDRA_BUILDER) + " build " + path("saver.toml") + " -o " + path("Out.scr") +
                            " --player " + path("player.exe");
  CommandResult terminal = RunOnTerminal(build);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.output;
  // Files finish in any order: each has its line, counted as it is done.
  for (const char* counter : {"[1/3] ", "[2/3] ", "[3/3] "})
    EXPECT_NE(terminal.output.find(counter), std::string::npos) << counter << "\n" << terminal.output;
  // 286 is the size of a.jpg as convert writes it in SetUp; a change to that picture moves this
  // number. The search starts at "] " because the counter in front depends on which file finished
  // first.
  EXPECT_NE(terminal.output.find("] " + path("media/a.jpg") + ": stored, 8\u00D76, 286 \u2192 286 bytes"),
            std::string::npos)
      << terminal.output;
  EXPECT_NE(terminal.output.find("] " + path("media/clip.wav") + ": stored, 48 \u2192 48 bytes"), std::string::npos)
      << terminal.output;
  EXPECT_NE(terminal.output.find("wrote " + path("Out.scr") + ": saver \"A\""), std::string::npos);

  // In a pipe, no progress: the files are listed with the summary.
  CommandResult piped = RunCommand(build);
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  EXPECT_EQ(piped.output.find("[1/3]"), std::string::npos) << piped.output;
  // The clip's line is followed directly by "wrote ", so in a pipe nothing stands between the list
  // and the summary.
  EXPECT_NE(piped.output.find(path("media/clip.wav") + ": stored, 48 \u2192 48 bytes\nwrote "), std::string::npos)
      << piped.output;
  EXPECT_NE(piped.output.find("wrote " + path("Out.scr")), std::string::npos);

  CommandResult quiet = RunOnTerminal(build + " --quiet");
  ASSERT_EQ(quiet.exitCode, 0);
  // Empty means empty: not even the control characters that draw or clear a bar may be sent.
  EXPECT_EQ(quiet.output, "");

  // Many files: a bar on the last line, redrawn after each file and gone at the end.
  std::string many = "name = \"A\"\npictures = [";
  for (int i = 0; i < 25; ++i) many += "\"media/a.jpg\",";
  put("saver.toml", many + "]\n");
  terminal = RunOnTerminal(build);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.output;
  // The bar counts files done, so 24/25 is its last state before the final file clears it.
  EXPECT_NE(terminal.output.find("] 24/25 files"), std::string::npos) << terminal.output;
  // "\r" goes back to the first column and "\033[K" erases to the end of the line. The file's own
  // line is then written where the bar was, and no remains of the bar stay behind it.
  EXPECT_NE(terminal.output.find("\r\033[K[25/25] " + path("media/a.jpg")), std::string::npos) << terminal.output;
  piped = RunCommand(build);
  EXPECT_EQ(piped.output.find("files"), std::string::npos) << piped.output;
}

// `text` converted by iconv, the oracle of what a Windows code page holds.
std::string Iconv(const std::string& text, int codePage, const fs::path& scratch) {
  // The text goes through a file, so quotes, line breaks and other shell characters in it need no
  // escaping.
  std::ofstream(scratch, std::ios::binary) << text;
  CommandResult run = RunCommand("iconv -f UTF-8 -t CP" + std::to_string(codePage) + " " + scratch.string());
  // A failed conversion gives back the tool's complaint, which cannot equal the package's text;
  // the comparison fails and shows the reason.
  return run.exitCode == 0 ? run.output : "iconv failed: " + run.output;
}

// Sends texts through several code pages and compares the package with what iconv makes of them,
// then brings them back through `inspect` as UTF-8. The other half of the table are texts that do
// not fit, where the message must name the character and, if there is one, a code page that has
// it.
TEST_F(BuilderTest, TextsGoIntoTheWindowsCodePageAndComeBackAsUtf8) {
  struct Case {
    std::string codePage;  // the manifest's line, or empty
    std::string title;     // UTF-8
    std::string readme;    // UTF-8, written as the readme file
    std::string expected;  // empty: builds, its texts as iconv converts them; else a piece of the error
  } cases[] = {
      {"", "Caf\u00e9 Zo\u00eb \u2013 \u00c5lesund \u20ac", "Zo\u00eb\nline two\r\nthree\rfour", ""},
      {"codepage = 1250", "\u0141\u00f3d\u017a \u017b\u00f3\u0142\u0107", "\u0160\u010d\n", ""},
      {"codepage = 1251", "\u041c\u043e\u0441\u043a\u0432\u0430", "\u0416\n", ""},
      {"codepage = 1253", "\u0391\u03b8\u03ae\u03bd\u03b1", "", ""},
      {"codepage = 1254", "\u0130stanbul \u011f\u015f", "", ""},
      {"codepage = 1257", "R\u012bga \u0160iauliai", "", ""},
      {"codepage = 1258", "Ti\u1ebfng Vi\u1ec7t", "", ""},  // composed in UTF-8, a letter and its accent in 1258
      {"", std::string(127 * 2, '\0'), "", ""},                 // 127 × é: 254 bytes of UTF-8
      {"", std::string(128 * 2, '\0'), "",
       "saver.toml:3:9: key 'title': longer than 127 characters (128 bytes); shorten it"},
      {"", "Caf\u00e9 \u041c\u043e\u0441\u043a\u0432\u0430", "",
       "saver.toml:3:9: key 'title': character 6, '\u041c' (U+041C), and 5 more are not in code page 1252 (Western "
       "European); code page 1251 (Cyrillic) has them: write codepage = 1251, or leave them out"},
      {"", "\u041c\u043e\u0441\u043a\u0432\u0430", "",
       "saver.toml:3:9: key 'title': character 1, '\u041c' (U+041C), and 5 more are not in code page 1252 (Western "
       "European); code page 1251 (Cyrillic) has every character of the texts: write codepage = 1251"},
      {"codepage = 1251", "Zo\u00eb \u0416", "",
       "key 'title': character 3, '\u00eb' (U+00EB), is not in code page 1251 (Cyrillic); code page 1252 (Western "
       "European) has it: write codepage = 1252, or leave it out"},
      {"", "Sun \U0001F31E", "", "character 5, '\U0001F31E' (U+1F31E), is not in code page 1252 (Western European); "
                                 "no Windows code page has it: leave it out or write it another way"},
      {"", "Meadow", "one\nZ\u0416\n", "readme.txt:2:2: key 'readme': '\u0416' (U+0416) is not in code page 1252"},
      {"", "Meadow", "ab\xe9", "readme.txt:1:3: not UTF-8 text (byte 0xE9); save the readme as UTF-8"},
      {"codepage = 437", "Meadow", "", "saver.toml:2:12: key 'codepage': 437 is not a single-byte Windows code page "
                                       "the builder converts to; one of 1252 (Western European), 1250 (Central European)"},
      {"codepage = \"1252\"", "Meadow", "", "key 'codepage': expected the number of a Windows code page, got a string"},
  };
  // By reference and not const, because the two titles given as zero bytes are filled in before
  // use.
  for (Case& c : cases) {
    if (!c.title.empty() && c.title[0] == '\0')
      for (size_t i = 0; i < c.title.size(); i += 2) c.title.replace(i, 2, "\u00e9");
    SCOPED_TRACE(c.codePage + " " + c.title.substr(0, 40));
    put("readme.txt", c.readme);
    // The cases share one folder, and a refused one must end without a saver; the one from the
    // case before would look like its own.
    fs::remove(folder_ / "Out.scr");
    CommandResult run = build("name = \"Meadow\"\n" + c.codePage + "\ntitle = \"" + c.title + "\"\n" +
                              (c.readme.empty() ? "" : "readme = \"readme.txt\"\n"));
    if (!c.expected.empty()) {
      EXPECT_EQ(run.exitCode, 1) << run.output;
      EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(folder_ / "Out.scr"));
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // "codepage = " is 11 characters long, so the number starts there: "codepage = 1250" gives
    // 1250. Without the line the builder takes 1252.
    const int codePage = c.codePage.empty() ? 1252 : std::stoi(c.codePage.substr(11));
    ASSERT_EQ(ReadPackageFile(path("Out.scr").c_str()), PackageStatus::Ok);
    EXPECT_EQ(std::string(gPackage.title), Iconv(c.title, codePage, folder_ / "scratch"));
    // "\r\n" is tried before "\n", so a line end that is already Windows' own is not given a
    // second "\r".
    std::string crlf = std::regex_replace(c.readme, std::regex("\r\n|\n"), "\r\n");  // a lone CR stays
    // A saver without a readme has a null pointer here, which must not be made into a string.
    EXPECT_EQ(std::string(gPackage.readmeText ? gPackage.readmeText : ""),
              c.readme.empty() ? "" : Iconv(crlf, codePage, folder_ / "scratch"));
    std::fclose(gPackage.file);
    gPackage.file = nullptr;
    ReleasePackage();

    // Back as UTF-8 in both kinds of output, and a manifest that rebuilds the saver.
    CommandResult inspect = kaleidra("inspect --json " + path("Out.scr"));
    EXPECT_NE(inspect.output.find("\"title\": \"" + c.title + "\""), std::string::npos) << inspect.output;
    EXPECT_NE(inspect.output.find("\"codepage\": " + std::to_string(codePage)), std::string::npos) << inspect.output;
    EXPECT_NE(kaleidra("inspect " + path("Out.scr")).output.find("title      \"" + c.title + "\""), std::string::npos);
    fs::remove_all(folder_ / "again");
    run = kaleidra("inspect " + path("Out.scr") + " --extract " + path("again"));
    EXPECT_NE(run.output.find("rebuilds " + path("Out.scr") + " byte for byte"), std::string::npos) << run.output;
    EXPECT_NE(ReadText(folder_ / "again/saver.toml").find("title = \"" + c.title + "\"\n"), std::string::npos);
    if (!c.readme.empty()) {
      // The extracted readme has plain line ends throughout, so "line two\r\n" comes back with
      // "\n" only, while the lone "\r" before "four" is kept.
      EXPECT_EQ(ReadText(folder_ / "again/readme.txt"), std::regex_replace(c.readme, std::regex("\r\n"), "\n"));
    }
  }
}

// Puts a package together by hand from the writer's own parts, leaving out the code page record,
// and checks that `inspect` still shows its texts correctly. UTF-8 is recognised text by text,
// with 1252 for what is not UTF-8.
TEST_F(BuilderTest, APackageOfAnEarlierBuilderKeepsItsUtf8Texts) {
  // As builders wrote packages before they recorded a code page: the manifest's bytes.
  tools::PackageInput input;
  input.name = "Meadow";
  input.title = "Caf\u00e9 Zo\u00eb";
  // The length is given as 3; the last byte, EB, would open a longer sequence in UTF-8, and as
  // nothing follows it the text cannot be taken for that.
  input.about1 = std::string("Zo\xEB", 3);  // not UTF-8: a byte of code page 1252
  // The records are laid out for a template of 4096 bytes, the size used below, and all but the
  // code page's are kept.
  std::vector<tools::RecordToWrite> records;
  for (tools::RecordToWrite& record : tools::LayOutRecords(input, 4096))
    if (record.kind != KIND_CODE_PAGE) records.push_back(record);
  tools::Bytes saver(4096, 'P');
  // Taken before anything is appended: the directory starts where the template ends, at 4096,
  // since this package has no media between them. The trailer needs this offset after `saver` has
  // grown.
  const uint32_t directory = static_cast<uint32_t>(saver.size());
  tools::AppendDirectory(records, saver);
  tools::AppendTrailer(directory, saver);
  put("Old.scr", std::string(saver.begin(), saver.end()));

  CommandResult inspect = kaleidra("inspect --json " + path("Old.scr"));
  ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
  EXPECT_NE(inspect.output.find("\"title\": \"" + input.title + "\""), std::string::npos) << inspect.output;
  EXPECT_NE(inspect.output.find("\"about1\": \"Zo\u00eb\""), std::string::npos) << inspect.output;
  // JSON's null, and not 1252, tells a reader that the package itself names no code page.
  EXPECT_NE(inspect.output.find("\"codepage\": null"), std::string::npos) << inspect.output;
  CommandResult extract = kaleidra("inspect " + path("Old.scr") + " --extract " + path("old"));
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_NE(extract.output.find("the package names no code page for its texts"), std::string::npos) << extract.output;
}

// Two promises: a message comes from the builder and names its file, with no chatter from the
// libraries it uses, and an output that cannot be written is found before any media is read.
TEST_F(BuilderTest, MessagesNameTheirFileAndComeBeforeTheWork) {
  // A track with a stretch of bytes that look like frame headers, for libmpg123 (inside
  // libsndfile) to print its notes on as it converts the clip; a TIFF cut after its header.
  const std::string m = path("media");
  ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 " + m + "/s.wav synth 1 sine 440 && lame --quiet " + m + "/s.wav " +
                         m + "/long.mp3 && convert -size 64x64 xc:red -compress zip " + m + "/p.tif")
                            .c_str()),
            0);
  std::string mp3 = ReadText(folder_ / "media/long.mp3");
  // Writes the same four bytes a hundred times, from 1000 to just before 1400, over what was
  // there. The file keeps its length, so the frames after that stretch stay where they were.
  for (size_t at = 1000; at < 1400; at += 4) mp3.replace(at, 4, "\xFF\xFB\x90\x64");
  put("media/resync.mp3", mp3);
  put("media/cut.tif", ReadText(folder_ / "media/p.tif").substr(0, 300));
  fs::create_directories(folder_ / "empty");
  // A folder with a saver's suffix: the name passes, and only a look at the disk shows that
  // nothing can be written there.
  fs::create_directories(folder_ / "dir.scr");
  struct Case {
    std::string arguments, manifest;
    // `absent` lists what must not appear: the media's name when the output was refused first, a
    // library's own notes, or a message of the wrong kind.
    std::vector<std::string> expected, absent;
    int exitCode;
  } cases[] = {
      {"build " + path("saver.toml") + " -o " + path("none/Out.scr"),
       "name = \"A\"\npictures = [\"media/a.jpg\"]\n",
       {path("none/Out.scr") + ": cannot be written: there is no folder " + path("none") + "/; make it first",
        "nothing read or converted"},
       {"a.jpg"}, 1},
      {"build " + path("saver.toml") + " -o " + path("dir.scr"), "name = \"A\"\n", {path("dir.scr") + ": is a folder"}, {}, 1},
      {"check " + path("saver.toml"), "name = \"A\"\nsounds = [\"media/resync.mp3\"]\n",
       {"no errors"}, {"libmpg123", "Note:", "resync"}, 0},
      {"check " + path("saver.toml"), "name = \"A\"\npictures = [\"media/cut.tif\"]\n",
       {path("media/cut.tif") + ": a damaged TIFF file: TIFFFetchDirectory: "}, {"Not a JPEG"}, 1},
      {"play " + path("") + " --settings", "name = \"Here\"\n[defaults]\nredraw_speed = 9\n",
       {"redraw_speed = 9"}, {"Corrupted"}, 0},
      {"play " + path("empty") + " --settings", "", {path("empty") + ": a folder without a saver.toml"}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The cases share the test's folder, so one without a manifest finds the file of the case
    // before it. The last case does not mind, as it points at another folder.
    if (!c.manifest.empty()) put("saver.toml", c.manifest);
    CommandResult run = kaleidra(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    for (const std::string& piece : c.expected) EXPECT_NE(run.output.find(piece), std::string::npos) << run.output;
    for (const std::string& piece : c.absent) EXPECT_EQ(run.output.find(piece), std::string::npos) << run.output;
  }
  // On a terminal, play shows the build's progress as build does.
  put("saver.toml", "name = \"A\"\npictures = [\"media/a.jpg\"]\n");
  // Starts the program directly, with the template named in the environment as kaleidra() does,
  // because that helper runs its commands in a pipe.
  CommandResult terminal = RunOnTerminal("KALEIDRA_PLAYER=" + path("player.exe") + " " + KALEIDRA_BUILDER + " play " +
                                         path("") + " --settings");
  EXPECT_EQ(terminal.exitCode, 0) << terminal.output;
  EXPECT_NE(terminal.output.find("[1/1] " + path("media/a.jpg") + ": stored"), std::string::npos) << terminal.output;
}

// Every name in `folder`, hidden ones too.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A folder's entries come in no fixed order; sorted, two lists can be compared with `==`.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether process `pid` holds a file that is no longer in any folder (the builder's
// spool, removed from its folder as soon as it is made) with bytes in it.
bool HoldsFilledUnnamedFile(pid_t pid) {
  // Passed to the calls that would otherwise throw: the process may end or close a file between
  // two steps, and that simply counts as not found.
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (const fs::directory_entry& entry : fs::directory_iterator(descriptors, error)) {
    // On Linux each entry here is a link to an open file, and its target gets "(deleted)" at the
    // end once the file has no name left.
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // stat follows the link to the open file itself, which still works after its name is gone. A
    // size above zero means that the work has begun, not just that the file was made.
    struct stat facts {};
    if (target.find("(deleted)") != std::string::npos && ::stat(entry.path().c_str(), &facts) == 0 &&
        facts.st_size > 0)
      return true;
  }
  return false;
}

// A build that cannot finish, for a full disk, the file size limit or Ctrl-C and SIGTERM
// half-way through, leaves the saver built before byte for byte and nothing else behind
// in the folder; a full disk or the limit is an error that names the folder.
TEST_F(BuilderTest, AnUnfinishedBuildLeavesTheSaverBeforeItAndNoTemporaryFile) {
  // Forty-eight noisy photos to scale down: work enough to be stopped in the middle of.
  ASSERT_EQ(std::system(("convert -seed 3 -size 1600x1200 plasma:fractal -attenuate 0.3 +noise Gaussian -quality 90 " +
                         path("media/photo.jpg"))
                            .c_str()),
            0);
  // Read once and written many times, as making each noisy photo anew with convert would take far
  // longer.
  const std::string photo = ReadText(folder_ / "media/photo.jpg");
  // The number after the picture's end makes each file's bytes differ, so none is a plain copy of
  // another. Counting from 100 keeps the names equally long, so name order is number order.
  for (int i = 0; i < 48; ++i) put("media/p" + std::to_string(100 + i) + ".jpg", photo + std::to_string(i));
  const std::string manifest = "fit = \"400x300\"\npictures = [\"media/p*.jpg\"]\n";
  const auto buildTo = [&](const std::string& out, const std::string& player = "player.exe") {
    return std::string(KALEIDRA_BUILDER) + " build " + path("saver.toml") + " -o " + out + " --player " + path(player);
  };
  const std::string command = buildTo(path("Photos.scr"));
  put("saver.toml", "name = \"Before\"\n" + manifest);
  // The first, undisturbed build: it makes the saver that must survive, and --json gives the size
  // of the prepared pictures, from which the limits below are reckoned.
  CommandResult before = RunCommand(command + " --json");
  ASSERT_EQ(before.exitCode, 0) << before.output;
  // The matches are positions inside `before.output` and not copies, so that string has to stay
  // unchanged until the number has been read from them.
  const std::smatch pictures = [&] {
    std::smatch match;
    std::regex_search(before.output, match, std::regex("\"payload\": \\{\"pictures\": ([0-9]+)"));
    return match;
  }();
  ASSERT_FALSE(pictures.empty()) << before.output;
  const long long pictureBytes = std::stoll(pictures[1]);
  const std::string saverBefore = ReadText(folder_ / "Photos.scr");
  // Taken after the first build, so the list holds Photos.scr; each interrupted build must leave
  // exactly these names.
  const std::vector<std::string> names = NamesIn(folder_);
  // The next build would write another saver.
  put("saver.toml", "name = \"After\"\n" + manifest);

  // The file size limit, in the spool of the prepared pictures and then in the saver
  // itself (the template, the pictures, the directory: past the pictures alone).
  for (long long limit : {pictureBytes / 2, pictureBytes + 2048}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    // The limit holds for each file by itself. Half the pictures' size stops the spool. The
    // pictures plus 2048 bytes let the spool finish, but the saver also needs the template's 4096
    // bytes, so it is the one stopped.
    CommandResult full = RunCommand("prlimit --fsize=" + std::to_string(limit) + " " + command);
    // Exit code 1 also shows that the builder ended by itself: passing this limit raises SIGXFSZ,
    // which by default kills the process.
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find(path("Photos.scr") + ": cannot be written: the file in " + folder_.string() +
                               "/ grew past the largest file this process may write (the file size limit"),
              std::string::npos)
        << full.output;
    EXPECT_NE(full.output.find("no saver written"), std::string::npos) << full.output;
    EXPECT_EQ(ReadText(folder_ / "Photos.scr"), saverBefore);
    EXPECT_EQ(NamesIn(folder_), names);
  }

  // Ctrl-C and SIGTERM while the photos are being prepared, one at a time.
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    // Forked by hand, since the test needs the process id to watch and to signal. The shell's
    // `exec` replaces the shell with the builder, so this id is the builder's own.
    const pid_t child = ::fork();
    if (child == 0) {
      // Ignored signals stay ignored across exec. If the test was started with one of them
      // ignored, the builder would inherit that, so they are set back first.
      for (int ending : {SIGINT, SIGTERM, SIGHUP}) ::signal(ending, SIG_DFL);
      ::execl("/bin/sh", "sh", "-c", ("exec " + command + " --jobs 1 >/dev/null 2>&1").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Bounds the wait; a build that never fills its spool leads to a failed check and not to a
    // test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HoldsFilledUnnamedFile(child) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A process that ended by its own exit is not a pass, even if the files are right: the signal
    // would have come too late to test anything.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended by itself before the signal, status " << status;
    // The builder must die of the very signal it was sent, so that a shell or a script that
    // started it can tell an interruption from an error.
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadText(folder_ / "Photos.scr"), saverBefore);
    EXPECT_EQ(NamesIn(folder_), names);
  }

  // SIGTERM while the saver itself is being written: a template of 64 MB makes the
  // writing and its flush to the disk long enough to be caught at.
  put("large-player.exe", std::string(64 << 20, 'P'));
  {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGTERM, SIG_DFL);
      ::execl("/bin/sh", "sh", "-c",
              ("exec " + buildTo(path("Photos.scr"), "large-player.exe") + " >/dev/null 2>&1").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    bool seen = false;
    // Looks for the saver's temporary name while the build runs; waitpid with WNOHANG gives 0 as
    // long as it does. The name is searched only after such a 0, so when `seen` becomes true the
    // child has not been waited for and its id is still good for the kill below.
    while (!seen && ::waitpid(child, &status, WNOHANG) == 0)
      for (const std::string& name : NamesIn(folder_)) seen = seen || name.rfind(".Photos.scr.partial-", 0) == 0;
    if (seen) {
      ::kill(child, SIGTERM);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(seen && WIFSIGNALED(status)) << "the saver was written before it could be seen, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ReadText(folder_ / "Photos.scr"), saverBefore);
    // The large template was put here after `names` was taken, so it has to go before the lists
    // are compared.
    fs::remove(folder_ / "large-player.exe");
    EXPECT_EQ(NamesIn(folder_), names);
  }

  // A disk that fills up: a small tmpfs in a mount namespace of the build's own, where the
  // machine lets an unprivileged user make one. It holds the saver built before and room
  // for half the spool of the pictures, then for all of it and half the new saver.
  fs::create_directories(folder_ / "small");
  const std::string small = path("small");
  const long long saverBytes = static_cast<long long>(saverBefore.size());
  // The size of the small disk is the old saver plus `room`. With half the pictures' size the
  // spool cannot be finished; with all of it and half a saver more, the spool fits and the new
  // saver does not.
  for (long long room : {pictureBytes / 2, pictureBytes + saverBytes / 2}) {
    SCOPED_TRACE("room " + std::to_string(room));
    // unshare gives the command its own mounts and lets it act as root there, so the small disk
    // goes away with it. The single quotes leave `$?` to the inner shell, and `echo exit $?` must
    // follow the build at once, before another command replaces the status. The list and the
    // comparison also have to run inside, where the disk can be seen.
    CommandResult run = RunCommand("unshare -rm sh -c 'mount -t tmpfs -o size=" + std::to_string(saverBytes + room) +
                                   " none " + small + " && cp " + path("Photos.scr") + " " + small + "/ && " +
                                   buildTo(small + "/Photos.scr") + "; echo exit $?; ls -A " + small + "; cmp " +
                                   path("Photos.scr") + " " + small + "/Photos.scr && echo same'");
    // Without an "exit " line the inner script did not get to run, as on a machine that refuses
    // such namespaces. That says nothing about the builder, so the test is skipped and not failed.
    if (run.output.find("exit ") == std::string::npos) {
      fs::remove(folder_ / "small");
      GTEST_SKIP() << "no tmpfs of our own here (" << run.output << "); the file size limit stood for a full disk";
    }
    EXPECT_NE(run.output.find(small + "/Photos.scr: cannot be written: no space left on the disk that holds " + small +
                              "/ (ENOSPC)"),
              std::string::npos)
        << run.output;
    // Only the saver from before is left on the full disk, as it was.
    EXPECT_NE(run.output.find("exit 1\nPhotos.scr\nsame\n"), std::string::npos) << run.output;
  }
  fs::remove(folder_ / "small");
}

}  // namespace
}  // namespace kaleidra::test
