// The package reader on a whole file, as the player opens its own: trailer, directory,
// payloads and checksums, the texts and item lists it fills, then ExtractRange of every
// item, as the slide step does for pictures and the track player for tracks.

#include <cstring>

#include "core/ItemList.h"
#include "core/Package.h"
#include "fuzz/FuzzSupport.h"

using namespace kaleidra;

namespace {

void CheckText(const char (&text)[kTextCapacity]) { FUZZ_CHECK(std::memchr(text, 0, kTextCapacity) != nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string package = fuzz::ScratchPath("package.scr");
  static const std::string item = fuzz::ScratchPath("item");
  fuzz::WriteFile(package, data, size);

  if (ReadPackageFile(package.c_str()) == PackageStatus::Ok) {
    FUZZ_CHECK(gPackage.file != nullptr);
    FUZZ_CHECK(gPackage.count >= 1 && gPackage.count <= kMaxRecords);
    for (const char(*text)[kTextCapacity] :
         {&gPackage.saverName, &gPackage.title, &gPackage.aboutLine1, &gPackage.aboutLine2})
      CheckText(*text);
    if (gPackage.readmeText) FUZZ_CHECK(std::strlen(gPackage.readmeText) == size_t(gPackage.readmeLength));
    if (gPackage.linkAddress) (void)std::strlen(gPackage.linkAddress);

    // Every payload is readable to its end and beyond by its terminating zero.
    uint32_t sum = 0;
    for (int i = 0; const PackageRecord* record = RecordAt(i); ++i) {
      if (!record->payload) continue;
      for (int32_t k = 0; k <= record->payloadLength; ++k) sum += record->payload[k];
      FUZZ_CHECK(record->payload[record->payloadLength] == 0);
    }
    (void)sum;

    for (ItemList* list : {&PictureList, &SoundList, &MusicList, &TrackList}) {
      FUZZ_CHECK(list->count() <= gPackage.count);
      for (int i = 0; i < list->count(); ++i) {
        const PackageRecord* record = list->at(i);
        FUZZ_CHECK(record >= gPackage.records && record < gPackage.records + gPackage.count);
        const bool extracted = ExtractRange(record->value, record->endOffset, item.c_str());
        // A range inside the file always extracts; one outside it never does.
        const bool inside = record->value >= 0 && record->endOffset >= record->value &&
                            size_t(record->endOffset) <= size;
        FUZZ_CHECK(extracted == inside);
      }
    }
    std::fclose(gPackage.file);
    gPackage.file = nullptr;
  } else {
    FUZZ_CHECK(gPackage.file == nullptr && gPackage.count == 0);
  }
  ReleasePackage();
  return 0;
}
