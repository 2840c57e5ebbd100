/*
 * Runs the loading and saving of the saver's settings against an in-memory registry, so raw value
 * bytes can be planted and inspected. A load starts from the defaults in gPackage, lets values
 * stored under the saver's own key override them, and leaves the result in gSettings; a save sends
 * gSettings back through the same interface. Both structures are globals, so the fixture fills the
 * package before a test and clears both afterwards. The last test passes SettingValues to the same
 * two functions in place of the registry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Package.h"
#include "core/SettingValues.h"
#include "core/Settings.h"

namespace kaleidra::test {
namespace {

// A registry of keys holding raw value data, as the settings see it.
class StandInRegistry : public platform::Registry {
 public:
  using Values = std::map<std::string, std::vector<uint8_t>>;
  // Handles given out are pointers to the mapped values. They stay good while other keys are
  // added, because std::map does not move its elements.
  std::map<std::string, Values> keys;
  // Value names in the order they were set, repeats included, so a test can check both the order
  // and that nothing was written.
  std::vector<std::string> writes;
  bool refuseKeys = false;
  // Opens minus closes; a refused open is not counted, so balanced use ends at zero.
  int openKeys = 0;

  Key createUserKey(const char* path) override {
    if (refuseKeys) return nullptr;
    ++openKeys;
    return &keys[path];
  }
  // On entry size is the capacity of data, on success the stored length. A missing or too long
  // value fails before anything is copied, so the caller's bytes stay as they were; a shorter one
  // replaces only the leading bytes.
  bool queryValue(Key key, const char* name, void* data, uint32_t* size) override {
    Values& values = *static_cast<Values*>(key);
    auto found = values.find(name);
    if (found == values.end() || found->second.size() > *size) return false;
    std::memcpy(data, found->second.data(), found->second.size());
    *size = static_cast<uint32_t>(found->second.size());
    return true;
  }
  bool setDword(Key key, const char* name, uint32_t value) override {
    writes.push_back(name);
    auto& data = (*static_cast<Values*>(key))[name];
    data.assign(reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4);
    return true;
  }
  void closeKey(Key) override { --openKeys; }

  // Lowest byte first, the layout setDword produces on a little-endian machine, which lets the
  // tests compare the two directly.
  static std::vector<uint8_t> Dword(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  }
};

// Ends in the saver name that SetUp puts into the package; the two must agree, or planted values
// would not be found.
const char* kKey = "Software\\Kaleidra\\Meadow";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(gPackage.saverName, "Meadow");
    // A different number for each index, so a setting that took its neighbour's default would show
    // up.
    for (int i = 0; i < kDefaultCount; ++i) gPackage.defaults[i] = 100 + i;
  }
  void TearDown() override {
    std::memset(gPackage.saverName, 0, sizeof gPackage.saverName);
    std::memset(gPackage.defaults, 0, sizeof gPackage.defaults);
    gSettings = SaverSettings{};
  }
  StandInRegistry registry_;
};

TEST_F(SettingsTest, PackageDefaultsApplyWithoutStoredValues) {
  LoadSettings(registry_);
  EXPECT_EQ(gSettings.RedrawSpeed, 100 + DEFAULT_REDRAW_SPEED);
  EXPECT_EQ(gSettings.SoundSpeed, 100 + DEFAULT_SOUND_PAUSE);
  EXPECT_EQ(gSettings.Resize, 100 + DEFAULT_RESIZE);
  EXPECT_EQ(gSettings.Shuffle, 100 + DEFAULT_SHUFFLE);
  EXPECT_EQ(gSettings.Mute, 100 + DEFAULT_MUTE);
  EXPECT_EQ(gSettings.MuteMusic, 100 + DEFAULT_MUTE_MUSIC);
  EXPECT_EQ(gSettings.SoundShuffle, 100 + DEFAULT_SOUND_SHUFFLE);
  EXPECT_EQ(gSettings.UseEff, 100 + DEFAULT_USE_EFFECTS);
  // The key is made when missing, and closed again.
  EXPECT_EQ(registry_.keys.count(kKey), 1u);
  EXPECT_EQ(registry_.openKeys, 0);
}

TEST_F(SettingsTest, StoredValuesOverrideAndAreUsedUnchecked) {
  registry_.keys[kKey]["RedrawSpeed"] = StandInRegistry::Dword(90);
  registry_.keys[kKey]["Mute"] = StandInRegistry::Dword(0);
  registry_.keys[kKey]["UseEff"] = StandInRegistry::Dword(0xFFFFFFFF);
  registry_.keys["Software\\Kaleidra\\Other"]["SoundSpeed"] = StandInRegistry::Dword(3);
  LoadSettings(registry_);
  EXPECT_EQ(gSettings.RedrawSpeed, 90);
  EXPECT_EQ(gSettings.Mute, 0);
  // All 32 bits set read as -1 in the signed field, with no clamping to a range.
  EXPECT_EQ(gSettings.UseEff, -1);
  EXPECT_EQ(gSettings.SoundSpeed, 100 + DEFAULT_SOUND_PAUSE);  // another saver's value
}

TEST_F(SettingsTest, DataUpToFourBytesLandsOnTheFirstBytes) {
  gPackage.defaults[DEFAULT_REDRAW_SPEED] = 0x11223344;
  gPackage.defaults[DEFAULT_SOUND_PAUSE] = 0x11223344;
  gPackage.defaults[DEFAULT_RESIZE] = 0x11223344;
  registry_.keys[kKey]["RedrawSpeed"] = {0xAA, 0xBB};                     // two bytes
  registry_.keys[kKey]["SoundSpeed"] = {'4', '5', 0};                     // a short string
  registry_.keys[kKey]["Resize"] = {1, 2, 3, 4, 5};                       // too long: ignored
  LoadSettings(registry_);
  // On a little-endian machine the default lies in memory as 44 33 22 11. Two stored bytes turn
  // that into AA BB 22 11, and the three string bytes 34 35 00 leave only the final 11.
  EXPECT_EQ(static_cast<uint32_t>(gSettings.RedrawSpeed), 0x1122BBAAu);
  EXPECT_EQ(static_cast<uint32_t>(gSettings.SoundSpeed), 0x11003534u);
  EXPECT_EQ(gSettings.Resize, 0x11223344);
}

TEST_F(SettingsTest, SaveWritesEightDwordsInOrder) {
  gSettings = SaverSettings{45, 2, 1, 0, 1, 0, 1, 0};
  SaveSettings(registry_);
  EXPECT_EQ(registry_.writes, (std::vector<std::string>{"RedrawSpeed", "SoundSpeed", "Resize", "Shuffle", "Mute",
                                                        "MuteMusic", "SoundShuffle", "UseEff"}));
  EXPECT_EQ(registry_.keys[kKey]["RedrawSpeed"], StandInRegistry::Dword(45));
  EXPECT_EQ(registry_.keys[kKey]["SoundShuffle"], StandInRegistry::Dword(1));
  // Wiped so that the values checked below must come from the registry; the package defaults, all
  // 100 or more, could not supply them either.
  gSettings = SaverSettings{};
  LoadSettings(registry_);
  EXPECT_EQ(gSettings.RedrawSpeed, 45);
  EXPECT_EQ(gSettings.SoundSpeed, 2);
  EXPECT_EQ(gSettings.UseEff, 0);
}

TEST_F(SettingsTest, WithoutAKeyDefaultsStandAndSavesAreLost) {
  registry_.refuseKeys = true;
  LoadSettings(registry_);
  EXPECT_EQ(gSettings.RedrawSpeed, 100 + DEFAULT_REDRAW_SPEED);
  SaveSettings(registry_);
  // The null key must stop the save before setDword, which would dereference it.
  EXPECT_TRUE(registry_.writes.empty());
}

TEST_F(SettingsTest, MissingDefaultRecordsGiveZero) {
  std::memset(gPackage.defaults, 0, sizeof gPackage.defaults);
  LoadSettings(registry_);
  EXPECT_EQ(gSettings.RedrawSpeed, 0);
  EXPECT_EQ(gSettings.UseEff, 0);
}

// The values by manifest key that stand in for the registry (the Linux player's settings
// file, the preview's form): they override the package's defaults by the registry's
// names, an unknown key is refused, clear goes back to the defaults and nothing is saved.
TEST_F(SettingsTest, SettingValuesStandInForTheKeyByTheManifestsNames) {
  SettingValues values;
  EXPECT_TRUE(values.set("redraw_speed", 7));
  EXPECT_TRUE(values.set("use_effects", 0));
  EXPECT_TRUE(values.set("redraw_speed", 9));  // the last one counts
  EXPECT_FALSE(values.set("RedrawSpeed", 1)) << "the registry's name is not a manifest key";
  EXPECT_FALSE(values.set("speed", 1));
  LoadSettings(values);
  EXPECT_EQ(gSettings.RedrawSpeed, 9);
  EXPECT_EQ(gSettings.UseEff, 0);
  EXPECT_EQ(gSettings.Mute, 100 + DEFAULT_MUTE);
  // Two bytes of room for a four-byte value, the same size contract as the registry's.
  uint32_t data = 0, size = 2;
  EXPECT_FALSE(values.queryValue(values.createUserKey(kKey), "RedrawSpeed", &data, &size)) << "too small a buffer";
  SaveSettings(values);
  LoadSettings(values);
  EXPECT_EQ(gSettings.RedrawSpeed, 9) << "a save changes nothing";
  values.clear();
  LoadSettings(values);
  EXPECT_EQ(gSettings.RedrawSpeed, 100 + DEFAULT_REDRAW_SPEED);
  EXPECT_EQ(gSettings.UseEff, 100 + DEFAULT_USE_EFFECTS);
}

}  // namespace
}  // namespace kaleidra::test
