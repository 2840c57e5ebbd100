// The slide step's order of work over a recording window side: the cursor rule, the two
// temporary files made and deleted in order, what each failure skips, and the palette,
// compose and present steps; then a step over real files and the package file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ItemList.h"
#include "core/Package.h"
#include "core/Settings.h"
#include "pictures/Dib.h"
#include "pictures/Fixtures.h"
#include "pictures/JpegToBmp.h"
#include "pictures/SlideStep.h"

namespace kaleidra {
namespace {

std::string Str(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Notes every call of the step into one log shared by its window and file sides.
struct Log {
  std::vector<std::string> calls;
  void add(const std::string& call) { calls.push_back(call); }
};

// The window side of a step without a window: each call writes a fixed text to the log, and the
// public fields, set by a test beforehand, decide what the step is told. The texts are compared
// literally, so changing one means changing the expected lists.
class FakeScreen : public SlideScreen {
 public:
  explicit FakeScreen(Log& log) : log_(log) {}
  Rect beginStep() override {
    log_.add("GetDC");
    return client;
  }
  void hideCursor() override { log_.add("ShowCursor(FALSE)"); }
  void beep() override { log_.add("MessageBeep"); }
  bool loadPicture(const char* bmpPath, int32_t& width, int32_t& height) override {
    log_.add(std::string("LoadDibFile ") + bmpPath);
    // By default the size comes from the fields and no file is touched, which suits the paths that
    // `FakeFiles` only invents.
    if (!loadFromFile) {
      width = pictureWidth;
      height = pictureHeight;
      return loads;
    }
    // Reads the BMP file the step converted, as the player's loader would.
    struct File : DibFile {
      FILE* f;
      int32_t read(void* b, uint32_t n) override { return static_cast<int32_t>(std::fread(b, 1, n, f)); }
      void seek(uint32_t o) override { std::fseek(f, static_cast<long>(o), SEEK_SET); }
    } file;
    struct Block : DibBlock {
      std::vector<uint8_t> bytes;
      bool allocate(uint32_t n) override { bytes.resize(n); return true; }
      bool resize(uint32_t n) override { bytes.resize(n); return true; }
      uint8_t* lock() override { return bytes.data(); }
      void unlock() override {}
      void release() override { bytes.clear(); }
    } block;
    // The file must be open before `ReadDib` gets the reader, which uses the handle unchecked; it
    // is closed before the result is examined, so both outcomes release it.
    file.f = std::fopen(bmpPath, "rb");
    if (!file.f) return false;
    const bool read = ReadDib(file, block);
    std::fclose(file.f);
    if (!read) return false;
    const auto* header = reinterpret_cast<const DibHeader*>(block.bytes.data());
    width = DibGetWidth(header);
    height = DibGetHeight(header);
    return true;
  }
  bool isPaletteDevice() override {
    log_.add("SIZEPALETTE");
    return paletteDevice;
  }
  void makePalette() override { log_.add("MakeSystemPalette"); }
  // Logs client, destination and source in that order, each as left, top, right, bottom.
  void compose(const Rect& c, const Rect& destination, const Rect& source) override {
    log_.add("compose " + Str(c) + " " + Str(destination) + " " + Str(source));
  }
  void present(const Rect&, bool useEffects) override { log_.add(useEffects ? "PlayTransition" : "BitBlt"); }
  void releasePicture() override { log_.add("release"); }
  void endStep() override { log_.add("ReleaseDC"); }

  Rect client{0, 0, 1024, 768};
  int32_t pictureWidth = 800, pictureHeight = 600;
  bool loads = true;
  bool loadFromFile = false;
  bool paletteDevice = false;

 private:
  Log& log_;
};

// The file side of a step without any disk access: paths are just the prefix plus ".tmp", so the
// expected lists can name them, and results come from the public fields.
class FakeFiles : public SlideFiles {
 public:
  explicit FakeFiles(Log& log) : log_(log) {}
  bool makeTempFile(const char* prefix, char (&path)[platform::kMaxPath]) override {
    log_.add(std::string("MakeTempFile ") + prefix);
    std::snprintf(path, sizeof path, "%s.tmp", prefix);
    // The call is logged and the path filled in even when this reports failure, so a failed
    // attempt still shows in the log.
    return std::strcmp(prefix, failPrefix) != 0;
  }
  bool extract(int32_t start, int32_t end, const char* path) override {
    log_.add("ExtractRange " + std::to_string(start) + " " + std::to_string(end) + " " + path);
    return extracts;
  }
  int convert(const char* jpegPath, const char* bmpPath) override {
    log_.add(std::string("ConvertJpegToBmp ") + jpegPath + " " + bmpPath);
    return convertResult;
  }
  void deleteFile(const char* path) override { log_.add(std::string("DeleteFileA ") + path); }

  bool extracts = true;
  int convertResult = kBmpComplete;
  const char* failPrefix = "";

 private:
  Log& log_;
};

class SlideStepTest : public ::testing::Test {
 protected:
  // Record i covers 100 * (i + 1) up to 50 more, so an `ExtractRange` entry tells which record a
  // step took: 200 250 is the second. The list refers to the records themselves, so changing a
  // record later changes what the steps read.
  void SetUp() override {
    PictureList.reset();
    gSettings = SaverSettings{};
    for (int i = 0; i < 3; ++i) {
      records[i].kind = KIND_PICTURE;
      records[i].value = 100 * (i + 1);
      records[i].endOffset = 100 * (i + 1) + 50;
      PictureList.append(&records[i]);
    }
  }
  // The list and settings are global, and the list must let go of the records before the fixture
  // that owns them is destroyed.
  void TearDown() override {
    PictureList.reset();
    gSettings = SaverSettings{};
  }

  // Runs one step and returns only its calls; the position in the list carries over from one
  // `Step` to the next.
  std::vector<std::string> Step() {
    log.calls.clear();
    RunSlideStep(screen, files);
    return log.calls;
  }

  PackageRecord records[3];
  Log log;
  FakeScreen screen{log};
  FakeFiles files{log};
};

using Calls = std::vector<std::string>;

TEST_F(SlideStepTest, AStepRunsInItsOrder) {
  EXPECT_EQ(Step(), (Calls{
                        "GetDC",
                        "ShowCursor(FALSE)",
                        "MakeTempFile SSB",
                        "MakeTempFile SSJ",
                        "ExtractRange 100 150 SSJ.tmp",
                        "ConvertJpegToBmp SSJ.tmp SSB.tmp",
                        "LoadDibFile SSB.tmp",
                        "SIZEPALETTE",
                        "compose 0,0,1024,768 112,84,912,684 0,0,800,600",
                        "BitBlt",
                        "release",
                        "DeleteFileA SSB.tmp",
                        "DeleteFileA SSJ.tmp",
                        "ReleaseDC",
                    }));
  // The next steps take the next records, back to the first after the last.
  EXPECT_EQ(Step()[4], "ExtractRange 200 250 SSJ.tmp");
  // Index 4 is the extraction because `GetDC`, the cursor call and the two temporary files come
  // before it.
  EXPECT_EQ(Step()[4], "ExtractRange 300 350 SSJ.tmp");
  EXPECT_EQ(Step()[4], "ExtractRange 100 150 SSJ.tmp");
}

TEST_F(SlideStepTest, CursorIsHiddenOnlyAbove600PixelsWide) {
  const std::pair<int32_t, bool> cases[] = {{600, false}, {601, true}, {152, false}, {1920, true}};
  for (auto [width, hides] : cases) {
    screen.client = Rect{0, 0, width, 112};
    Calls calls = Step();
    // With the cursor left alone, index 1 is the first `MakeTempFile` instead.
    EXPECT_EQ(calls[1] == "ShowCursor(FALSE)", hides) << width;
  }
}

TEST_F(SlideStepTest, PaletteResizeAndEffectsAreTakenOnEveryStep) {
  screen.paletteDevice = true;
  gSettings.UseEff = 5;
  gSettings.Resize = 1;
  screen.pictureWidth = 640;
  screen.pictureHeight = 480;
  Calls calls = Step();
  // One more than the 14 calls of a plain step: `MakeSystemPalette` comes in at index 8 and moves
  // the rest down.
  ASSERT_EQ(calls.size(), 15u);
  EXPECT_EQ(calls[7], "SIZEPALETTE");
  EXPECT_EQ(calls[8], "MakeSystemPalette");
  // 640 x 480 has the client's 4:3 shape, so scaling fills it with no border.
  EXPECT_EQ(calls[9], "compose 0,0,1024,768 0,0,1024,768 0,0,640,480");
  EXPECT_EQ(calls[10], "PlayTransition");
}

TEST_F(SlideStepTest, FailuresSkipTheRestOfThePictureButTheFilesGoAsUsual) {
  const Calls ending{"DeleteFileA SSB.tmp", "DeleteFileA SSJ.tmp", "ReleaseDC"};
  // Checks that `last` was logged and that nothing but the clean-up follows it. The list has no
  // "release", so a picture that never loaded must not be released either.
  auto endsAfter = [&](const Calls& calls, const std::string& last) {
    auto at = std::find(calls.begin(), calls.end(), last);
    EXPECT_NE(at, calls.end()) << last;
    // Without this return, `at + 1` would step past the end of the log.
    if (at == calls.end()) return;
    EXPECT_EQ(Calls(at + 1, calls.end()), ending) << last;
  };

  // Extraction fails: a beep, and no conversion of the empty file.
  files.extracts = false;
  Calls calls = Step();
  endsAfter(calls, "MessageBeep");
  EXPECT_EQ(calls[4], "ExtractRange 100 150 SSJ.tmp");
  files.extracts = true;

  // libjpeg gave up: the partial BMP is not loaded.
  files.convertResult = kJpegDecodeFailed;
  endsAfter(Step(), "ConvertJpegToBmp SSJ.tmp SSB.tmp");

  // The other conversion failures leave the BMP empty, and the loader finds nothing.
  files.convertResult = kJpegNotOpened;
  // `loads` stays false for both remaining checks: the step still tries the loader after
  // `kJpegNotOpened`, and a failed load ends it the same way after a complete conversion.
  screen.loads = false;
  endsAfter(Step(), "LoadDibFile SSB.tmp");
  files.convertResult = kBmpComplete;
  endsAfter(Step(), "LoadDibFile SSB.tmp");
}

TEST_F(SlideStepTest, AnEmptyListMakesAndDeletesTheFilesAndDrawsNothing) {
  PictureList.reset();
  // A client 152 wide keeps the cursor call out of the expected list.
  screen.client = Rect{0, 0, 152, 112};
  EXPECT_EQ(Step(), (Calls{"GetDC", "MakeTempFile SSB", "MakeTempFile SSJ", "DeleteFileA SSB.tmp",
                           "DeleteFileA SSJ.tmp", "ReleaseDC"}));
}

TEST_F(SlideStepTest, WithoutATemporaryFileNothingIsDrawnAndOnlyTheMadeFileIsDeleted) {
  files.failPrefix = "SSJ";
  EXPECT_EQ(Step(), (Calls{"GetDC", "ShowCursor(FALSE)", "MakeTempFile SSB", "MakeTempFile SSJ",
                           "DeleteFileA SSB.tmp", "ReleaseDC"}));
  // Even when the first file fails, the second is still requested, and then it is the one to
  // delete.
  files.failPrefix = "SSB";
  EXPECT_EQ(Step(), (Calls{"GetDC", "ShowCursor(FALSE)", "MakeTempFile SSB", "MakeTempFile SSJ",
                           "DeleteFileA SSJ.tmp", "ReleaseDC"}));
  // Two steps have run by now, and neither may have moved the list on.
  EXPECT_EQ(PictureList.position(), 5000) << "no picture was taken";
}

// Real temporary files, the package file and the converter: a good picture, a damaged
// one and the next good one, and afterwards no file of the steps is left.
TEST_F(SlideStepTest, StepsOverThePackageFileLeaveNoTemporaryFiles) {
  test::ScratchDir dir;
  // A directory of its own inside the scratch one, so the JPEGs and the package file do not count
  // in the emptiness check at the end.
  const std::string temp = dir.path("tmp");
  std::filesystem::create_directory(temp);
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied because `setenv` may invalidate the pointer from `getenv`; afterwards `oldTmp` only
  // tells whether the variable was set.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", temp.c_str(), 1);

  const test::Bytes good = test::ReadBytes(test::MakeJpeg(dir, "good", 40, 30, true, "convert", "-quality 90"));
  // The filler puts the first picture at offset 64, so a reader that ignored the start offset
  // would fail.
  test::Bytes package(64, 0x11);
  auto add = [&](const test::Bytes& bytes, PackageRecord& record) {
    record.value = static_cast<int32_t>(package.size());
    package.insert(package.end(), bytes.begin(), bytes.end());
    // The end offset is one past the picture's last byte, which is also where the next picture
    // starts.
    record.endOffset = static_cast<int32_t>(package.size());
  };
  add(good, records[0]);
  add(test::Bytes(good.begin(), good.begin() + 200), records[1]);  // cut before its scan
  add(good, records[2]);
  const std::string packagePath = dir.path("saver.scr");
  test::WriteBytes(packagePath, package);
  FILE* saved = gPackage.file;
  gPackage.file = std::fopen(packagePath.c_str(), "rb");
  ASSERT_NE(gPackage.file, nullptr);

  screen.loadFromFile = true;
  auto step = [&] {
    log.calls.clear();
    // `PackageSlideFiles` replaces the fake, so this log has only the screen's calls; deletions
    // are checked through the directory instead.
    RunSlideStep(screen, PackageSlideFiles());
    return log.calls;
  };
  Calls first = step();
  // 40 x 30 centred in 1024 x 768: left (1024 - 40) / 2 = 492, top (768 - 30) / 2 = 369.
  EXPECT_NE(std::find(first.begin(), first.end(), "compose 0,0,1024,768 492,369,532,399 0,0,40,30"), first.end());
  testing::internal::CaptureStderr();
  Calls damaged = step();
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("JPEG"), std::string::npos) << "libjpeg's message: " << messages;
  EXPECT_EQ(damaged.back(), "ReleaseDC");
  // Matched by its beginning, since the real temporary path after it is not known in advance.
  EXPECT_EQ(std::count_if(damaged.begin(), damaged.end(),
                          [](const std::string& c) { return c.rfind("LoadDibFile", 0) == 0; }),
            0);
  // The damaged picture has used up its turn, so this step goes on to the third record.
  Calls third = step();
  EXPECT_NE(std::find(third.begin(), third.end(), "compose 0,0,1024,768 492,369,532,399 0,0,40,30"), third.end());
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "no SSJ or SSB file is left";

  std::fclose(gPackage.file);
  gPackage.file = saved;
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace kaleidra
