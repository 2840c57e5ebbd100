// The builder as its users run it: manifests in, a saver or a clear error out.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/ItemList.h"
#include "core/Package.h"

namespace kaleidra::test {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int exitCode;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult run{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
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

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kaleidra-builder-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "media");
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
  void TearDown() override { fs::remove_all(folder_); }

  void put(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }

  CommandResult build(const std::string& manifest, const std::string& out = "Out.scr") {
    put("saver.toml", manifest);
    return RunCommand(std::string(KALEIDRA_BUILDER) + " build " + (folder_ / "saver.toml").string() + " -o " +
                      (folder_ / out).string() + " --player " + (folder_ / "player.exe").string());
  }

  fs::path folder_;
};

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
  ASSERT_EQ(ReadPackageFile((folder_ / "Out.scr").string().c_str()), PackageStatus::Ok);
  EXPECT_STREQ(gPackage.saverName, "Meadow");
  EXPECT_STREQ(gPackage.title, "Green Meadow");
  EXPECT_STREQ(gPackage.aboutLine1, "By us");
  EXPECT_EQ(std::string(gPackage.readmeText), "Hello.\n");
  EXPECT_STREQ(gPackage.linkAddress, "https://example.org/");
  EXPECT_EQ(gPackage.backgroundColour, 0x000080FFu);
  EXPECT_EQ(gPackage.defaults[DEFAULT_REDRAW_SPEED], 20);
  EXPECT_EQ(gPackage.defaults[DEFAULT_SOUND_PAUSE], 3);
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
  EXPECT_EQ(PictureList.at(0)->endOffset - PictureList.at(0)->value,
            static_cast<int32_t>(std::filesystem::file_size(folder_ / "media/a.jpg")));
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  ReleasePackage();

  CommandResult inspect = RunCommand(std::string(KALEIDRA_BUILDER) + " inspect " + (folder_ / "Out.scr").string());
  EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
  EXPECT_NE(inspect.output.find("2 pictures, 1 sounds, 1 music, 1 tracks"), std::string::npos) << inspect.output;
  EXPECT_NE(inspect.output.find("#FF8000"), std::string::npos);
}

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

TEST_F(BuilderTest, BadInputNamesTheFileAndWritesNothing) {
  put("media/notjpeg.jpg", "GIF89a....");
  put("media/bad.wav", "RIFF\x04\x00\x00\x00WAVE");
  put("media/bad.mid", "MTrk....");
  put("media/bad.mp3", std::string(100, 'x'));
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest.substr(0, 80));
    CommandResult run = build(c.manifest);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder_ / "Out.scr"));
    EXPECT_FALSE(fs::exists(folder_ / "Out.scr.partial"));
  }
  CommandResult wrongName = build("name = \"A\"\n", "Out.bmp");
  EXPECT_NE(wrongName.exitCode, 0);
  EXPECT_NE(wrongName.output.find("must end in .scr"), std::string::npos);
}

TEST_F(BuilderTest, ConvertsAuthorsMediaAndReportsEachFile) {
  std::string media = (folder_ / "media").string() + "/";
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
  ASSERT_EQ(SoundList.count(), 6);
  for (int i = 0; i < SoundList.count(); ++i) {
    const PackageRecord* clip = SoundList.at(i);
    ASSERT_GE(clip->payloadLength, 44);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clip->payload), 4), "RIFF");
    EXPECT_EQ(clip->payload[20], 1) << i;   // WAVE_FORMAT_PCM
    EXPECT_EQ(clip->payload[34], 16) << i;  // bits per sample
    EXPECT_LE(clip->payload[22], 2) << i;   // channels
  }
  std::fclose(gPackage.file);
  gPackage.file = nullptr;
  ReleasePackage();
}

TEST_F(BuilderTest, InspectGivesThePlayersMessageForADamagedPackage) {
  ASSERT_EQ(build("name = \"Meadow\"\n").exitCode, 0);
  fs::path saver = folder_ / "Out.scr";
  std::fstream file(saver, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(-1, std::ios::end);
  file.put('\x7F');
  file.close();
  CommandResult run = RunCommand(std::string(KALEIDRA_BUILDER) + " inspect " + saver.string());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find("Corrupted scr file (pointer)!"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kaleidra::test
