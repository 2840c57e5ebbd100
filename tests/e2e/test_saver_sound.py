"""The saver's sound clips under Wine, as they reach the recording wave device: clips in
package order on the sound timer, a clip due while another sounds skipped, a clip cut
short by the close, in the preview as in full screen, and nothing with Mute on or without
clips and tracks. Each clip is compared whole and in order; the device's own silence
may come between two clips (ALSA fills an underrun with zeros), never inside one. Waits
are for recorded samples, not for times, so that a loaded machine only makes them longer."""

import array
import time
import wave

import pytest

import harness

SAVER_CLASS = "WindowsScreenSaverClass"


def clip_samples(path):
    with wave.open(str(path), "rb") as clip:
        assert clip.getsampwidth() == 2
        frames = clip.readframes(clip.getnframes())
    samples = array.array("h")
    samples.frombytes(frames)
    return samples.tolist()


def run_saver(wine, driver, saver, seconds=0.0, samples=0, plays=()):
    """Runs the full-screen saver until `samples` samples have been recorded, or `plays`
    whole, and for `seconds` more after its window appeared, then closes it with a key
    and answers its exit code."""
    process = wine.start(saver, "/s")
    window = driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=15)
    assert window is not None
    if samples:
        wine.wait_for_samples(samples, timeout=30)
    if plays:
        wine.wait_for_plays(list(plays), timeout=30)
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
    low, high = clip_samples(first), clip_samples(second)
    assert run_saver(wine, driver, saver, plays=[low, high]) == 0

    heard = wine.captured_samples().tolist()
    assert len(harness.find_plays(heard, [low, high])) == 2
    # Whatever follows is the list coming round again, the close cutting it anywhere.
    harness.find_plays(heard, [low, high] * (len(heard) // len(low) + 1), cut=True)


def test_a_clip_due_while_another_sounds_is_skipped(wine, driver, build_saver, media):
    # A long clip from the first tick on, and a short one due a second later while the
    # long one still sounds: the short clip is not played then (its turn is lost), so the
    # long clip is never cut short. (The recording device may take the samples faster
    # than they play, but the long clip still sounds over several ticks.)
    long_ = media.wav("long.wav", seconds=16, rate=22050, channels=1, frequency=440)
    media.wav("short.wav", seconds=0.25, rate=22050, channels=1, frequency=1320)
    saver = build_saver({"name": "ClipSkipTest", "sounds": ["long.wav", "short.wav"],
                         "defaults": {"sound_pause": 1, "redraw_speed": 60, "mute": 0,
                                      "sound_shuffle": 0}})
    first = clip_samples(long_)
    # An eighth of the clip recorded, then several more ticks while it still sounds.
    assert run_saver(wine, driver, saver, seconds=2.0, samples=len(first) // 8) == 0
    heard = wine.captured_samples().tolist()
    assert len(heard) > len(first) // 8, f"only {len(heard)} samples heard"
    # The long clip, cut by the close alone: the short one never played over it.
    harness.find_plays(heard, [first], cut=True)


def test_closing_while_a_clip_sounds_silences_it(wine, driver, build_saver, media):
    long_ = media.wav("long.wav", seconds=30, rate=22050, channels=1, frequency=440)
    saver = build_saver({"name": "ClipCloseTest", "sounds": ["long.wav"],
                         "defaults": {"sound_pause": 1, "redraw_speed": 60, "mute": 0}})
    # The clip starts at the first tick, a second after creation; the saver closes once
    # it sounds.
    assert run_saver(wine, driver, saver, samples=22050) == 0
    clip = clip_samples(long_)
    heard = wine.captured_samples(settle=1.0).tolist()
    assert 0 < len(heard) < len(clip) // 2, f"{len(heard)} of the clip's {len(clip)} samples"
    harness.find_plays(heard, [clip], cut=True)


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
    # The first clip is due a second after the start; the host closes the preview later.
    report, end = driver.preview(saver, wait=5.0, timeout=10)
    assert report["running"]
    assert end == {"exit": 0, "terminated": False}
    low = clip_samples(first)
    heard = wine.captured_samples().tolist()
    harness.find_plays(heard, [low])
