"""Settings under Wine's registry, through the player's own LoadSettings and SaveSettings
(the settings probe): the package defaults, the values stored under
HKCU\\Software\\Kaleidra\\<name> that override them, and the eight REG_DWORDs saved."""

import json

import pytest

import harness

DEFAULTS = {"redraw_speed": 12, "sound_pause": 7, "resize": 1, "shuffle": 0, "mute": 1,
            "mute_music": 0, "sound_shuffle": 1, "use_effects": 0}
# The same defaults under the registry names, in the order they are read and written.
PACKAGE_SETTINGS = {"RedrawSpeed": 12, "SoundSpeed": 7, "Resize": 1, "Shuffle": 0, "Mute": 1,
                    "MuteMusic": 0, "SoundShuffle": 1, "UseEff": 0}


def key_of(name):
    return "HKCU\\Software\\Kaleidra\\" + name


@pytest.fixture
def probe(programs):
    return harness.Programs.require(programs.test_program("settings_probe"), "the settings probe")


@pytest.fixture
def saver_named(media, build_saver):
    """saver_named(name, defaults=DEFAULTS) -> a saver file built with that name."""
    media.jpeg("one.jpg")

    def build(name, defaults=DEFAULTS):
        return build_saver({"name": name, "title": name + " title", "pictures": ["one.jpg"],
                            "defaults": defaults}, out_name=name + ".scr")
    return build


def load(wine, probe, saver, *args):
    result = wine.run(probe, harness.windows_path(saver), *args)
    assert result.code == 0, result
    values = json.loads(result.stdout)
    values.pop("name")
    return values


def test_without_a_key_the_package_defaults_apply_and_the_key_is_made(wine, probe, saver_named):
    saver = saver_named("Defaults")
    assert wine.reg_query(key_of("Defaults")) is None
    assert load(wine, probe, saver) == PACKAGE_SETTINGS
    # Loading creates the key, but writes nothing into it.
    assert wine.reg_query(key_of("Defaults")) == {}


@pytest.mark.parametrize("stored, expected", [
    # value name, type, data for `wine reg add`; the settings that result
    ([("RedrawSpeed", "REG_DWORD", "45"), ("UseEff", "REG_DWORD", "1")],
     {"RedrawSpeed": 45, "UseEff": 1}),
    # Values are used as stored, out of the dialog's range too, and signed.
    ([("RedrawSpeed", "REG_DWORD", "90"), ("SoundSpeed", "REG_DWORD", "4294967291"),
      ("Mute", "REG_DWORD", "0"), ("Resize", "REG_DWORD", "0")],
     {"RedrawSpeed": 90, "SoundSpeed": -5, "Mute": 0, "Resize": 0}),
    # The type is not examined: up to four bytes land on the setting's first bytes.
    ([("RedrawSpeed", "REG_BINARY", "05"), ("SoundSpeed", "REG_BINARY", "0102"),
      ("Shuffle", "REG_BINARY", "01000000")],
     {"RedrawSpeed": 5, "SoundSpeed": 0x0201, "Shuffle": 1}),
    # Longer data leaves the default.
    ([("RedrawSpeed", "REG_BINARY", "0102030405")], {}),
    # Values of other names are not settings.
    ([("redraw", "REG_DWORD", "3"), ("Speed", "REG_DWORD", "3")], {}),
])
def test_stored_values_override_the_package_defaults(wine, probe, saver_named, stored, expected):
    saver = saver_named("Overrides")
    for name, kind, data in stored:
        wine.reg_add(key_of("Overrides"), name, data, kind)
    assert load(wine, probe, saver) == {**PACKAGE_SETTINGS, **expected}


def test_a_short_value_keeps_the_upper_bytes_of_the_default(wine, probe, saver_named):
    saver = saver_named("Bytes", {**DEFAULTS, "redraw_speed": 0x0300})
    wine.reg_add(key_of("Bytes"), "RedrawSpeed", "07", "REG_BINARY")
    assert load(wine, probe, saver)["RedrawSpeed"] == 0x0307


def test_savers_keep_settings_under_their_own_name(wine, probe, saver_named):
    first, second, twin = saver_named("First"), saver_named("Second"), saver_named("First")
    wine.reg_add(key_of("First"), "RedrawSpeed", "33")
    assert load(wine, probe, first)["RedrawSpeed"] == 33
    assert load(wine, probe, twin)["RedrawSpeed"] == 33
    assert load(wine, probe, second)["RedrawSpeed"] == 12


def test_save_writes_eight_dwords_that_load_back(wine, probe, saver_named):
    saver = saver_named("Saved")
    chosen = {"RedrawSpeed": 30, "SoundSpeed": 4294967295, "Resize": 0, "Shuffle": 1,
              "Mute": 0, "MuteMusic": 1, "SoundShuffle": 0, "UseEff": 1}
    args = []
    for name, value in chosen.items():
        args += ["--set", f"{name}={value if value < 2**31 else value - 2**32}"]
    load(wine, probe, saver, *args, "--save")
    stored = wine.reg_query(key_of("Saved"))
    assert stored == {name: ("REG_DWORD", value) for name, value in chosen.items()}
    reloaded = load(wine, probe, saver)
    assert reloaded == {name: (v if v < 2**31 else v - 2**32) for name, v in chosen.items()}


def test_save_overwrites_values_of_other_types(wine, probe, saver_named):
    saver = saver_named("Retyped")
    wine.reg_add(key_of("Retyped"), "UseEff", "0102030405", "REG_BINARY")
    wine.reg_add(key_of("Retyped"), "Resize", "1", "REG_SZ")
    load(wine, probe, saver, "--save")
    stored = wine.reg_query(key_of("Retyped"))
    assert stored["UseEff"] == ("REG_DWORD", 0)
    assert stored["Resize"][0] == "REG_DWORD"
    assert len(stored) == 8
