"""Clips as authors have them, played under Wine: a FLAC clip and a 24-bit WAV clip, which
the builder stores as 16-bit PCM WAVs, reach the wave device through PlaySoundA with the
samples of the 16-bit sources they were made from."""

import subprocess

from test_saver_sound import clip_samples, run_saver


def test_converted_clips_play_with_their_sources_samples(wine, driver, build_saver, media):
    low = media.wav("low.wav", seconds=0.25, rate=22050, channels=1, frequency=440)
    high = media.wav("high.wav", seconds=0.25, rate=22050, channels=1, frequency=1320)
    # Lossless containers of the same samples: FLAC, and a WAV of 24-bit samples.
    subprocess.run(["sox", "-q", str(low), str(media.folder / "low.flac")], check=True)
    subprocess.run(["sox", "-q", "-D", str(high), "-b", "24", str(media.folder / "high24.wav")], check=True)
    saver = build_saver({"name": "ConvertedClips", "sounds": ["low.flac", "high24.wav"],
                         "defaults": {"sound_pause": 1, "redraw_speed": 60, "mute": 0,
                                      "sound_shuffle": 0}})
    assert run_saver(wine, driver, saver, 3.3) == 0

    first, second = clip_samples(low), clip_samples(high)
    heard = wine.captured_samples().tolist()
    assert len(heard) >= len(first) + len(second), "fewer samples than the two clips"
    assert heard[:len(first)] == first
    assert heard[len(first):len(first) + len(second)] == second
