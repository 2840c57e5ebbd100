"""The saver's sound clips under Wine, as they reach the recording wave device: clips in
package order on the sound timer, in the preview as in full screen, and nothing with Mute
on or without clips and tracks."""

import array
import time
import wave

import pytest

SAVER_CLASS = "WindowsScreenSaverClass"


def clip_samples(path):
    with wave.open(str(path), "rb") as clip:
        assert clip.getsampwidth() == 2
        frames = clip.readframes(clip.getnframes())
    samples = array.array("h")
    samples.frombytes(frames)
    return samples.tolist()


def run_saver(wine, driver, saver, seconds):
    """Runs the full-screen saver for `seconds` after its window appeared, then closes it
    with a key and answers its exit code."""
    process = wine.start(saver, "/s")
    window = driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=15)
    assert window is not None
    time.sleep(seconds)
    assert process.running()
    driver.keys("SPACE")
    return process.wait(timeout=10)


def test_two_clips_play_in_order_one_per_sound_pause(wine, driver, build_saver, media):
    first = media.wav("low.wav", seconds=0.25, rate=22050, channels=1, frequency=440)
    second = media.wav("high.wav", seconds=0.25, rate=22050, channels=1, frequency=1320)
    saver = build_saver({"name": "ClipTest", "sounds": ["low.wav", "high.wav"],
                         "defaults": {"sound_pause": 1, "redraw_speed": 60, "mute": 0,
                                      "sound_shuffle": 0}})
    assert run_saver(wine, driver, saver, 3.3) == 0

    low, high = clip_samples(first), clip_samples(second)
    heard = wine.captured_samples().tolist()
    assert len(heard) >= len(low) + len(high), "fewer samples than the two clips"
    assert heard[:len(low)] == low
    assert heard[len(low):len(low) + len(high)] == high
    # Whatever follows is the list coming round again.
    rest = heard[len(low) + len(high):]
    assert rest == low[:len(rest)]


@pytest.mark.parametrize("case", ["muted", "no clips or tracks"])
def test_nothing_reaches_the_sound_device(wine, driver, build_saver, media, case):
    media.wav("clip.wav", seconds=0.2)
    media.jpeg("picture.jpg")
    media.midi("piece.mid")
    manifest = {"name": "QuietTest", "pictures": ["picture.jpg"], "music": ["piece.mid"],
                "defaults": {"sound_pause": 1, "redraw_speed": 60}}
    if case == "muted":
        manifest["sounds"] = ["clip.wav"]
        manifest["defaults"]["mute"] = 1
    saver = build_saver(manifest)
    assert run_saver(wine, driver, saver, 2.5) == 0
    assert len(wine.captured_samples()) == 0



def test_the_preview_plays_the_clips_too(wine, driver, build_saver, media):
    first = media.wav("low.wav", seconds=0.25, rate=22050, channels=1, frequency=440)
    saver = build_saver({"name": "PreviewClipTest", "sounds": ["low.wav"],
                         "defaults": {"sound_pause": 1, "redraw_speed": 60}})
    report, end = driver.preview(saver, wait=3.0, timeout=10)
    assert report["running"]
    assert end == {"exit": 0, "terminated": False}
    low = clip_samples(first)
    heard = wine.captured_samples().tolist()
    assert len(heard) >= len(low)
    assert heard[:len(low)] == low
