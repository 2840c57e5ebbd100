"""The saver's MP3 tracks under Wine, as they reach the recording wave device: each track
sample for sample as `kaleidra decode` writes it (the last buffer padded with silence),
tracks one after another, layer II and mono tracks, a track that is not MPEG audio
skipped, nothing with Mute on, a close in the middle of a track (which cuts it off at
once, on Windows and in the Linux player), and a preview and a full-screen saver playing
at the same time. Tracks are compared whole and in order; the device's own silence may
come between two tracks, never inside one."""

import struct
import subprocess
import threading
import time
import wave

import pytest

import harness
from test_play import finish, play_env, start

SAVER_CLASS = "WindowsScreenSaverClass"
FRAMES_PER_BUFFER = 32


def decoded(programs, track):
    """(samples, channels, rate) of `kaleidra decode` for the track."""
    out = track.with_suffix(".decoded.wav")
    subprocess.run([str(programs.builder), "decode", str(track), str(out)], check=True,
                   capture_output=True, timeout=harness.DEFAULT_TIMEOUT)
    with wave.open(str(out), "rb") as w:
        channels, rate = w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    return list(struct.unpack(f"<{len(data) // 2}h", data)), channels, rate


def played(programs, track, samples_per_frame=1152):
    """What the wave device gets for the track: its samples in whole buffers of 32
    frames, the last one padded with silence."""
    samples, channels, _ = decoded(programs, track)
    buffer = FRAMES_PER_BUFFER * samples_per_frame * channels
    return samples + [0] * (-len(samples) % buffer)


# Layer III bit rates of MPEG-1 in kbit/s, by index.
LAYER3_BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]


def first_frames(track, count):
    """The track (MPEG-1 layer III at 44.1 kHz, without tags) cut after `count` frames."""
    data = track.read_bytes()
    at = 0
    for _ in range(count):
        assert data[at] == 0xFF and data[at + 1] & 0xE0 == 0xE0, f"no frame at {at}"
        at += 144 * LAYER3_BITRATES[data[at + 2] >> 4] * 1000 // 44100 + (data[at + 2] >> 1 & 1)
    track.write_bytes(data[:at])
    return track


def start_saver(wine, driver, saver, env=None):
    process = wine.start(saver, "/s", env=env)
    assert driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=15) is not None
    return process


def close_saver(driver, process, timeout=10):
    """Closes the full-screen saver with a key; answers its exit code and the seconds
    from the key (once the driver has sent it) to the end of the process."""
    assert process.running()
    driver.keys("SPACE")
    start = time.monotonic()
    code = process.wait(timeout=timeout)
    return code, time.monotonic() - start


def temporary_files(wine):
    return sorted(str(p) for p in (wine.prefix / "drive_c").rglob("SS*.tmp"))


def manifest(name, tracks, **defaults):
    values = {"redraw_speed": 60, "mute": 0, "sound_shuffle": 0}
    values.update(defaults)
    return {"name": name, "tracks": tracks, "defaults": values}


def test_a_track_plays_sample_for_sample_as_kaleidra_decode_writes_it(wine, driver, programs,
                                                                       build_saver, media):
    track = media.mp3("tone.mp3", seconds=2.0, frequency=523)
    expected = played(programs, track)
    saver = build_saver(manifest("TrackTest", ["tone.mp3"]))
    process = start_saver(wine, driver, saver)
    wine.wait_for_plays([expected], timeout=20)
    assert close_saver(driver, process)[0] == 0


@pytest.mark.parametrize("kind", ["layer II", "mono"])
def test_layer_ii_and_mono_tracks_play(wine, driver, programs, build_saver, media, kind):
    if kind == "layer II":
        track = media.mp2("tone.mp2", seconds=1.5, frequency=330)
    else:
        track = media.mp3("tone.mp3", seconds=1.5, channels=1, bitrate=64, frequency=330)
    expected = played(programs, track)
    saver = build_saver(manifest("KindTest", [track.name]))
    process = start_saver(wine, driver, saver)
    wine.wait_for_plays([expected], timeout=20)
    assert close_saver(driver, process)[0] == 0


def test_two_tracks_follow_each_other_within_about_a_second(wine, driver, programs, build_saver,
                                                           media):
    # The first track ends on a buffer boundary: three full buffers and no padded one.
    first_track = first_frames(media.mp3("first.mp3", 3.0, 44100, 2, 128, 440, "-t"), 96)
    first = played(programs, first_track)
    assert len(first) == 3 * FRAMES_PER_BUFFER * 1152 * 2
    second = played(programs, media.mp3("second.mp3", seconds=1.5, frequency=880))
    saver = build_saver(manifest("FollowTest", ["first.mp3", "second.mp3"]))
    process = start_saver(wine, driver, saver)
    # The recording grows at the pace of playback; the silence between the tracks is the
    # time it stands still once the first track is all there.
    recorded = len(wine.wait_for_plays([first], timeout=20))
    first_done = time.monotonic()
    wine.wait_for_samples(recorded + 1, timeout=10)
    gap = time.monotonic() - first_done
    wine.wait_for_plays([first, second], timeout=20)
    assert close_saver(driver, process)[0] == 0
    # About a second (the track timer's poll) plus the second track's start-up; the
    # bound leaves room for a loaded machine.
    assert gap < 3.0, f"{gap:.2f} s of silence between the tracks"


def test_a_track_that_is_not_mpeg_audio_is_skipped(wine, driver, programs, build_saver, media):
    media.mp3("spoilt.mp3", seconds=1.0)
    good = played(programs, media.mp3("good.mp3", seconds=1.5, frequency=660))
    saver = build_saver(manifest("SkipTest", ["spoilt.mp3", "good.mp3"]))
    # The first track's bytes in the saver become text.
    data = bytearray(saver.read_bytes())
    offset = next(o for o, kind, _ in harness.package_directory(saver) if kind == harness.KIND_TRACK)
    start, end = struct.unpack_from("<ii", data, offset + 4)
    data[start:end] = b"not MPEG audio\r\n" * ((end - start) // 16) + b"x" * ((end - start) % 16)
    saver.write_bytes(bytes(data))
    process = start_saver(wine, driver, saver)
    wine.wait_for_plays([good], timeout=20)
    assert close_saver(driver, process)[0] == 0


def test_nothing_reaches_the_device_with_mute_on(wine, driver, build_saver, media):
    media.mp3("tone.mp3", seconds=1.0)
    saver = build_saver(manifest("MuteTest", ["tone.mp3"], mute=1))
    process = start_saver(wine, driver, saver)
    time.sleep(3.0)
    assert close_saver(driver, process)[0] == 0
    assert len(wine.recorded_samples()) == 0


def test_closing_in_the_middle_of_a_track_ends_within_five_seconds(wine, driver, programs,
                                                                  build_saver, media):
    media.mp3("long.mp3", seconds=20.0, frequency=440)
    saver = build_saver(manifest("CloseTest", ["long.mp3"]))
    before = temporary_files(wine)
    process = start_saver(wine, driver, saver)
    wine.wait_for_samples(44100 * 2, timeout=15)  # a second of the track has played
    code, seconds = close_saver(driver, process)
    assert code == 0
    assert seconds < 5.0
    assert temporary_files(wine) == before, "the SSB3 file was left"


# MPEG-2 layer II at 16 kHz, mono: a buffer of 32 frames lasts 2.3 s, so that playing out
# what is queued at a close would take up to 7 s.
def slow_track(media, name="slow.mp2", seconds=20.0):
    return media.mp2(name, seconds=seconds, rate=16000, channels=1, bitrate=32, frequency=300)


# From the key to the end of the process; the cut itself takes milliseconds, the rest is
# the end of the process. A play-out of the queued buffers takes more than this even on
# Wine's recording device, which takes sound four times as fast as it plays.
CLOSE_SECONDS = 1.0


def test_closing_cuts_a_slow_track_off_at_once(wine, driver, programs, build_saver, media):
    track = slow_track(media)
    expected = played(programs, track)
    saver = build_saver(manifest("SlowCloseTest", [track.name]))
    process = start_saver(wine, driver, saver)
    wine.wait_for_samples(16000 * 3, timeout=20)  # three seconds of the track
    code, seconds = close_saver(driver, process)
    print(f"close to end: {seconds:.3f} s")
    assert code == 0
    assert seconds < CLOSE_SECONDS, f"{seconds:.2f} s from the close to the end"
    heard = wine.captured_samples().tolist()
    harness.find_plays(heard, [expected], cut=True)
    assert len(heard) < len(expected), "the whole track played"


def test_the_linux_player_cuts_a_slow_track_off_at_its_close(display, build_saver, media,
                                                           programs, tmp_path):
    track = slow_track(media)
    saver = build_saver({"name": "PlaySlowClose", "tracks": [track.name],
                         "defaults": {"redraw_speed": 60, "mute": 0}})
    env = play_env(display, tmp_path)
    audio = tmp_path / "audio.raw"
    process = start([programs.builder, "play", saver, "--fullscreen", "--seconds", "60"], env)
    try:
        # The track sounds: past the silence that SDL's device plays before it.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not (audio.exists() and any(audio.read_bytes()[-4096:])):
            time.sleep(0.05)
        assert process.poll() is None, finish(process)
        assert audio.exists() and any(audio.read_bytes()), "the track did not sound"
        time.sleep(1.0)
        subprocess.run(["xdotool", "key", "a"], env=env, check=True, timeout=harness.DEFAULT_TIMEOUT)
        begin = time.monotonic()
        code, _, err = finish(process, timeout=10)
        seconds = time.monotonic() - begin
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    print(f"close to end: {seconds:.3f} s")
    assert code == 0, err
    assert seconds < CLOSE_SECONDS, f"{seconds:.2f} s from the close to the end"


def test_a_preview_and_a_full_screen_saver_each_play_their_own_track(wine, driver, programs,
                                                                     build_saver, media):
    # Long enough for both to run steadily side by side for several buffers.
    low = played(programs, media.mp3("low.mp3", seconds=6.0, frequency=330))
    high = played(programs, media.mp3("high.mp3", seconds=6.0, frequency=990))
    preview_saver = build_saver(manifest("PreviewTrack", ["low.mp3"]), out_name="Preview.scr")
    full_saver = build_saver(manifest("FullTrack", ["high.mp3"]), out_name="Full.scr")
    full_env, full_sound = wine.recording_env("fullhome")

    # The preview first: a window that takes the foreground later would deactivate, and
    # so close, a full-screen saver that already runs.
    outcome = {}

    def run_preview():
        outcome["preview"] = driver.preview(preview_saver, wait=14.0, timeout=10)

    host = threading.Thread(target=run_preview)
    host.start()
    try:
        wine.wait_for_samples(1, timeout=15)
        process = start_saver(wine, driver, full_saver, env=full_env)
        wine.wait_for_plays([high], timeout=20, sound_file=full_sound)
        assert close_saver(driver, process)[0] == 0
        wine.wait_for_plays([low], timeout=20)
    finally:
        host.join(timeout=40)
    report, end = outcome["preview"]
    assert report["running"]
    assert end == {"exit": 0, "terminated": False}
