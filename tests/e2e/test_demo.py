"""The demo of `make demo` (scripts/demo.py) run headless for a few seconds, through the
same code as `make demo`: the media made on the spot, the saver built from demo/demo.toml
and shown, installed and removed under Wine. The test checks what the report says
against the files it names: the pictures shown and their screenshots, the sound
recorded, the dialog and preview screenshots, the installation and the removal, and that
no temporary file is left in the prefix."""

import subprocess
import sys
import wave

import numpy as np
import pytest

import harness

# scripts/demo.py, the program behind `make demo`, imported as a module.
sys.path.insert(0, str(harness.REPO / "scripts"))
import demo  # noqa: E402

SAVER_SECONDS = 10  # the first picture at once, the second after the 3 s interval and an effect


def unique_colours(png):
    """The count of distinct colours in a PNG file, as ImageMagick counts them."""
    done = subprocess.run(["identify", "-format", "%k", str(png)], capture_output=True, text=True,
                          timeout=harness.DEFAULT_TIMEOUT, check=True)
    return int(done.stdout)


def wav_peak(path):
    with wave.open(str(path), "rb") as recording:
        samples = np.frombuffer(recording.readframes(recording.getnframes()), dtype="<i2")
    return int(np.abs(samples.astype(np.int32)).max()) if samples.size else 0


@pytest.fixture(scope="module")
def run(tmp_path_factory, programs, display, prefix_template):
    out = tmp_path_factory.mktemp("demo")
    report = demo.run_demo(out, programs, display, prefix_template, seconds=SAVER_SECONDS,
                           preview_seconds=2, installed_seconds=2, log=lambda _: None)
    return out, report, (out / "report.txt").read_text()


def test_the_saver_shows_the_pictures_in_order_with_effects(run):
    out, report, text = run
    saver = report["saver"]
    assert saver["ran"] and saver["exit"] == 0
    pictures = saver["pictures"]
    assert len(pictures) >= 2, text
    media = [sorted(p.name for p in (out / "media").glob(pattern)) for pattern in ("*.jpg", "*.png")]
    media = media[0] + media[1]
    # Shuffle is off: package order, the manifest's patterns in turn, each in name order.
    assert [p["picture"] for p in pictures] == media[:len(pictures)]
    for picture in pictures:
        assert unique_colours(picture["screenshot"]) > 1000, picture
    # Every change of picture ran an effect; the frames between the pictures tell which.
    assert any(p["effect"] in demo.EFFECTS for p in pictures), text
    assert f"pictures shown: {len(pictures)}" in text


def test_the_sound_that_reached_the_device_is_the_clips_and_the_track(run):
    out, report, text = run
    sound = report["sound"]
    clips = {p.name for p in (out / "media").glob("*.wav")}
    assert sound["clip_seconds"] > 0.5, text
    assert sound["clips"] and {c["clip"] for c in sound["clips"]} <= clips
    assert wav_peak(out / "sound.wav") > 1000
    for stream in sound["streams"]:
        assert wav_peak(stream["file"]) > 1000, stream
    # The track reaches the device as the builder's decoder decodes it, each time it plays.
    assert [track["track"] for track in sound["tracks"]] == ["theme.mp3"], text
    assert sound["track_seconds"] > 1 and sound["tracks"][0]["same_as_decode"], text
    if report["devices"]["midi_out"] == 0:
        assert "no MIDI output device" in text


def test_the_dialog_and_the_preview_are_shown(run):
    _, report, text = run
    dialog = report["dialog"]
    assert dialog["available"], text
    assert dialog["caption"] == "Kaleidra Demo" and dialog["exit"] == 0
    assert unique_colours(dialog["screenshot"]) > 2
    preview = report["preview"]
    assert preview["running"] and preview["child_class"] == "WindowsScreenSaverClass"
    assert preview["child_size"] == [320, 240]
    assert preview["exit"] == 0 and not preview["terminated"]
    assert unique_colours(preview["screenshot"]) > 1


def test_install_run_and_uninstall_leave_nothing_behind(run):
    _, report, text = run
    install = report["install"]
    assert install["ok"], text
    assert install["attempts"][-1]["exit"] == 0
    assert install["state"]["entry"]["DisplayName"] == "Kaleidra Demo"
    installed = report["installed_saver"]
    assert installed["picture"] and installed["exit"] == 0
    assert unique_colours(installed["screenshot"]) > 1000
    uninstall = report["uninstall"]
    assert uninstall["ok"] and uninstall["exit"] == 0, text
    assert report["temporary_files_left"] == []
    assert report["ok"] and "Demo result: everything shown" in text
