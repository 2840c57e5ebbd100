"""A saver whose package is damaged refuses to run: the beep, an owner-less message box
captioned "Error" with an OK button only and the reason, then exit code 0 once OK is
pressed. The damage is made on a package built by `kaleidra`."""

import pytest

import harness

MESSAGE_OPC = "Corrupted scr file (OPC)!"
MESSAGE_POINTER = "Corrupted scr file (pointer)!"


def saver_manifest(media):
    # A readme longer than 255 bytes, so that payload index 255 exists.
    return {
        "name": "DamageTest",
        "title": "Damage test",
        "about1": "About line one",
        "about2": "About line two",
        "readme": media.text("readme.txt", "A readme line of the test saver.\r\n" * 12).name,
        "background": "#102030",
        "pictures": [media.jpeg("one.jpg").name],
        "sounds": [media.wav("clip.wav").name],
        "defaults": {"redraw_speed": 5, "sound_pause": 9},
    }


DAMAGES = {
    "payload byte at index 1": (lambda path: harness.damage_payload(path, index=1), MESSAGE_OPC),
    "sound clip byte at index 1": (
        lambda path: harness.damage_payload(path, index=1, kind=harness.KIND_SOUND), MESSAGE_OPC),
    "trailer copies differ": (harness.damage_trailer, MESSAGE_POINTER),
    "end record first": (lambda path: harness.set_record_byte(path, 0, 1, 0), MESSAGE_OPC),
    "third record without its marker": (lambda path: harness.set_record_byte(path, 2, 0, ord("+")),
                                        MESSAGE_OPC),
}


@pytest.fixture
def built(media, build_saver):
    return build_saver(saver_manifest(media), out_name="DamageTest.scr")


@pytest.mark.parametrize("mode", [("/s",), ("/c",), ()], ids=["/s", "/c", "no arguments"])
@pytest.mark.parametrize("damage", sorted(DAMAGES))
def test_damaged_package_shows_error_box_and_exits_0(wine, driver, built, damage, mode):
    make_damage, message = DAMAGES[damage]
    make_damage(built)
    saver = wine.start(built, *mode)
    box = driver.message_box(process=saver)
    assert box["caption"] == "Error"
    assert box["text"] == message
    assert [b["text"] for b in box["buttons"]] == ["OK"]
    assert box["owner"] == 0
    assert saver.running()  # the process waits for the box to be answered
    driver.press(box["hwnd"], text="OK")
    assert saver.wait() == 0
    # Nothing of the saver is left on the screen.
    assert not [w for w in driver.windows(visible=True) if w["pid"] == box["pid"]]


@pytest.mark.parametrize("damage", ["payload byte at index 1", "trailer copies differ"])
def test_a_damaged_package_named_exe_shows_the_box_instead_of_installing(
        wine, driver, media, build_saver, damage):
    # Exe mode is decided after the directory has been read: a damaged package is
    # refused first, whatever the file's name.
    saver = build_saver(saver_manifest(media), out_name="DamageTest.exe")
    make_damage, message = DAMAGES[damage]
    make_damage(saver)
    process = wine.start(saver, "/s")
    box = driver.message_box(process=process)
    assert (box["caption"], box["text"]) == ("Error", message)
    driver.press(box["hwnd"], text="OK")
    assert process.wait() == 0


def test_damaged_package_in_preview_mode_shows_the_box_too(wine, driver, built):
    harness.damage_payload(built, index=1)
    # The preview host waits while the box is up; the box is answered from a second
    # driver started next to it.
    preview = wine.start(wine.programs.driver, "preview", "--wait", "4000", "--timeout", "8000",
                         "--", harness.windows_path(built))
    box = driver.message_box(press="OK")
    assert (box["caption"], box["text"]) == ("Error", MESSAGE_OPC)
    assert preview.wait(timeout=30) == 0
    end = [line for line in preview.stdout.splitlines() if line.startswith('{"exit"')]
    assert end == ['{"exit":0,"terminated":false}']


@pytest.fixture
def settings_probe(programs):
    return harness.Programs.require(programs.test_program("settings_probe"), "the settings probe")


@pytest.mark.parametrize("damage, message", [
    ("none", None),
    # Bytes at payload indexes that are multiples of 255 have weight 0 in the checksum.
    ("readme byte at index 255", None),
    ("readme byte at index 254", MESSAGE_OPC),
    ("payload byte at index 1", MESSAGE_OPC),
    ("trailer copies differ", MESSAGE_POINTER),
])
def test_package_code_under_wine_reads_or_refuses(wine, built, settings_probe, damage, message):
    index = {"readme byte at index 255": 255, "readme byte at index 254": 254}.get(damage)
    if index is not None:
        harness.damage_payload(built, index=index, kind=harness.KIND_README)
    elif damage != "none":
        DAMAGES[damage][0](built)
    result = wine.run(settings_probe, harness.windows_path(built))
    if message is None:
        assert result.code == 0, result
        assert '"name":"DamageTest"' in result.stdout
    else:
        assert result.code == 3, result
        assert result.stderr.strip() == message
