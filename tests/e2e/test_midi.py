"""MIDI music under Wine. Wine here has no MIDI output device, so every piece's stream
fails to open: the saver must run and close as usual, move on to the next piece at every
music tick (the player never reaches Playing), and leave no MIDI temporary file behind.
The builder refuses a piece the player's reader would refuse, naming the file."""

import struct
import time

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
