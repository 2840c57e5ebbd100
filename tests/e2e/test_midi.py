"""MIDI music under Wine. Wine here has no MIDI output device, so every piece's stream
fails to open: the saver must run and close as usual, move on to the next piece at every
music tick (the player never reaches Playing), and leave no MIDI temporary file behind.
The MIDI probe (tests/e2e/midi_probe) runs the player's own reader and player built for
Win32: its records match the host builder's `midi-dump`, and over the winmm device the
open fails and the player stays Opened. The builder refuses a piece the player's reader
would refuse, naming the file."""

import struct
import subprocess
import time

import pytest

import harness

SAVER_CLASS = "WindowsScreenSaverClass"


def rmid(smf_bytes):
    """An RMID file: the standard MIDI file as the "data" chunk of a RIFF form "RMID"."""
    data = b"data" + struct.pack("<I", len(smf_bytes)) + smf_bytes
    if len(smf_bytes) & 1:
        data += b"\0"
    body = b"RMID" + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def temporary_files(wine):
    return sorted((wine.prefix / "drive_c").rglob("SS*.tmp"))


def pieces_seen_in_temporary_files(wine, pieces, seconds):
    """Polls the prefix's "SS" temporary files for `seconds`; answers the indexes of the
    packaged pieces found there, in the order they turned up."""
    seen = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for path in temporary_files(wine):
            try:
                content = path.read_bytes()
            except OSError:
                continue
            for index, piece in enumerate(pieces):
                if content == piece and (not seen or seen[-1] != index):
                    seen.append(index)
        time.sleep(0.05)
    return seen


def test_pieces_pass_by_without_a_midi_device_and_the_saver_closes(wine, driver, build_saver, media):
    media.jpeg("picture.jpg")
    first = media.midi("first.mid", notes=(60, 64, 67))
    second = media.midi("second.mid", notes=(72, 76, 79, 84), ticks=48)
    third = media.folder / "third.rmi"
    third.write_bytes(rmid(media.midi("inner.mid", notes=(50,)).read_bytes()))
    pieces = [first.read_bytes(), second.read_bytes(), third.read_bytes()]
    saver = build_saver({"name": "MidiTest", "pictures": ["picture.jpg"],
                         "music": ["first.mid", "second.mid", "third.rmi"],
                         "defaults": {"redraw_speed": 60, "mute": 1, "mute_music": 0}})

    process = wine.start(saver, "/s")
    window = driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=15)
    assert window is not None
    # The music timer polls once a second; each tick writes the next piece into the MIDI
    # temporary file, fails to open the stream and leaves the player waiting for the next.
    seen = pieces_seen_in_temporary_files(wine, pieces, 4.5)
    # In package order from the first piece, and round again after the last.
    assert seen[:3] == [0, 1, 2], f"pieces seen in the temporary file: {seen}"
    assert seen[3:] == [0, 1, 2, 0, 1][:len(seen) - 3], seen
    assert process.running()

    began = time.monotonic()
    driver.keys("SPACE")
    assert process.wait(timeout=10) == 0
    assert time.monotonic() - began < 5, "closing the saver took too long"
    assert temporary_files(wine) == []


def test_music_and_clips_together_keep_the_saver_running(wine, driver, build_saver, media):
    # Each music tick while clips play through the wave device: without a MIDI device no
    # stream may be opened, or Wine's winmm brings the whole saver down.
    media.jpeg("picture.jpg")
    media.midi("tune.mid", notes=(60, 62, 64))
    media.wav("clip.wav")
    saver = build_saver({"name": "MidiClips", "pictures": ["picture.jpg"], "music": ["tune.mid"],
                         "sounds": ["clip.wav"],
                         "defaults": {"redraw_speed": 60, "sound_pause": 1, "mute": 0, "mute_music": 0}})
    process = wine.start(saver, "/s")
    assert driver.wait_window(cls=SAVER_CLASS, title="Screen Saver", timeout=15) is not None
    time.sleep(4.5)
    assert process.running(), "the saver ended while music and clips were due"
    assert wine.captured_samples(), "no clip reached the sound device"
    driver.keys("SPACE")
    assert process.wait(timeout=10) == 0
    assert temporary_files(wine) == []


def test_the_builder_refuses_a_piece_the_reader_refuses(build_saver, media):
    media.midi("good.mid")
    # A track that runs out without End-of-Track.
    track = bytes([0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0])
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96)
    (media.folder / "bad.mid").write_bytes(header + b"MTrk" + struct.pack(">I", len(track)) + track)
    out, done = build_saver({"name": "BadMidi", "music": ["good.mid", "bad.mid"]}, check=False)
    assert done.returncode != 0
    assert "bad.mid: not a playable MIDI file" in done.stderr
    assert not out.exists()


@pytest.fixture
def midi_probe(programs):
    return harness.Programs.require(programs.test_program("midi_probe"), "the MIDI probe")


def host_dump(programs, path):
    done = subprocess.run([str(programs.builder), "midi-dump", str(path)], capture_output=True,
                          text=True, timeout=harness.DEFAULT_TIMEOUT)
    return done.returncode, done.stdout


def test_the_win32_reader_queues_what_the_host_reader_queues(wine, programs, midi_probe, media):
    sysex = ", ".join(str(i % 128) for i in range(1500))
    csv = media.folder / "busy.csv"
    csv.write_text("0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 600000\n"
                   "1, 960, Tempo, 400000\n1, 1000, Text_t, \"x\"\n1, 2000, End_track\n"
                   "2, 0, Start_track\n2, 0, Program_c, 3, 7\n"
                   + "".join(f"2, {i * 10}, Note_on_c, 3, {40 + i % 30}, {i % 2 * 100}\n"
                             for i in range(200))
                   + f"2, 1990, System_exclusive, 1501, {sysex}, 247\n2, 2000, End_track\n"
                   "0, 0, End_of_file\n")
    busy = media.folder / "busy.mid"
    subprocess.run(["csvmidi", str(csv), str(busy)], check=True, timeout=harness.DEFAULT_TIMEOUT)
    plain = media.midi("plain.mid")
    wrapped = media.folder / "wrapped.rmi"
    wrapped.write_bytes(rmid(busy.read_bytes()))
    for path in (plain, busy, wrapped):
        code, expected = host_dump(programs, path)
        assert code == 0
        result = wine.run(midi_probe, "dump", harness.windows_path(path))
        assert result.code == 0, result
        assert result.stdout.replace("\r\n", "\n") == expected, path.name

    broken = media.folder / "broken.mid"
    broken.write_bytes(plain.read_bytes()[:-4])  # the End-of-Track cut off
    assert host_dump(programs, broken)[0] != 0
    result = wine.run(midi_probe, "dump", harness.windows_path(broken))
    assert result.code == 1
    assert "not a playable MIDI file" in result.stderr


def test_without_a_midi_device_the_open_fails_and_the_player_stays_opened(wine, midi_probe, media):
    piece = media.midi("piece.mid")
    started = time.monotonic()
    result = wine.run(midi_probe, "play", harness.windows_path(piece), timeout=15)
    assert result.code == 0, result
    assert time.monotonic() - started < 10
    steps = [line.split() for line in result.stdout.replace("\r\n", "\n").splitlines()]
    # name, result, state (0 Closed, 1 Opened): without a MIDI output device the stream
    # is not opened (68, MIDIERR_NODEVICE); the refusal of StartPlayback is 274; nothing
    # else fails.
    assert steps == [["allocate", "0", "0"], ["open", "0", "1"], ["preroll", "68", "1"],
                     ["start", "274", "1"], ["stop", "0", "1"], ["close", "0", "0"],
                     ["free", "0"]], result.stdout

    # A file the reader refuses stays Closed, and every later step is refused with 274.
    bad = media.folder / "bad.mid"
    bad.write_bytes(b"MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\x90\x3c\x40")
    result = wine.run(midi_probe, "play", harness.windows_path(bad), timeout=15)
    steps = [line.split() for line in result.stdout.replace("\r\n", "\n").splitlines()]
    assert steps[1:4] == [["open", "296", "0"], ["preroll", "274", "0"], ["start", "274", "0"]]
